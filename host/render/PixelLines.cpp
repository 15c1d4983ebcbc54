#include "PixelLines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace host::render {

namespace {

// The index of the pixel that holds `position`, kept within 0 .. count - 1 however far off
// the position lies. (Truncating a position moved past zero floors it, without a call.)
int PixelIndex(double position, int count) {
    const double within = std::min(std::max(position, -1.0), static_cast<double>(count));
    return std::clamp(static_cast<int>(within + 1.0) - 1, 0, count - 1);
}

// How much of [from, to] lies within the pixel [at, at + 1].
double Overlap(double at, double from, double to) {
    return std::min(at + 1.0, to) - std::max(at, from);
}

// Blends a premultiplied colour into pixels, `cover` out of 256 of each.
class Blender {
public:
    explicit Blender(const Rgba& color) {
        const double alpha = Clamp01(color.a);
        const auto channel = [alpha](double value, int shift) {
            return static_cast<std::uint32_t>(Clamp01(value) * alpha * 255.0 + 0.5) << shift;
        };
        source_ =
            channel(1.0, 24) | channel(color.r, 16) | channel(color.g, 8) | channel(color.b, 0);
        alpha_ = source_ >> 24; // no channel of the source passes it
    }

    // source * cover + pixel * (1 - alpha * cover), two channels to a multiply. The alpha's
    // share rounds up, which keeps each channel's sum within its 16 bits: the source's channel
    // is at most alpha, so the sum is at most 255 * 256 + 127.
    void Blend(unsigned char* pixel, std::uint32_t cover) const {
        std::uint32_t word;
        std::memcpy(&word, pixel, sizeof word);
        const std::uint32_t keep = 256 - (alpha_ * cover + 127) / 255;
        const std::uint32_t redBlue =
            ((source_ & 0xFF00FF) * cover + (word & 0xFF00FF) * keep) >> 8 & 0xFF00FF;
        const std::uint32_t alphaGreen =
            ((source_ >> 8 & 0xFF00FF) * cover + (word >> 8 & 0xFF00FF) * keep) & 0xFF00FF00;
        word = alphaGreen | redBlue;
        std::memcpy(pixel, &word, sizeof word);
    }

private:
    std::uint32_t source_ = 0;
    std::uint32_t alpha_ = 0;
};

} // namespace

std::optional<PixelTarget> PixelsOf(cairo_surface_t* surface) {
    if (surface == nullptr || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        return std::nullopt;
    }
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
        return std::nullopt;
    }
    PixelTarget target{cairo_image_surface_get_data(surface),
                       cairo_image_surface_get_width(surface),
                       cairo_image_surface_get_height(surface),
                       cairo_image_surface_get_stride(surface), format == CAIRO_FORMAT_ARGB32};
    if (target.data == nullptr || target.width <= 0 || target.height <= 0) {
        return std::nullopt;
    }
    return target;
}

// The segment is swept along its longer axis (the major one) a pixel at a time. In each step
// the stroke is a band across the other axis, centred on the segment and as thick as the
// stroke measures along that axis; a pixel's cover is the length of the band within it, times
// the share of the step the segment spans. The ends are thus cut square to the major axis
// rather than to the segment, so that a polyline's segments meet without gap or overlap.
void StrokePixels(const PixelTarget& target, double x0, double y0, double x1, double y1,
                  double width, const Rgba& color) {
    const bool steep = std::fabs(y1 - y0) > std::fabs(x1 - x0);
    // Major and minor coordinates, the major one rising.
    double a0 = steep ? y0 : x0, b0 = steep ? x0 : y0;
    double a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
    if (a1 < a0) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    const double span = a1 - a0;
    if (!(span > 0.0) || !(width > 0.0) || !std::isfinite(span + b1 - b0)) {
        return;
    }
    const double slope = (b1 - b0) / span;
    const double half = width * std::sqrt(1.0 + slope * slope) / 2.0; // of the band
    const int majorCount = steep ? target.height : target.width;
    const int minorCount = steep ? target.width : target.height;
    const std::ptrdiff_t majorStep = steep ? target.stride : 4;
    const std::ptrdiff_t minorStep = steep ? 4 : target.stride;

    const Blender blender(color);
    const int first = PixelIndex(a0, majorCount);
    const int last = PixelIndex(a1, majorCount);
    for (int major = first; major <= last; ++major) {
        const double from = std::max(static_cast<double>(major), a0);
        const double to = std::min(major + 1.0, a1);
        const double share = to - from;
        if (share <= 0.0) {
            continue; // the segment lies beyond this edge of the picture
        }
        const double centre = b0 + ((from + to) / 2.0 - a0) * slope;
        const double top = centre - half, bottom = centre + half;
        const int firstMinor = PixelIndex(top, minorCount);
        const int lastMinor = PixelIndex(bottom, minorCount);
        unsigned char* pixel = target.data + major * majorStep + firstMinor * minorStep;
        for (int minor = firstMinor; minor <= lastMinor; ++minor, pixel += minorStep) {
            const double cover = share * Overlap(minor, top, bottom);
            if (cover > 0.0) {
                blender.Blend(pixel, static_cast<std::uint32_t>(cover * 256.0 + 0.5));
            }
        }
    }
}

} // namespace host::render
