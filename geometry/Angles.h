#pragma once

// Angle conversions for the play-line geometry, in single precision. Engine angles run 65536
// units to a full turn.

namespace tactora {

// Engine angle units to radians (the float nearest to pi / 32768).
inline constexpr float kRadiansPerUnit = 9.58738e-5f;
// Half an engine angle unit in radians, a few units in the last place above pi / 65536.
inline constexpr float kHalfRadiansPerUnit = 4.7936912e-5f;
inline constexpr float kRadiansPerDegree = 0.017453292f;

} // namespace tactora
