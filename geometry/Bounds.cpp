#include "Bounds.h"

#include <algorithm>
#include <cmath>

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
