/*
 * Prepares a repeatable load for timing the live window, collects one set of part times per frame
 * and prints their spread. TraceAnHour runs first and hands back the command that the first timed
 * frame has to play. Add then grows the sample vectors in step, one entry each per call, until it
 * says there are enough frames, and Report reads them without changing them.
 */
#include "Benchmark.h"

#include "Observation.h"

#include "host/canvas/HourCamera.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

namespace host::live {

namespace {

// 60 frames a second for 3600 seconds.
constexpr std::int64_t kHourOfFrames = 216000;

} // namespace

ScenarioInput Benchmark::TraceAnHour(frame::FrameLoop& loop, FlyCamera& camera, std::ostream& out) {
    out << "Tracing an hour of play lines (" << kHourOfFrames << " frames)..." << std::endl;
    // With a field of view of a tenth of a degree the plugin culls nearly every segment, and
    // the points depend only on the aim.
    frame::FrameInputs hour;
    hour.outputs = false;
    // This command starts the trace at frame 0. The same command, returned at the end, finishes
    // it, so the hour becomes a line only when the caller plays that one.
    hour.inputs = {{0, InputKind::Command, "draw_line", 0, "the benchmark's hour"}};
    for (std::int64_t frame = 0; frame < kHourOfFrames; ++frame) {
        hour.steer = [frame](World& world) -> std::optional<CameraPose> {
            // The frame may come without a camera, and the pose below needs one to be written to.
            if (!world.camera) {
                world.camera = std::make_unique<Camera>();
            }
            Camera& cam = *world.camera;
            const CameraPose pose = HourCameraAt(frame, 0.1f);
            cam.fov = pose.fov;
            cam.location = pose.location;
            cam.rotation = pose.rotation;
            return std::nullopt; // no output sees the hour
        };
        loop.Play(frame, &hour);
        // Only frame 0 carries the command; left in, it would be played again on each following
        // frame.
        hour.inputs.clear();
    }
    // Into the corner at negative x and y, about a tenth of the hour in view.
    camera.Pin(CameraPose{{-1800, -2800, 1100}, {-3200, -24000, 0}, 90.0f});
    return {0, InputKind::Command, "draw_line", 0, "the benchmark's hour"};
}

bool Benchmark::Add(const frame::FrameTimes& loop, double paint, double upload, double compose,
                    double flip, double whole) {
    step_.push_back(loop.step);
    plugin_.push_back(loop.plugin);
    paint_.push_back(paint);
    upload_.push_back(upload);
    compose_.push_back(compose);
    flip_.push_back(flip);
    // Summed per frame, so the row's median is that of the sums: parts of 1, 2 and 3 ms enter as
    // one sample of 6 ms. The medians of the three parts need not add up to it.
    present_.push_back(upload + compose + flip);
    frame_.push_back(whole);
    return static_cast<std::int64_t>(frame_.size()) >= frames_;
}

void Benchmark::Report(std::ostream& out, Vector2 view, const std::string& renderer,
                       const std::string& note) const {
    char line[160];
    out << "Live window, " << frame_.size() << " frames at " << view.X << " x " << view.Y
        << " (SDL renderer: " << renderer << ")" << note << ":\n";
    std::snprintf(line, sizeof line, "  %-12s %10s %10s\n", "part", "median", "99th pct");
    out << line;
    const std::pair<const char*, const std::vector<double>*> parts[] = {
        {"world step", &step_},    {"plugin", &plugin_},    {"painting", &paint_},
        {"presenting", &present_}, {"- upload", &upload_},  {"- compose", &compose_},
        {"- flip", &flip_},        {"whole frame", &frame_}};
    for (const auto& [name, samples] : parts) {
        const Spread spread = SpreadOf(*samples);
        // Samples are in seconds, so 0.0042 prints as 4.20 ms.
        std::snprintf(line, sizeof line, "  %-12s %7.2f ms %7.2f ms\n", name,
                      spread.median * 1000.0, spread.p99 * 1000.0);
        out << line;
    }
}

} // namespace host::live
