#pragma once

// Cutting a segment to the part of it that lies in a view volume.

#include "ViewVolume.h"
#include "sdk/value_types.h"

#include <optional>
#include <type_traits>

namespace tactora {

struct Segment {
    Vector start;
    Vector end;
};
static_assert(std::is_trivially_copyable_v<Segment>);

// False only when the segment's direction is exactly parallel to the plane. A zero-length
// segment has a NaN direction and so counts as crossing.
bool CrossesPlane(const Plane& plane, const Segment& segment);

// Where the segment's line meets the plane; infinite or NaN when it runs parallel to it.
Vector IntersectSegmentPlane(const Plane& plane, const Segment& segment);

// The position of a point along the segment: 0 at the start, 1 at the end.
float SegmentParameter(const Segment& segment, Vector point);

// True when the point lies on the segment's line (within 0.001 of a unit direction) and
// between its ends. The start itself, which has no direction from it, counts.
bool LiesOnSegment(const Segment& segment, Vector point);

// The part of the segment inside the volume, or nothing. Both ends inside: the segment as it
// is. A zero-length segment is kept whole when inside and dropped otherwise.
std::optional<Segment> ClipSegment(const Segment& segment, const ViewVolume& volume);

} // namespace tactora
