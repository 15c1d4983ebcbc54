#pragma once

// --live --benchmark N: times N frames as they go, part by part, and prints the split;
// --benchmark-hour first traces an hour of play lines through the frame loop.

#include "FlyCamera.h"
#include "host/frame/FrameLoop.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace host::live {

class Benchmark {
public:
    explicit Benchmark(std::int64_t frames) : frames_(frames) {}

    bool On() const { return frames_ > 0; }
    // Plays an hour of tracing, fast and without outputs; the last draw_line, which makes the
    // hour a finished line, is left for the window's first frame, whose camera `camera` pins
    // into a corner of the field.
    static ScenarioInput TraceAnHour(frame::FrameLoop& loop, FlyCamera& camera, std::ostream& out);

    // One frame's parts, in seconds; returns whether the benchmark has its frames.
    bool Add(const frame::FrameTimes& loop, double paint, double upload, double compose,
             double flip, double whole);
    // `note` follows the first line, e.g. the points in view.
    void Report(std::ostream& out, Vector2 view, const std::string& renderer,
                const std::string& note) const;

private:
    std::int64_t frames_;
    std::vector<double> step_, plugin_, paint_, present_, frame_;
    std::vector<double> upload_, compose_, flip_; // the parts of presenting
};

} // namespace host::live
