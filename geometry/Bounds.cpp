#include "Bounds.h"

#include "Vectors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TACTORA_BOUNDS_SSE 1
#endif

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
    // Lanes of twelve floats, four points: lane j holds coordinate j % 3.
    constexpr std::size_t kLanes = 12;
    float low[kLanes], high[kLanes], probe[kLanes];
    const float first[3] = {points[0].X, points[0].Y, points[0].Z};
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        low[lane] = high[lane] = first[lane % 3];
        probe[lane] = 0.0f;
    }
    std::size_t i = 0;
#if defined(TACTORA_BOUNDS_SSE)
    // Runs of points are scanned every frame: four points per step in vector registers.
    if (count >= 4) {
        __m128 low4[3], high4[3], probe4[3];
        for (std::size_t v = 0; v < 3; ++v) {
            low4[v] = high4[v] = _mm_loadu_ps(low + 4 * v);
            probe4[v] = _mm_setzero_ps();
        }
        for (; i + 4 <= count; i += 4) {
            const auto* f = reinterpret_cast<const float*>(points + i);
            for (std::size_t v = 0; v < 3; ++v) {
                const __m128 x = _mm_loadu_ps(f + 4 * v);
                low4[v] = _mm_min_ps(x, low4[v]);
                high4[v] = _mm_max_ps(x, high4[v]);
                probe4[v] = _mm_add_ps(probe4[v], _mm_sub_ps(x, x));
            }
        }
        for (std::size_t v = 0; v < 3; ++v) {
            _mm_storeu_ps(low + 4 * v, low4[v]);
            _mm_storeu_ps(high + 4 * v, high4[v]);
            _mm_storeu_ps(probe + 4 * v, probe4[v]);
        }
    }
#endif
    for (; i < count; ++i) {
        const float f[3] = {points[i].X, points[i].Y, points[i].Z};
        for (std::size_t lane = 0; lane < 3; ++lane) {
            low[lane] = std::min(low[lane], f[lane]);
            high[lane] = std::max(high[lane], f[lane]);
            // x - x is 0 for every finite x and NaN otherwise; the sum keeps any NaN.
            probe[lane] += f[lane] - f[lane];
        }
    }
    float lows[3], highs[3];
    float sum = 0.0f;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        lows[axis] =
            std::min(std::min(low[axis], low[axis + 3]), std::min(low[axis + 6], low[axis + 9]));
        highs[axis] = std::max(std::max(high[axis], high[axis + 3]),
                               std::max(high[axis + 6], high[axis + 9]));
        sum += probe[axis] + probe[axis + 3] + probe[axis + 6] + probe[axis + 9];
    }
    return {{lows[0], lows[1], lows[2]}, {highs[0], highs[1], highs[2]}, sum == 0.0f};
}

Bounds Merge(const Bounds& a, const Bounds& b) {
    return {{std::min(a.min.X, b.min.X), std::min(a.min.Y, b.min.Y), std::min(a.min.Z, b.min.Z)},
            {std::max(a.max.X, b.max.X), std::max(a.max.Y, b.max.Y), std::max(a.max.Z, b.max.Z)},
            a.finite && b.finite};
}

namespace {

// How far beyond a face a region must lie for no crossing point of a segment within it to
// count as inside, and how far inside it for every point to count as inside; NaN or infinite
// when the region or the plane is not finite.
struct Margins {
    explicit Margins(const Bounds& bounds)
        : coordinates(std::max(std::fabs(bounds.min.X), std::fabs(bounds.max.X)) +
                      std::max(std::fabs(bounds.min.Y), std::fabs(bounds.max.Y)) +
                      std::max(std::fabs(bounds.min.Z), std::fabs(bounds.max.Z))) {}

    // Unweighted by the normal, since a crossing point's rounding follows the coordinates
    // whatever the plane.
    float Inside(const Plane& plane) const {
        return kAbsoluteMargin + kRelativeMargin * (std::fabs(plane.d) + coordinates);
    }
    float Beyond(const Plane& plane) const { return -(kCrossingReach + Inside(plane)); }

    float coordinates;
};

} // namespace

Placement PlaceBounds(const ViewVolume& volume, const Bounds& bounds) {
    if (!bounds.finite) {
        return Placement::Straddling;
    }
    const Margins margins(bounds);
    bool inside = true;
    for (const Plane& plane : volume.planes) {
        // The lowest and highest plane value over the box, taken at opposite corners.
        const float x0 = plane.n.X * bounds.min.X, x1 = plane.n.X * bounds.max.X;
        const float y0 = plane.n.Y * bounds.min.Y, y1 = plane.n.Y * bounds.max.Y;
        const float z0 = plane.n.Z * bounds.min.Z, z1 = plane.n.Z * bounds.max.Z;
        const float lowest = plane.d + std::min(x0, x1) + std::min(y0, y1) + std::min(z0, z1);
        const float highest = plane.d + std::max(x0, x1) + std::max(y0, y1) + std::max(z0, z1);
        const float inMargin = margins.Inside(plane);
        if (!std::isfinite(inMargin) || !std::isfinite(lowest) || !std::isfinite(highest)) {
            return Placement::Straddling;
        }
        if (highest < margins.Beyond(plane)) {
            return Placement::Outside;
        }
        if (!(lowest > inMargin)) {
            inside = false;
        }
    }
    return inside ? Placement::Inside : Placement::Straddling;
}

PointCoder::PointCoder(const ViewVolume& volume, const Bounds& region) : volume_(volume) {
    const Margins margins(region);
    for (std::size_t i = 0; i < 6; ++i) {
        const float limit = margins.Beyond(volume.planes[i]);
        // A NaN limit marks no point as beyond.
        beyond_[i] = region.finite ? limit : std::numeric_limits<float>::quiet_NaN();
    }
}

PointCode PointCoder::Code(Vector point) const {
    PointCode code;
    for (std::size_t i = 0; i < 6; ++i) {
        const Plane& plane = volume_.planes[i];
        // The same sum, in the same order, as ContainsPoint at tolerance 0.
        const float value = Dot(plane.n, point) + plane.d + 0.0f;
        const auto bit = static_cast<std::uint8_t>(1u << i);
        if (value > 0.0f) {
            code.inside |= bit;
        }
        if (value < beyond_[i]) {
            code.beyond |= bit;
        }
    }
    return code;
}

} // namespace tactora
