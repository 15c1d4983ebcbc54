/*
 * Folds the frames a user played into runs, puts the runs into the scenario's JSON and stores the
 * text in a file. Consume extends the last run or starts a new one; SessionDocument takes the runs
 * and returns the text; WriteSession throws when a step of writing fails. They share no state, so
 * the caller carries the results from one to the next.
 */
#include "Session.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace host::outputs {

namespace {

using ordered = nlohmann::ordered_json;

bool Same(const std::optional<CameraPose>& a, const std::optional<CameraPose>& b) {
    if (a.has_value() != b.has_value()) {
        return false;
    }
    // Compared exactly, so the smallest camera movement ends a run. An empty `a` here means both
    // are empty.
    return !a || (a->location.X == b->location.X && a->location.Y == b->location.Y &&
                  a->location.Z == b->location.Z && a->rotation.Pitch == b->rotation.Pitch &&
                  a->rotation.Yaw == b->rotation.Yaw && a->rotation.Roll == b->rotation.Roll &&
                  a->fov == b->fov);
}

ordered InputJson(const ScenarioInput& input) {
    ordered item = ordered::object();
    switch (input.kind) {
    case InputKind::Key:
        item["key"] = input.text;
        break;
    case InputKind::Command:
        item["command"] = input.text;
        break;
    case InputKind::GameKey:
        item["gameKey"] = input.text;
        item["type"] = input.type;
        break;
    }
    if (!input.note.empty()) {
        item["note"] = input.note;
    }
    return item;
}

// A float as the double it is exactly: written in the fewest digits that read back to it.
double Exact(float value) {
    return static_cast<double>(value);
}

} // namespace

// A frame with user input starts a run, so a run's inputs belong to its first frame. With one
// camera and no input, frames 10, 12, 14, 15 give a run from 10 with step 2 and count 3 (14 is 10
// + 2 * 2), then a new run at 15.
void SessionRecorder::Consume(const FrameRecord& frame) {
    ++frames_;
    const bool given = frame.inputs.size() > frame.scripted;
    if (!given && !runs_.empty()) {
        PlayedRun& run = runs_.back();
        if (Same(run.camera, frame.camera)) {
            // The second frame sets the step, whatever it is; a frame shown again gives 0.
            if (run.count == 1) {
                run.step = frame.frame - run.frame;
                run.count = 2;
                return;
            }
            if (frame.frame == run.frame + run.count * run.step) {
                ++run.count;
                return;
            }
        }
    }
    PlayedRun run;
    run.frame = frame.frame;
    // The first `scripted` inputs are the scenario's and run again on replay, so storing them
    // would give them twice.
    run.inputs.assign(frame.inputs.begin() + static_cast<std::ptrdiff_t>(frame.scripted),
                      frame.inputs.end());
    run.camera = frame.camera;
    runs_.push_back(std::move(run));
}

std::string SessionDocument(std::string_view scenarioText, const std::vector<PlayedRun>& runs,
                            TextMetricsKind metrics, const std::string& cutShort) {
    ordered document = ordered::parse(scenarioText);
    // Stated even when it is the default, so that the session reads the same to any later host.
    document["textMetrics"] = TextMetricsName(metrics);
    ordered played = ordered::array();
    for (const PlayedRun& run : runs) {
        ordered item = ordered::object();
        item["frame"] = run.frame;
        // A count or step of 1 is left out, so a lone frame has neither.
        if (run.count != 1) {
            item["count"] = run.count;
            if (run.step != 1) {
                item["step"] = run.step;
            }
        }
        if (!run.inputs.empty()) {
            ordered inputs = ordered::array();
            for (const ScenarioInput& input : run.inputs) {
                inputs.push_back(InputJson(input));
            }
            item["inputs"] = std::move(inputs);
        }
        if (run.camera) {
            const CameraPose& pose = *run.camera;
            item["camera"] = {
                {"location",
                 {Exact(pose.location.X), Exact(pose.location.Y), Exact(pose.location.Z)}},
                {"rotation", {pose.rotation.Pitch, pose.rotation.Yaw, pose.rotation.Roll}},
                {"fov", Exact(pose.fov)}};
        }
        played.push_back(std::move(item));
    }
    // Assigning to a key that exists would keep its old place; erased first, both land at the end.
    document.erase("played");
    document.erase("cutShort");
    document["played"] = std::move(played);
    if (!cutShort.empty()) {
        document["cutShort"] = cutShort;
    }
    return document.dump(1) + "\n";
}

void WriteSession(const std::filesystem::path& file, const std::string& document,
                  const std::filesystem::path& name) {
    // The C library's calls, not a stream's: each failure leaves its own errno to report.
    const auto fail = [&](int error) {
        throw std::runtime_error(
            name.string() + ": cannot write the session: " +
            std::error_code(error != 0 ? error : EIO, std::generic_category()).message());
    };
#if defined(_WIN32)
    std::FILE* out = _wfopen(file.c_str(), L"wb");
#else
    std::FILE* out = std::fopen(file.c_str(), "wb");
#endif
    if (out == nullptr) {
        fail(errno);
    }
    // A failing call may leave errno alone; clearing it keeps a stale value out of the message.
    errno = 0;
    const bool written = std::fwrite(document.data(), 1, document.size(), out) == document.size() &&
                         std::fflush(out) == 0;
    // Saved because fclose can change errno; the file is closed even after a failed write, and the
    // write's error is the one reported.
    const int error = errno;
    errno = 0;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        fail(!written ? error : errno);
    }
}

} // namespace host::outputs
