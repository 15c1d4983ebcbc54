#pragma once

// What the frame loop hands each output once a frame has been played: the frame's number and
// time, the inputs that ran in it, and the world and canvas as the draw call-backs left them.
// Outputs (PNG frames, contact sheet, video, the live window) consume it; none changes it.

#include "host/canvas/Canvas.h"
#include "host/scenario/Scenario.h"
#include "host/world/World.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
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
};

class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    virtual void Consume(const FrameRecord& frame) = 0;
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
