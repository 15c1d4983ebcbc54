#pragma once

// Plays a scenario in a world: builds the replay's teams and cars, and frame by frame moves the
// world to its scripted state, runs the frame's inputs, fires the replay's ticks and draws.

#include "Scenario.h"
#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace host {

class Playback {
public:
    // Builds the scenario's replay in the world and moves it to frame 0.
    Playback(const Scenario& scenario, World& world);

    // One frame, in this order: the world moves to the frame's scripted state; the frame's
    // inputs run in file order; while the replay is on, its ticks fire; then the draw
    // call-backs run on the canvas.
    void PlayFrame(std::int64_t frame, Canvas& canvas);

    void MoveTo(std::int64_t frame);
    void RunInputs(std::int64_t frame);

    // Told of each input just before it runs, and of the replay flag whenever a frame has it
    // other than the frame before (before frame 0 it counts as on), so that a trace can show
    // each cause next to its effects.
    std::function<void(const ScenarioInput&)> onInput;
    std::function<void(bool on)> onReplay;

private:
    const Scenario& scenario_;
    World& world_;
    std::vector<Car*> cars_;          // one per player; null for a null car
    std::vector<std::size_t> inputs_; // input indexes, by frame, in file order within a frame
};

} // namespace host
