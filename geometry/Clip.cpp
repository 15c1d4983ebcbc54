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
        const Vector crossing = IntersectSegmentPlane(plane, segment);
        if (ContainsPoint(volume, crossing, kCrossingTolerance) &&
            LiesOnSegment(segment, crossing)) {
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
