#pragma once

// Where the camera's line of sight meets the field box.

#include "Angles.h"
#include "sdk/value_types.h"

#include <stdexcept>

namespace tactora {

// The axis-aligned box the play lines are traced on.
inline constexpr Vector kFieldBoxMin{-4096.0f, -5120.0f, 50.0f};
inline constexpr Vector kFieldBoxMax{4096.0f, 5120.0f, 2044.0f};

// The ray does not meet the box; what() tells which test failed.
class RayMissesBox : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The unit line-of-sight direction of a rotation; roll does not turn it.
Vector AimDirection(Rotator rotation);

// The slab method. Returns the point where the ray leaves the box, or for an origin outside it
// where the ray enters (which may lie behind the origin when the whole box does). Throws
// RayMissesBox "No intersection present" when the slabs do not overlap, and "No Intersection
// Present" when the distance is infinite (a zero direction inside the box).
Vector IntersectRayBox(Vector origin, Vector direction, Vector boxMin, Vector boxMax);

} // namespace tactora
