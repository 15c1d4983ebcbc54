#include "Clip.h"

#include "Vectors.h"

#include <array>
#include <cstddef>

namespace tactora {

namespace {

// How far off a unit direction a point may be and still count as on the segment's line.
constexpr float kOnLineTolerance = 0.001f;
// Crossing points are accepted this far outside the other faces, against rounding.
constexpr float kCrossingTolerance = 1.0f;

Vector Direction(const Segment& segment) {
    return Normalize(Subtract(segment.end, segment.start));
}

// Whether the segment's ends lie on both sides of the plane (or on it), from their plane
// values: unlike a computed crossing point these carry no rounding that a slant multiplies.
bool EndsStraddle(const Plane& plane, const Segment& segment) {
    const float atStart = Dot(plane.n, segment.start) + plane.d;
    const float atEnd = Dot(plane.n, segment.end) + plane.d;
    return (atStart <= 0.0f && atEnd >= 0.0f) || (atStart >= 0.0f && atEnd <= 0.0f);
}

} // namespace

bool CrossesPlane(const Plane& plane, const Segment& segment) {
    return !(Dot(plane.n, Direction(segment)) == 0.0f);
}

Vector IntersectSegmentPlane(const Plane& plane, const Segment& segment) {
    const Vector u = Direction(segment);
    const float k = (Dot(plane.n, segment.start) + plane.d) / Dot(plane.n, u);
    return Subtract(segment.start, Scale(u, k));
}

float SegmentParameter(const Segment& segment, Vector point) {
    const Vector along = Subtract(segment.end, segment.start);
    const float length = Length(along);
    return Dot(along, Subtract(point, segment.start)) / (length * length);
}

bool LiesOnSegment(const Segment& segment, Vector point) {
    const Vector w = Normalize(Subtract(segment.start, point));
    const Vector u = Direction(segment);
    // For the start itself w is NaN, the comparison false, and the point stays on the line.
    if (Length(Cross(u, w)) > kOnLineTolerance) {
        return false;
    }
    const float t = SegmentParameter(segment, point);
    return t >= 0.0f && t <= 1.0f;
}

std::optional<Segment> ClipSegment(const Segment& segment, const ViewVolume& volume) {
    const bool startIn = ContainsPoint(volume, segment.start, 0.0f);
    const bool endIn = ContainsPoint(volume, segment.end, 0.0f);
    if (startIn && endIn) {
        return segment;
    }

    std::array<Vector, 6> crossings;
    std::size_t count = 0;
    for (const Plane& plane : volume.planes) {
        if (!CrossesPlane(plane, segment)) {
            continue;
        }
        Vector crossing = IntersectSegmentPlane(plane, segment);
        bool onSegment = LiesOnSegment(segment, crossing);
        if (!onSegment && EndsStraddle(plane, segment)) {
            // The face does cross the segment: rounding put the computed point off its line
            // (beside the start, where the direction to it is mostly rounding) or past an end
            // (a slanting face multiplies the rounding). Refused, it would leave a segment that
            // runs on into the view undrawn; it is kept, held to the segment.
            const float t = SegmentParameter(segment, crossing);
            crossing = t > 1.0f ? segment.end : t < 0.0f ? segment.start : crossing;
            onSegment = true;
        }
        if (onSegment && ContainsPoint(volume, crossing, kCrossingTolerance)) {
            crossings[count++] = crossing;
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    if (startIn) {
        return Segment{segment.start, crossings[0]};
    }
    if (endIn) {
        return Segment{crossings[0], segment.end};
    }
    if (count < 2) {
        return std::nullopt;
    }
    const Vector first = crossings[0];
    const Vector second = crossings[1];
    auto nearer = [&](Vector end) {
        return Length(Subtract(end, second)) <= Length(Subtract(end, first)) ? second : first;
    };
    return Segment{nearer(segment.start), nearer(segment.end)};
}

} // namespace tactora
