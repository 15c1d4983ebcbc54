/*
 * Compares two pictures of equal size by their colour bits alone. ComparePixels sums the
 * differences up as a count, a largest channel step and a bounding box; ChangedPixels keeps one
 * flag per pixel, from which DifferencePicture builds its ring and its colours. Both entry points
 * check the sizes first, since the loops walk the two buffers with one width and height.
 */
#include "PixelCompare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host::outputs {

namespace {

constexpr std::uint32_t kRgb = 0x00FFFFFF; // the byte above the colour is undefined

void CheckSizes(const render::Image& baseline, const render::Image& candidate) {
    if (baseline.Width() != candidate.Width() || baseline.Height() != candidate.Height()) {
        throw std::invalid_argument(
            "the pictures differ in size: " + std::to_string(baseline.Width()) + " x " +
            std::to_string(baseline.Height()) + " against " + std::to_string(candidate.Width()) +
            " x " + std::to_string(candidate.Height()));
    }
}

// Reads through memcpy because a byte pointer may not be dereferenced as a 32-bit integer under
// the aliasing rules. The mask makes pixels that differ only in the undefined byte equal.
std::uint32_t At(const unsigned char* row, std::int32_t x) {
    std::uint32_t value = 0;
    std::memcpy(&value, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof value);
    return value & kRgb;
}

// Takes the largest step of the three channels, not their sum: 0x102030 against 0x122535 differs
// by 2, 5 and 5, which gives 5.
int ChannelDifference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                             static_cast<int>((b >> shift) & 0xFF)));
    }
    return largest;
}

// Sets every flag within `reach` of a set one: one axis of ringing the changed pixels.
void Widen(std::vector<std::uint8_t>& flags, int reach) {
    const std::size_t count = flags.size();
    std::vector<std::uint8_t> wide(count);
    // Starts far enough before the first flag that no index counts as near until a set flag is
    // met: with a reach of 10 it is -12, and index 0 lies 12 away.
    int lastSet = -1 - reach - 1;
    // Forward: set within `reach` after a set flag; backward: within `reach` before one.
    for (std::size_t i = 0; i < count; ++i) {
        if (flags[i]) {
            lastSet = static_cast<int>(i);
        }
        wide[i] = static_cast<int>(i) - lastSet <= reach;
    }
    // The mirror of lastSet: with a reach of 10 the last index is 12 short of it, so nothing is
    // set from beyond the end.
    int nextSet = static_cast<int>(count) + reach + 1;
    for (std::size_t i = count; i-- > 0;) {
        if (flags[i]) {
            nextSet = static_cast<int>(i);
        }
        // Only ever sets, so that what the forward pass found is kept. Both passes read flags and
        // write wide; widening in place would let each new flag spread further.
        if (nextSet - static_cast<int>(i) <= reach) {
            wide[i] = 1;
        }
    }
    flags = std::move(wide);
}

} // namespace

PixelDifference ComparePixels(const render::Image& baseline, const render::Image& candidate) {
    CheckSizes(baseline, candidate);
    PixelDifference difference;
    const std::int32_t width = baseline.Width(), height = baseline.Height();
    const unsigned char* a = baseline.Data();
    const unsigned char* b = candidate.Data();
    const int strideA = baseline.Stride(), strideB = candidate.Stride();
    // The box starts inside out, so the first changed pixel sets all four sides.
    std::int32_t left = width, top = height, right = 0, bottom = 0;
    for (std::int32_t y = 0; y < height; ++y) {
        const unsigned char* rowA = a + static_cast<std::ptrdiff_t>(y) * strideA;
        const unsigned char* rowB = b + static_cast<std::ptrdiff_t>(y) * strideB;
        // A quick way past equal rows. It compares the undefined bytes too, so a row may fail here
        // and still add no pixel below; the stride's padding is left out.
        if (std::memcmp(rowA, rowB, static_cast<std::size_t>(width) * 4) == 0) {
            continue;
        }
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t pa = At(rowA, x), pb = At(rowB, x);
            if (pa == pb) {
                continue;
            }
            ++difference.pixels;
            difference.largest = std::max(difference.largest, ChannelDifference(pa, pb));
            left = std::min(left, x);
            // Right and bottom are exclusive: a lone change at (5, 7) gives left 5, top 7, right
            // 6, bottom 8.
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    // Without a changed pixel the box keeps its defaults rather than the inside-out starting
    // values.
    if (difference.pixels > 0) {
        difference.left = left;
        difference.top = top;
        difference.right = right;
        difference.bottom = bottom;
    }
    return difference;
}

std::vector<std::uint8_t> ChangedPixels(const render::Image& baseline,
                                        const render::Image& candidate) {
    CheckSizes(baseline, candidate);
    const auto w = static_cast<std::size_t>(baseline.Width());
    const auto h = static_cast<std::size_t>(baseline.Height());
    std::vector<std::uint8_t> changed(w * h);
    const unsigned char* a = baseline.Data();
    const unsigned char* b = candidate.Data();
    for (std::size_t y = 0; y < h; ++y) {
        const unsigned char* rowA = a + y * static_cast<std::size_t>(baseline.Stride());
        const unsigned char* rowB = b + y * static_cast<std::size_t>(candidate.Stride());
        for (std::size_t x = 0; x < w; ++x) {
            changed[y * w + x] =
                At(rowA, static_cast<std::int32_t>(x)) != At(rowB, static_cast<std::int32_t>(x));
        }
    }
    return changed;
}

render::Image DifferencePicture(const render::Image& baseline, const render::Image& candidate) {
    // Throws on differing sizes before anything is read by the baseline's dimensions.
    const std::vector<std::uint8_t> changed = ChangedPixels(baseline, candidate);
    const std::int32_t width = baseline.Width(), height = baseline.Height();
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    const unsigned char* a = baseline.Data();
    // A copy, because the exact flags are still needed to tell a changed pixel from its ring.
    std::vector<std::uint8_t> near = changed;
    for (std::size_t y = 0; y < h; ++y) {
        std::vector<std::uint8_t> row(near.begin() + static_cast<std::ptrdiff_t>(y * w),
                                      near.begin() + static_cast<std::ptrdiff_t>((y + 1) * w));
        Widen(row, kDifferenceHalo);
        std::copy(row.begin(), row.end(), near.begin() + static_cast<std::ptrdiff_t>(y * w));
    }
    // Works on the rows already widened, so the ring is a square: a lone change at (50, 50) marks
    // x 40 to 60 in its row, then y 40 to 60 in each of those columns, 21 by 21 pixels, cut off at
    // the picture's edges.
    for (std::size_t x = 0; x < w; ++x) {
        std::vector<std::uint8_t> column(h);
        for (std::size_t y = 0; y < h; ++y) {
            column[y] = near[y * w + x];
        }
        Widen(column, kDifferenceHalo);
        for (std::size_t y = 0; y < h; ++y) {
            near[y * w + x] = column[y];
        }
    }

    render::Image picture(width, height);
    cairo_surface_t* surface = picture.Surface();
    cairo_surface_flush(surface);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    for (std::size_t y = 0; y < h; ++y) {
        const unsigned char* rowA = a + y * static_cast<std::size_t>(baseline.Stride());
        unsigned char* row = out + y * stride;
        for (std::size_t x = 0; x < w; ++x) {
            std::uint32_t value = 0;
            // Tested before the ring, since every changed pixel is flagged in near as well.
            if (changed[y * w + x]) {
                value = kChangedColour;
            } else if (near[y * w + x]) {
                value = kHaloColour;
            } else {
                // Rec. 601 luma, at a quarter of its brightness.
                const std::uint32_t p = At(rowA, static_cast<std::int32_t>(x));
                // The weights add up to 1000, so dividing by 4000 also takes the quarter. White
                // gives 255000 / 4000 = 63, the brightest grey possible, well below the two
                // marking colours.
                const std::uint32_t luma =
                    (299 * ((p >> 16) & 0xFF) + 587 * ((p >> 8) & 0xFF) + 114 * (p & 0xFF)) / 4000;
                value = luma << 16 | luma << 8 | luma;
            }
            std::memcpy(row + x * 4, &value, sizeof value);
        }
    }
    // Tells Cairo that the pixels were written behind its back, before the picture is used as a
    // surface.
    cairo_surface_mark_dirty(surface);
    return picture;
}

} // namespace host::outputs
