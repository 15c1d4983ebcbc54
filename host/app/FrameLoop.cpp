/*
 * Plays a scenario one frame at a time: Play moves the world to the frame, runs its inputs, lets
 * the plugin tick and draw, then hands the result to the outputs. Script inputs are found through
 * an index sorted by frame, built once in the constructor. World and canvas are shared with the
 * caller, and outputs read them in place. Finish comes after the last Play.
 */
#include "FrameLoop.h"

#include <algorithm>
#include <chrono>

namespace host::app {

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::string DescribeInput(const ScenarioInput& input) {
    switch (input.kind) {
    case InputKind::Key:
        return "key " + input.text;
    case InputKind::Command:
        return "command " + input.text;
    case InputKind::GameKey:
        return "game key " + input.text + ", type " + std::to_string(input.type);
    }
    return input.text;
}

FrameLoop::FrameLoop(const Scenario& scenario, World& world, Canvas& canvas)
    : scenario_(scenario), world_(world), canvas_(canvas), playback_(scenario, world) {
    for (std::size_t i = 0; i < scenario_.inputs.size(); ++i) {
        byFrame_.push_back(i);
    }
    // Stable, so inputs of one frame keep their order in the scenario: frames 5, 2, 5 give the
    // indexes 1, 0, 2.
    std::stable_sort(byFrame_.begin(), byFrame_.end(), [this](std::size_t a, std::size_t b) {
        return scenario_.inputs[a].frame < scenario_.inputs[b].frame;
    });
}

double FrameLoop::SecondsOf(std::int64_t frame) const {
    return scenario_.fps > 0.0 ? static_cast<double>(frame) / scenario_.fps : 0.0;
}

std::uint64_t FrameLoop::Play(std::int64_t frame, const LiveFrame* live) {
    const std::uint64_t before = world_.calls.Total();
    auto start = std::chrono::steady_clock::now();
    world_.frame = frame;
    // Before the first frame the world counts as in replay, so onReplay is called then only if
    // MoveTo leaves it outside.
    const bool wasInReplay = !played_ || world_.inReplay;
    played_ = true;
    playback_.MoveTo(frame);
    if (onReplay && world_.inReplay != wasInReplay) {
        onReplay(world_.inReplay);
    }
    // After MoveTo, so that the move cannot overwrite what steer sets.
    if (live != nullptr && live->steer) {
        live->steer(world_);
    }
    times_.step = Since(start);

    start = std::chrono::steady_clock::now();
    std::vector<std::string> ran;
    const auto run = [this, &ran](const ScenarioInput& input) {
        if (onInput) {
            onInput(input);
        }
        playback_.RunInput(input);
        ran.push_back(DescribeInput(input));
    };
    // Without live, only this frame's inputs run. With scriptFrom 3 and frame 5, those of frames 3
    // to 5 do; an empty scriptFrom runs none.
    const std::optional<std::int64_t> scriptFrom = live == nullptr ? frame : live->scriptFrom;
    if (scriptFrom) {
        auto first = std::lower_bound(byFrame_.begin(), byFrame_.end(), *scriptFrom,
                                      [this](std::size_t index, std::int64_t f) {
                                          return scenario_.inputs[index].frame < f;
                                      });
        for (auto it = first; it != byFrame_.end() && scenario_.inputs[*it].frame <= frame; ++it) {
            run(scenario_.inputs[*it]);
        }
    }
    if (live != nullptr) {
        for (const ScenarioInput& input : live->inputs) {
            run(input);
        }
    }
    playback_.TickAndDraw(canvas_);
    times_.plugin = Since(start);
    // Taken before the outputs run, so calls they cause are not counted.
    const std::uint64_t calls = world_.calls.Total() - before;

    start = std::chrono::steady_clock::now();
    if (frame >= first_) {
        // The serial counts recorded frames only, from the first one at or after first_.
        const outputs::FrameRecord record{++serial_,      frame,  SecondsOf(frame),
                                          std::move(ran), world_, canvas_};
        for (outputs::FrameOutput* output : outputs_) {
            output->Consume(record);
        }
    }
    times_.outputs = Since(start);
    return calls;
}

void FrameLoop::Finish() {
    for (outputs::FrameOutput* output : outputs_) {
        output->Finish();
    }
}

} // namespace host::app
