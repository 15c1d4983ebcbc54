#include "Bounds.h"

#include <algorithm>
#include <cmath>

namespace tactora {

namespace {

// Far above the rounding of a plane value or of a crossing point (a few units in the last
// place of the coordinates and offsets involved), so the verdicts hold with room to spare.
constexpr float kRelativeMargin = 1.0e-4f;
constexpr float kAbsoluteMargin = 1.0e-30f;
// ClipSegment accepts crossing points up to 1 unit outside a face; a crossing point on a
// segment lies within rounding of it.
constexpr float kCrossingReach = 2.0f;

} // namespace

Bounds BoundsOf(const Vector* points, std::size_t count) {
    Bounds bounds{points[0], points[0], true};
    // x - x is 0 for every finite x and NaN otherwise; the sum keeps any NaN.
    float probe = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        const Vector& p = points[i];
        bounds.min.X = std::min(bounds.min.X, p.X);
        bounds.min.Y = std::min(bounds.min.Y, p.Y);
        bounds.min.Z = std::min(bounds.min.Z, p.Z);
        bounds.max.X = std::max(bounds.max.X, p.X);
        bounds.max.Y = std::max(bounds.max.Y, p.Y);
        bounds.max.Z = std::max(bounds.max.Z, p.Z);
        probe += (p.X - p.X) + (p.Y - p.Y) + (p.Z - p.Z);
    }
    bounds.finite = probe == 0.0f;
    return bounds;
}

Bounds Merge(const Bounds& a, const Bounds& b) {
    return {{std::min(a.min.X, b.min.X), std::min(a.min.Y, b.min.Y), std::min(a.min.Z, b.min.Z)},
            {std::max(a.max.X, b.max.X), std::max(a.max.Y, b.max.Y), std::max(a.max.Z, b.max.Z)},
            a.finite && b.finite};
}

Placement PlaceBounds(const ViewVolume& volume, const Bounds& bounds) {
    if (!bounds.finite) {
        return Placement::Straddling;
    }
    const float lows[3] = {bounds.min.X, bounds.min.Y, bounds.min.Z};
    const float highs[3] = {bounds.max.X, bounds.max.Y, bounds.max.Z};
    bool inside = true;
    for (const Plane& plane : volume.planes) {
        const float n[3] = {plane.n.X, plane.n.Y, plane.n.Z};
        // The lowest and highest plane value over the box, taken at opposite corners.
        float lowest = plane.d;
        float highest = plane.d;
        float magnitude = std::fabs(plane.d);
        for (int axis = 0; axis < 3; ++axis) {
            const float atLow = n[axis] * lows[axis];
            const float atHigh = n[axis] * highs[axis];
            lowest += std::min(atLow, atHigh);
            highest += std::max(atLow, atHigh);
            // Unweighted, since a crossing point's rounding follows the coordinates whatever
            // the plane.
            magnitude += std::max(std::fabs(lows[axis]), std::fabs(highs[axis]));
        }
        const float margin = kAbsoluteMargin + kRelativeMargin * magnitude;
        if (!std::isfinite(margin) || !std::isfinite(lowest) || !std::isfinite(highest)) {
            return Placement::Straddling;
        }
        if (highest < -(kCrossingReach + margin)) {
            return Placement::Outside;
        }
        if (!(lowest > margin)) {
            inside = false;
        }
    }
    return inside ? Placement::Inside : Placement::Straddling;
}

} // namespace tactora
