#pragma once

// The camera's viewing frustum between a near and a far distance, as eight corners and six
// inward-facing planes.

#include "Angles.h"
#include "sdk/value_types.h"

#include <array>
#include <type_traits>

namespace tactora {

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
};

// The points p with Dot(n, p) + d == 0; n has unit length.
struct Plane {
    Vector n;
    float d = 0;
};

// Corners: far top left, far top right, far bottom right, far bottom left, then the same four
// at the near end. Planes: top, bottom, left, right, near, far; each normal points inwards.
struct ViewVolume {
    std::array<Vector, 8> corners;
    std::array<Plane, 6> planes;
};

enum Corner {
    kFarTopLeft,
    kFarTopRight,
    kFarBottomRight,
    kFarBottomLeft,
    kNearTopLeft,
    kNearTopRight,
    kNearBottomRight,
    kNearBottomLeft
};
static_assert(std::is_trivially_copyable_v<Quat>);
static_assert(std::is_trivially_copyable_v<Plane>);
static_assert(std::is_trivially_copyable_v<ViewVolume>);

enum Face { kTopFace, kBottomFace, kLeftFace, kRightFace, kNearFace, kFarFace };

Quat RotatorToQuat(Rotator rotation);

// The vector part of q * (v, 0) * conjugate(q).
Vector RotateVector(Quat q, Vector v);

// The plane through a, b and c, its normal (a - b) x (c - b) normalised.
Plane PlaneFromPoints(Vector a, Vector b, Vector c);

// The volume seen from an eye with a rotation and a horizontal field of view in degrees, on a
// canvas of the given pixel size. A canvas of height 0 or a NaN angle gives IEEE results.
ViewVolume ViewVolumeFor(Vector eye, Rotator rotation, float fovDegrees, Vector2 canvasSize,
                         float nearDistance, float farDistance);

// True when Dot(n, point) + d + tolerance is positive for all six planes. At tolerance 0 a
// point on a face is outside, and so is a point that gives a NaN.
bool ContainsPoint(const ViewVolume& volume, Vector point, float tolerance);

} // namespace tactora
