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

    // Moves the world to the frame's scripted state.
    void MoveTo(std::int64_t frame);
    // Runs one input as the host delivers it: a bound key, a console command or a game key
    // event. Whatever the plugin throws comes out as a PluginFault naming the input.
    void RunInput(const ScenarioInput& input);
    // While the replay is on its ticks fire; then the draw call-backs run on the canvas. What
    // the plugin throws comes out as a PluginFault naming the call.
    void TickAndDraw(Canvas& canvas);

private:
    const Scenario& scenario_;
    World& world_;
    std::vector<Car*> cars_; // one per player; null for a null car
};

} // namespace host
