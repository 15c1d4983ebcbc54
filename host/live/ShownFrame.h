#pragma once

// The frame the loop handed the window last: what the game view and the panels show.

#include "host/outputs/FrameOutput.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace host::live {

class ShownFrame : public outputs::FrameOutput {
public:
    void Consume(const outputs::FrameRecord& frame) override {
        serial_ = frame.serial;
        frame_ = frame.frame;
        seconds_ = frame.seconds;
        inputs_ = frame.inputs;
        canvas_ = &frame.canvas;
        world_ = &frame.world;
        scripted_ = frame.scripted;
        camera_ = frame.camera;
        calls_ = frame.calls.size();
        events_ = frame.events;
    }

    bool HasFrame() const { return canvas_ != nullptr; }
    // Only with a frame. Its calls are the world's as long as no other frame has been played
    // since (a reload's replay plays some).
    outputs::FrameRecord Record() const {
        const std::vector<TraceEntry>& recorded = world_->calls.Recorded();
        return {serial_,   frame_,  seconds_,
                inputs_,   *world_, *canvas_,
                scripted_, camera_, std::span(recorded).first(std::min(calls_, recorded.size())),
                events_};
    }
    std::int64_t Frame() const { return frame_; }
    const std::vector<ScenarioInput>& Inputs() const { return inputs_; }

private:
    std::uint64_t serial_ = 0;
    std::int64_t frame_ = 0;
    double seconds_ = 0.0;
    std::vector<ScenarioInput> inputs_;
    const Canvas* canvas_ = nullptr;
    const World* world_ = nullptr;
    std::size_t scripted_ = 0;
    std::optional<CameraPose> camera_;
    std::size_t calls_ = 0;
    std::vector<HostEvent> events_;
};

} // namespace host::live
