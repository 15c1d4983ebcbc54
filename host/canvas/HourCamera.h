#pragma once

// The camera of an hour of play at 60 frames a second, as the long-session measurements fly it:
// it circles the field once a minute, 6000 units out and 1500 up, looking at its centre with its
// aim swinging left and right (every 7 seconds) and up and down (every 11).

#include "Canvas.h"
#include "EngineAngles.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace host {

inline CameraPose HourCameraAt(std::int64_t frame, float fov = 90.0f) {
    constexpr double kTurn = 2.0 * std::numbers::pi;
    const double seconds = static_cast<double>(frame) / 60.0;
    const double around = kTurn * seconds / 60.0;
    const double sweep = 0.35 * std::sin(kTurn * seconds / 7.0);
    return {{static_cast<float>(6000.0 * std::cos(around)),
             static_cast<float>(6000.0 * std::sin(around)), 1500.0f},
            {UnitsOfRadians(-0.3 + 0.15 * std::cos(kTurn * seconds / 11.0)),
             UnitsOfRadians(around + kTurn / 2.0 + sweep), 0},
            fov};
}

} // namespace host
