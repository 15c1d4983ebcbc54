#pragma once

// Axis-aligned bounds of a run of points, and where they lie against a view volume: enough to
// skip or accept a whole run of segments without clipping each one.

#include "ViewVolume.h"
#include "sdk/value_types.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tactora {

struct Bounds {
    Vector min;
    Vector max;
    bool finite = true; // false when a coordinate is infinite or NaN
};
static_assert(std::is_trivially_copyable_v<Bounds>);

// The bounds of count points, count at least 1.
Bounds BoundsOf(const Vector* points, std::size_t count);
Bounds Merge(const Bounds& a, const Bounds& b);

enum class Placement {
    Outside,   // ClipSegment leaves nothing of any segment within the bounds
    Inside,    // ContainsPoint at tolerance 0 holds for every point within the bounds
    Straddling // anything else, including bounds too close to a face to tell
};

// Conservative: the margins cover the rounding of ContainsPoint, of the crossing points that
// ClipSegment computes and of this test itself, so a verdict other than Straddling agrees with
// the exact functions for every point or segment within the bounds.
Placement PlaceBounds(const ViewVolume& volume, const Bounds& bounds);

// Per plane of a view volume, one bit each: whether a point lies inside the plane exactly as
// ContainsPoint at tolerance 0 sees it, and whether it lies so far beyond it that ClipSegment
// leaves nothing of a segment between two such points.
struct PointCode {
    std::uint8_t inside = 0;
    std::uint8_t beyond = 0;
    static constexpr std::uint8_t kAllPlanes = 0x3F;
};
static_assert(std::is_trivially_copyable_v<PointCode>);

// Codes points within a region, whose bounds set the margins of the beyond bits.
class PointCoder {
public:
    PointCoder(const ViewVolume& volume, const Bounds& region);
    PointCode Code(Vector point) const;

private:
    const ViewVolume& volume_;
    float beyond_[6];
};

} // namespace tactora
