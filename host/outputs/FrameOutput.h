#pragma once

// What the frame loop hands each output once a frame has been played: the frame's number and
// time, the inputs that ran in it, the world and canvas as the draw call-backs left them, and
// the SDK calls the plugin made in it with the host's events among them. Outputs (PNG frames,
// contact sheet, video, the trace, the live window, a comparison) consume it; none changes
// it. What happens between frames (a module loading or unloading, a session played again)
// reaches them beside the frames, through Between.

#include "host/canvas/Canvas.h"
#include "host/scenario/Scenario.h"
#include "host/world/World.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::outputs {

struct FrameRecord {
    std::uint64_t serial = 0; // one per frame played, never repeated (a loop replays frames)
    std::int64_t frame = 0;
    double seconds = 0.0;              // the frame's time in the replay
    std::vector<ScenarioInput> inputs; // each input that ran, in order
    const World& world;
    const Canvas& canvas;
    std::size_t scripted = 0; // how many of the inputs, first, were the scenario's own
    std::optional<CameraPose> camera = std::nullopt; // the camera a user flew; none: the script's
    // The frame's calls, in order; empty unless some reader asks the world's call log for them
    // (CallLog::Asking). They stay the world's until the loop plays the next frame.
    std::span<const TraceEntry> calls = {};
    // The inputs as they ran and the replay flag when it changed, each at its place among the
    // calls.
    std::vector<HostEvent> events = {};
};

// Calls the plugin made outside a frame handed to the outputs (a module loading or unloading,
// or a frame cut short by a fault), and the host's events between frames (Load, Unload,
// Replayed), each at its place among the calls.
struct BetweenFrames {
    std::span<const TraceEntry> calls;
    std::span<const HostEvent> events;
};

class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    virtual void Consume(const FrameRecord& frame) = 0;
    // Most outputs show frames alone.
    virtual void Between(const BetweenFrames& /*between*/) {}
    // After the last frame: whatever the output still has to write.
    virtual void Finish() {}
};

// The name of a frame's picture: frame-NNNNN.png.
inline std::string FrameFileName(std::int64_t frame) {
    char name[48];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
    return name;
}

// The name to write a file under until the run has succeeded (the run's file staging).
using StageFile = std::function<std::filesystem::path(const std::filesystem::path& final)>;

} // namespace host::outputs
