#include "Aim.h"

#include "Vectors.h"

#include <cmath>
#include <limits>
#include <utility>

namespace tactora {

Vector AimDirection(Rotator rotation) {
    const float pitch = static_cast<float>(rotation.Pitch) * kRadiansPerUnit;
    const float yaw = static_cast<float>(rotation.Yaw) * kRadiansPerUnit;
    const float cosPitch = std::cos(pitch);
    return Normalize({cosPitch * std::cos(yaw), cosPitch * std::sin(yaw), std::sin(pitch)});
}

Vector IntersectRayBox(Vector origin, Vector direction, Vector boxMin, Vector boxMax) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const float origins[3] = {origin.X, origin.Y, origin.Z};
    const float directions[3] = {direction.X, direction.Y, direction.Z};
    const float lows[3] = {boxMin.X, boxMin.Y, boxMin.Z};
    const float highs[3] = {boxMax.X, boxMax.Y, boxMax.Z};

    float tmin = -kInfinity;
    float tmax = kInfinity;
    for (int axis = 0; axis < 3; ++axis) {
        // A zero direction component gives infinite distances, which the tests below accept.
        float t1 = (lows[axis] - origins[axis]) / directions[axis];
        float t2 = (highs[axis] - origins[axis]) / directions[axis];
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        if (tmin > t2 || t1 > tmax) {
            throw RayMissesBox("No intersection present");
        }
        // Written as comparisons so that a NaN distance leaves the bound as it was.
        if (t1 > tmin) {
            tmin = t1;
        }
        if (t2 < tmax) {
            tmax = t2;
        }
    }

    // A negative tmin: the origin is inside the box, or the whole box lies behind it.
    const float t = tmin >= 0.0f ? tmin : tmax;
    if (t == kInfinity) {
        throw RayMissesBox("No Intersection Present");
    }
    return Add(origin, Scale(direction, t));
}

} // namespace tactora
