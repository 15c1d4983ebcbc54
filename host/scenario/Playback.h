#pragma once

// A scenario's world: builds the replay's teams and cars, and frame by frame moves the world to
// its scripted state. It never calls into the plugin: the frame loop (host/frame) does.

#include "Scenario.h"
#include "host/world/World.h"

#include <cstdint>
#include <vector>

namespace host {

class Playback {
public:
    // Builds the scenario's replay in the world and moves it to frame 0.
    Playback(const Scenario& scenario, World& world);

    // Moves the world to the frame's scripted state.
    void MoveTo(std::int64_t frame);

private:
    const Scenario& scenario_;
    World& world_;
    std::vector<Car*> cars_; // one per player; null for a null car
};

} // namespace host
