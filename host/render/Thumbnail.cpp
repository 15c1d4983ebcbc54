#include "Thumbnail.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host::render {

namespace {

constexpr std::int64_t kOne = 1 << 16; // 1.0 in 16.16

// Cairo's conversion of a double to 16.16: rounded to the nearest, ties to even, by adding a
// number whose last 32 bits of mantissa are the 16.16 value.
std::int32_t ToFixed(double value) {
    const double shifted = value + 103079215104.0; // 1.5 * 2^36
    std::uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// A 16.16 affine transform as the sampler uses it: a row of it times (x, y, 1), the product
// rounded to 16.16.
struct Fixed3x3 {
    std::int64_t m[2][3] = {};

    // Of the point (x, y) in 16.16; nothing when it leaves 32 bits.
    std::optional<std::int64_t> Apply(int row, std::int64_t x, std::int64_t y) const {
        const std::int64_t sum = m[row][0] * x + m[row][1] * y + m[row][2] * kOne;
        const std::int64_t value = (sum + 0x8000) >> 16;
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max()) {
            return std::nullopt;
        }
        return value;
    }
};

bool IsTranslation(const cairo_matrix_t& m) {
    return m.xx == 1.0 && m.yx == 0.0 && m.xy == 0.0 && m.yy == 1.0;
}

bool HasUnityScale(const cairo_matrix_t& m) {
    constexpr double kEpsilon = 1.0 / 256; // Cairo's smallest fixed step
    const double det = m.xx * m.yy - m.yx * m.xy;
    if (std::fabs(det * det - 1.0) < kEpsilon) {
        if (std::fabs(m.xy) < kEpsilon && std::fabs(m.yx) < kEpsilon) {
            return true;
        }
        if (std::fabs(m.xx) < kEpsilon && std::fabs(m.yy) < kEpsilon) {
            return true;
        }
    }
    return false;
}

struct CellTransform {
    Fixed3x3 fixed;
    int offsetX = 0, offsetY = 0; // added to a cell's pixel before the transform
};

// The pattern matrix Cairo samples the frame through (cell pixels to frame pixels) after
// translate(x, y), scale(sx, sy), a source set at (0, 0), made exactly as Cairo makes it.
cairo_matrix_t PatternMatrix(double x, double y, double sx, double sy) {
    cairo_matrix_t inverse, step;
    cairo_matrix_init_identity(&inverse);
    cairo_matrix_init_translate(&step, -x, -y);
    cairo_matrix_multiply(&inverse, &inverse, &step);
    cairo_matrix_init_scale(&step, 1 / sx, 1 / sy);
    cairo_matrix_multiply(&inverse, &inverse, &step);
    cairo_matrix_t pattern;
    cairo_matrix_init_translate(&pattern, -0.0, -0.0);
    cairo_matrix_multiply(&pattern, &inverse, &pattern);
    return pattern;
}

// The 16.16 transform and the whole-pixel offset Cairo hands the sampler for `matrix`, its
// translation split between the two so that both stay small, and the transform nudged to agree
// with the exact one at the cell's centre (xc, yc). Nothing where Cairo would not use a scaled
// sampler: a plain translation, or numbers the sampler cannot hold.
std::optional<CellTransform> ToSampler(const cairo_matrix_t& matrix, double xc, double yc) {
    if (IsTranslation(matrix)) {
        return std::nullopt;
    }
    CellTransform out;
    cairo_matrix_t m = matrix;
    cairo_matrix_translate(&m, 0, 0);
    if (m.x0 != 0.0 || m.y0 != 0.0) {
        double tx = m.x0, ty = m.y0;
        double norm = std::max(std::fabs(tx), std::fabs(ty));
        for (int i = -1; i < 2; i += 2) {
            for (int j = -1; j < 2; j += 2) {
                double den = (m.xx + i) * (m.yy + j) - m.xy * m.yx;
                if (std::fabs(den) < DBL_EPSILON) {
                    continue;
                }
                double px = m.y0 * m.xy - m.x0 * (m.yy + j);
                double py = m.x0 * m.yx - m.y0 * (m.xx + i);
                den = 1 / den;
                px *= den;
                py *= den;
                const double newNorm = std::max(std::fabs(px), std::fabs(py));
                if (norm > newNorm) {
                    norm = newNorm;
                    tx = px;
                    ty = py;
                }
            }
        }
        tx = std::floor(tx);
        ty = std::floor(ty);
        out.offsetX = static_cast<int>(-tx);
        out.offsetY = static_cast<int>(-ty);
        cairo_matrix_translate(&m, tx, ty);
    }

    Fixed3x3& f = out.fixed;
    f.m[0][0] = ToFixed(m.xx);
    f.m[0][1] = ToFixed(m.xy);
    f.m[0][2] = ToFixed(m.x0);
    f.m[1][0] = ToFixed(m.yx);
    f.m[1][1] = ToFixed(m.yy);
    f.m[1][2] = ToFixed(m.y0);
    if (HasUnityScale(m)) {
        return out;
    }
    constexpr double kMaxInt = 32767.0;
    if (std::fabs(m.xx) > kMaxInt || std::fabs(m.xy) > kMaxInt || std::fabs(m.x0) > kMaxInt ||
        std::fabs(m.yx) > kMaxInt || std::fabs(m.yy) > kMaxInt || std::fabs(m.y0) > kMaxInt) {
        return std::nullopt;
    }
    cairo_matrix_t inverse = m;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
        return out;
    }
    for (int iteration = 0; iteration < 5; ++iteration) {
        const std::int64_t cx = ToFixed(xc), cy = ToFixed(yc);
        const auto ux = f.Apply(0, cx, cy), uy = f.Apply(1, cx, cy);
        if (!ux || !uy) {
            return out;
        }
        double x = static_cast<double>(*ux) / kOne, y = static_cast<double>(*uy) / kOne;
        cairo_matrix_transform_point(&inverse, &x, &y);
        x -= xc;
        y -= yc;
        cairo_matrix_transform_distance(&m, &x, &y);
        const std::int32_t dx = ToFixed(x), dy = ToFixed(y);
        f.m[0][2] = static_cast<std::int32_t>(f.m[0][2] - dx);
        f.m[1][2] = static_cast<std::int32_t>(f.m[1][2] - dy);
        if (dx == 0 && dy == 0) {
            break;
        }
    }
    return out;
}

// Where each output pixel of one axis samples: the first source pixel under the filter and the
// filter's phase there.
struct Samples {
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> phase;
};

// `start` is the 16.16 position of the first pixel's centre in the frame, `step` the distance
// between pixels.
Samples Positions(std::int64_t start, std::int64_t step, std::int32_t count, int taps,
                  int phaseBits) {
    Samples samples;
    samples.first.resize(static_cast<std::size_t>(count));
    samples.phase.resize(static_cast<std::size_t>(count));
    const int shift = 16 - phaseBits;
    const std::int64_t half = (std::int64_t{1} << shift) >> 1;
    const std::int64_t offset = ((std::int64_t{taps} << 16) - kOne) >> 1;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int64_t v = start + k * step;
        // To the middle of the phase the position falls in.
        const std::int64_t at = (v >> shift) * (std::int64_t{1} << shift) + half;
        samples.phase[static_cast<std::size_t>(k)] =
            static_cast<std::int32_t>((at & 0xffff) >> shift);
        samples.first[static_cast<std::size_t>(k)] =
            static_cast<std::int32_t>((at - 1 - offset) >> 16);
    }
    return samples;
}

std::uint32_t Clip(std::int64_t sum) {
    const std::int64_t value = (sum + 0x8000) >> 16;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, 255));
}

std::uint32_t Pack(std::int64_t a, std::int64_t r, std::int64_t g, std::int64_t b) {
    return Clip(a) << 24 | Clip(r) << 16 | Clip(g) << 8 | Clip(b);
}

// Cairo's OVER of a sampled pixel (alpha in the top byte, colours not above it necessarily)
// onto a pixel of the sheet, all four bytes as Cairo stores them.
std::uint32_t Over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t alpha = src >> 24;
    if (alpha == 0xff) {
        return src;
    }
    const std::uint32_t keep = 0xff - alpha;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        std::uint32_t t = ((dst >> shift) & 0xff) * keep + 0x80;
        t = ((t >> 8) + t) >> 8;
        out |= std::min<std::uint32_t>(((src >> shift) & 0xff) + t, 0xff) << shift;
    }
    return out;
}

std::uint32_t Load(const unsigned char* row, std::int32_t x) {
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof pixel);
    return pixel;
}

void Store(unsigned char* row, std::int32_t x, std::uint32_t pixel) {
    std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &pixel, sizeof pixel);
}

} // namespace

Thumbnailer::Filter Thumbnailer::MakeFilter(double scale) {
    // The box of width `scale` over square pixels: a trapezoid of width scale + 1.
    const auto box = [](double x, double r) {
        return std::max(0.0,
                        std::min(std::min(r, 1.0), std::min((r + 1) / 2 - x, (r + 1) / 2 + x)));
    };
    Filter filter;
    filter.taps = scale < 1.0 ? 2 : static_cast<int>(std::ceil(scale + 1));
    while (scale * (1 << filter.phaseBits) <= 128.0) {
        ++filter.phaseBits;
    }
    const int phases = 1 << filter.phaseBits;
    const double step = 1.0 / phases;
    const int width = filter.taps;
    filter.weights.resize(static_cast<std::size_t>(phases) * static_cast<std::size_t>(width));
    std::int32_t* p = filter.weights.data();
    for (int i = 0; i < phases; ++i) {
        const double frac = (i + .5) * step;
        const double x1 = std::ceil(frac - width / 2.0 - 0.5) - frac + 0.5; // leftmost centre
        double total = 0;
        std::int32_t newTotal = 0;
        for (int j = 0; j < width; ++j) {
            const double v = box(x1 + j, scale);
            total += v;
            p[j] = static_cast<std::int32_t>(v * 65536.0);
        }
        total = 1 / total;
        for (int j = 0; j < width; ++j) {
            p[j] = static_cast<std::int32_t>(p[j] * total);
            newTotal += p[j];
        }
        p[width / 2] += static_cast<std::int32_t>(kOne) - newTotal; // the rounding on the centre
        p += width;
    }
    return filter;
}

Thumbnailer::Thumbnailer(std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t width,
                         std::int32_t height)
    : frameWidth_(frameWidth), frameHeight_(frameHeight), width_(width), height_(height) {
    if (frameWidth < 1 || frameHeight < 1 || width < 1 || height < 1 ||
        (width == 1 && height == 1)) {
        return;
    }
    // The filter's size follows the scale from cell to frame, kept to 16 pixels at most, and
    // scales under 4/3 take the smallest box, which matches bilinear sampling.
    const cairo_matrix_t m = PatternMatrix(0, 0, static_cast<double>(width) / frameWidth,
                                           static_cast<double>(height) / frameHeight);
    if (IsTranslation(m)) {
        return;
    }
    auto size = [](double scale) {
        scale = std::min(scale, 16.0);
        return scale < 1.0 / 0.75 ? 1.0 : scale;
    };
    const double scaleX = size(std::hypot(m.xx, m.xy)), scaleY = size(std::hypot(m.yx, m.yy));
    // Both ways at the smallest box, Cairo samples bilinearly instead, another rounding.
    if (scaleX == 1.0 && scaleY == 1.0) {
        return;
    }
    x_ = MakeFilter(scaleX);
    y_ = MakeFilter(scaleY);
    usable_ = true;
}

bool Thumbnailer::Draw(const Image& frame, cairo_surface_t* sheet, std::int32_t x,
                       std::int32_t y) const {
    if (!usable_ || frame.Width() != frameWidth_ || frame.Height() != frameHeight_ ||
        cairo_image_surface_get_format(frame.Surface()) != CAIRO_FORMAT_RGB24 ||
        cairo_image_surface_get_format(sheet) != CAIRO_FORMAT_RGB24 || x < 0 || y < 0 ||
        x + width_ > cairo_image_surface_get_width(sheet) ||
        y + height_ > cairo_image_surface_get_height(sheet)) {
        return false;
    }
    const cairo_matrix_t matrix = PatternMatrix(x, y, static_cast<double>(width_) / frameWidth_,
                                                static_cast<double>(height_) / frameHeight_);
    const std::optional<CellTransform> transform =
        ToSampler(matrix, x + width_ / 2., y + height_ / 2.);
    if (!transform) {
        return false;
    }
    const Fixed3x3& t = transform->fixed;
    // Cairo's scaled pattern: no rotation, no shear.
    if (t.m[0][1] != 0 || t.m[1][0] != 0) {
        return false;
    }
    // The sampler starts at the centre of the cell's first pixel, moved by the offset.
    const std::int64_t left = (std::int64_t{x} + transform->offsetX) * kOne + kOne / 2;
    const std::int64_t top = (std::int64_t{y} + transform->offsetY) * kOne + kOne / 2;
    const auto startX = t.Apply(0, left, top);
    if (!startX) {
        return false;
    }
    const std::int64_t endX = *startX + (width_ - 1) * t.m[0][0]; // the last column's
    if (endX < std::numeric_limits<std::int32_t>::min() ||
        endX > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    const Samples columns = Positions(*startX, t.m[0][0], width_, x_.taps, x_.phaseBits);
    Samples rows;
    rows.first.resize(static_cast<std::size_t>(height_));
    rows.phase.resize(static_cast<std::size_t>(height_));
    for (std::int32_t r = 0; r < height_; ++r) {
        const auto v = t.Apply(1, left, top + r * kOne);
        if (!v) {
            return false;
        }
        const Samples one = Positions(*v, 0, 1, y_.taps, y_.phaseBits);
        rows.first[static_cast<std::size_t>(r)] = one.first[0];
        rows.phase[static_cast<std::size_t>(r)] = one.phase[0];
    }

    // The columns' phases, each given a slot in the row's table of weights.
    const int xTaps = x_.taps, yTaps = y_.taps;
    std::vector<int> slotOf(std::size_t{1} << x_.phaseBits, -1);
    std::vector<int> phaseOfSlot;
    std::vector<int> columnSlot(static_cast<std::size_t>(width_));
    for (std::int32_t k = 0; k < width_; ++k) {
        int& slot = slotOf[static_cast<std::size_t>(columns.phase[static_cast<std::size_t>(k)])];
        if (slot < 0) {
            slot = static_cast<int>(phaseOfSlot.size());
            phaseOfSlot.push_back(columns.phase[static_cast<std::size_t>(k)]);
        }
        columnSlot[static_cast<std::size_t>(k)] = slot;
    }
    const std::size_t slots = phaseOfSlot.size();
    const int pairs = (xTaps + 1) / 2;
    const std::size_t taps2d = static_cast<std::size_t>(xTaps) * static_cast<std::size_t>(yTaps);

    // The 2-D weights of one row phase: each the product of an x and a y weight rounded to 16.16,
    // as the sampler forms it; and what they add up to, the alpha of a sample inside the frame.
    std::vector<std::int32_t> weights(slots * taps2d);
    std::vector<std::int64_t> weightSums(slots);
#if defined(__SSE2__)
    // Two neighbouring taps' weights, once for each of the four channels.
    struct alignas(16) TapPair {
        std::int16_t lanes[8];
    };
    std::vector<TapPair> pairWeights(slots * static_cast<std::size_t>(yTaps) *
                                     static_cast<std::size_t>(pairs));
#endif
    bool pairsFit = false;
    int tablePhase = -1;
    auto makeTable = [&](int yPhase) {
        const std::int32_t* fy = y_.weights.data() + static_cast<std::ptrdiff_t>(yPhase) * yTaps;
        std::int32_t largest = 0;
        for (std::size_t s = 0; s < slots; ++s) {
            const std::int32_t* fx =
                x_.weights.data() + static_cast<std::ptrdiff_t>(phaseOfSlot[s]) * xTaps;
            std::int64_t sum = 0;
            for (int i = 0; i < yTaps; ++i) {
                for (int j = 0; j < xTaps; ++j) {
                    const auto f = static_cast<std::int32_t>(
                        (static_cast<std::int64_t>(fx[j]) * fy[i] + 0x8000) >> 16);
                    weights[s * taps2d + static_cast<std::size_t>(i * xTaps + j)] = f;
                    sum += f;
                    largest = std::max(largest, f);
                    if (f < 0) {
                        largest = std::numeric_limits<std::int32_t>::max();
                    }
                }
            }
            weightSums[s] = sum;
        }
        pairsFit = largest <= std::numeric_limits<std::int16_t>::max();
#if defined(__SSE2__)
        if (pairsFit) {
            for (std::size_t s = 0; s < slots; ++s) {
                for (int i = 0; i < yTaps; ++i) {
                    const std::int32_t* w =
                        &weights[s * taps2d + static_cast<std::size_t>(i * xTaps)];
                    for (int q = 0; q < pairs; ++q) {
                        const auto a = static_cast<std::int16_t>(w[2 * q]);
                        const auto b =
                            static_cast<std::int16_t>(2 * q + 1 < xTaps ? w[2 * q + 1] : 0);
                        pairWeights[(s * static_cast<std::size_t>(yTaps) +
                                     static_cast<std::size_t>(i)) *
                                        static_cast<std::size_t>(pairs) +
                                    static_cast<std::size_t>(q)] = {{a, b, a, b, a, b, a, b}};
                    }
                }
            }
        }
#endif
        tablePhase = yPhase;
    };

    const unsigned char* source = frame.Data();
    const int sourceStride = frame.Stride();
    cairo_surface_flush(sheet);
    unsigned char* target = cairo_image_surface_get_data(sheet);
    const int targetStride = cairo_image_surface_get_stride(sheet);

    // A sample anywhere, the frame's edges included: pixels off the frame are transparent.
    auto sampleAnywhere = [&](std::int32_t x1, int xPhase, std::int32_t y1, int yPhase) {
        const std::int32_t* fy = y_.weights.data() + static_cast<std::ptrdiff_t>(yPhase) * yTaps;
        const std::int32_t* fx = x_.weights.data() + static_cast<std::ptrdiff_t>(xPhase) * xTaps;
        std::int64_t a = 0, r = 0, g = 0, b = 0;
        for (int i = 0; i < yTaps; ++i) {
            const std::int32_t sy = y1 + i;
            if (fy[i] == 0 || sy < 0 || sy >= frameHeight_) {
                continue;
            }
            const unsigned char* row = source + static_cast<std::ptrdiff_t>(sy) * sourceStride;
            for (int j = 0; j < xTaps; ++j) {
                const std::int32_t sx = x1 + j;
                if (fx[j] == 0 || sx < 0 || sx >= frameWidth_) {
                    continue;
                }
                const std::int64_t f = (static_cast<std::int64_t>(fx[j]) * fy[i] + 0x8000) >> 16;
                const std::uint32_t p = Load(row, sx);
                a += 0xff * f;
                r += ((p >> 16) & 0xff) * f;
                g += ((p >> 8) & 0xff) * f;
                b += (p & 0xff) * f;
            }
        }
        return Pack(a, r, g, b);
    };

    for (std::int32_t r = 0; r < height_; ++r) {
        const std::int32_t y1 = rows.first[static_cast<std::size_t>(r)];
        const int yPhase = rows.phase[static_cast<std::size_t>(r)];
        unsigned char* out = target + static_cast<std::ptrdiff_t>(y + r) * targetStride;
        const bool rowInside = y1 >= 0 && y1 + yTaps <= frameHeight_;
        if (rowInside && tablePhase != yPhase) {
            makeTable(yPhase);
        }
        const unsigned char* firstRow =
            rowInside ? source + static_cast<std::ptrdiff_t>(y1) * sourceStride : nullptr;
        for (std::int32_t k = 0; k < width_; ++k) {
            const std::int32_t x1 = columns.first[static_cast<std::size_t>(k)];
            std::uint32_t sample = 0;
            if (!rowInside || x1 < 0 || x1 + xTaps > frameWidth_) {
                sample = sampleAnywhere(x1, columns.phase[static_cast<std::size_t>(k)], y1, yPhase);
            } else {
                const auto slot = static_cast<std::size_t>(columnSlot[static_cast<std::size_t>(k)]);
                const std::int64_t alpha = 0xff * weightSums[slot];
#if defined(__SSE2__)
                if (pairsFit && x1 + 2 * pairs <= frameWidth_) {
                    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
                    const __m128i zero = _mm_setzero_si128();
                    const TapPair* w = &pairWeights[slot * static_cast<std::size_t>(yTaps) *
                                                    static_cast<std::size_t>(pairs)];
                    __m128i sum = _mm_set1_epi32(0x8000);
                    const unsigned char* row = firstRow + static_cast<std::ptrdiff_t>(x1) * 4;
                    for (int i = 0; i < yTaps; ++i, row += sourceStride) {
                        for (int q = 0; q < pairs; ++q, ++w) {
                            __m128i two = _mm_or_si128(
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 8 * q)),
                                opaque);
                            // b0 b1 g0 g1 r0 r1 a0 a1, each widened to 16 bits
                            two = _mm_unpacklo_epi8(two, _mm_srli_si128(two, 4));
                            sum = _mm_add_epi32(
                                sum, _mm_madd_epi16(_mm_unpacklo_epi8(two, zero),
                                                    _mm_load_si128(reinterpret_cast<const __m128i*>(
                                                        w->lanes))));
                        }
                    }
                    sum = _mm_srai_epi32(sum, 16);
                    sum = _mm_packs_epi32(sum, sum);
                    sample =
                        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
                    Store(out, x + k, Over(sample, Load(out, x + k)));
                    continue;
                }
#endif
                const std::int32_t* w = &weights[slot * taps2d];
                std::int64_t red = 0, green = 0, blue = 0;
                const unsigned char* row = firstRow;
                for (int i = 0; i < yTaps; ++i, row += sourceStride) {
                    for (int j = 0; j < xTaps; ++j, ++w) {
                        const std::uint32_t p = Load(row, x1 + j);
                        red += ((p >> 16) & 0xff) * *w;
                        green += ((p >> 8) & 0xff) * *w;
                        blue += (p & 0xff) * *w;
                    }
                }
                sample = Pack(alpha, red, green, blue);
            }
            Store(out, x + k, Over(sample, Load(out, x + k)));
        }
    }
    cairo_surface_mark_dirty_rectangle(sheet, x, y, width_, height_);
    return true;
}

} // namespace host::render
