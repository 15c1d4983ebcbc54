#pragma once

// The engine measures angles in units of 65536 to a turn (a quarter turn is 16384); the host
// turns them into radians to aim and paint, and radians back into units to place a camera.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace host {

inline constexpr double kAngleUnitsPerTurn = 65536.0;

// Units to radians: a power-of-two scale of pi, so the result does not depend on how the
// product is grouped.
inline constexpr double RadiansOfUnits(double units) {
    return units * (2.0 * std::numbers::pi / kAngleUnitsPerTurn);
}

// Radians to the nearest whole unit.
inline std::int32_t UnitsOfRadians(double radians) {
    return static_cast<std::int32_t>(
        std::lround(radians / (2.0 * std::numbers::pi) * kAngleUnitsPerTurn));
}

inline constexpr double RadiansOfDegrees(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

} // namespace host
