#include "PixelLines.h"

#include "StopSignalsBlocked.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace host::render {

namespace {

// Lines enough to share out among threads by bands of rows.
constexpr std::size_t kLinesForBands = 1024;
constexpr unsigned kMostBands = 8;

// The index of the pixel that holds `position`, kept within first .. last (first >= 0) however
// far off the position lies. (Truncating a position that is not negative floors it.)
int PixelIndex(double position, int first, int last) {
    const double within = std::min(std::max(position, first - 1.0), last + 1.0);
    return std::clamp(static_cast<int>(within + 1.0) - 1, first, last);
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

// Where to cut the target's rows into bands of about equal work, a line's work being about its
// pixels, spread evenly over the rows it crosses: the first row of each band, then one past
// the last row.
std::vector<int> BandEdges(const PixelTarget& target, std::span<const PixelLine> lines, int bands) {
    const int rows = target.lastRow - target.firstRow + 1;
    std::vector<int> edges{target.firstRow};
    if (bands > 1 && rows > 0) {
        std::vector<double> change(static_cast<std::size_t>(rows) + 1, 0.0); // of work per row
        for (const PixelLine& line : lines) {
            const double reach = line.width / 2.0 + 1.0;
            const double top = std::min(line.y0, line.y1) - reach;
            const double bottom = std::max(line.y0, line.y1) + reach;
            const double pixels =
                (std::max(std::fabs(line.x1 - line.x0), std::fabs(line.y1 - line.y0)) + 1.0) *
                (line.width + 2.0);
            if (!std::isfinite(top + bottom + pixels)) {
                continue;
            }
            const int first = PixelIndex(top, target.firstRow, target.lastRow) - target.firstRow;
            const int last = PixelIndex(bottom, target.firstRow, target.lastRow) - target.firstRow;
            const double perRow = pixels / (last - first + 1);
            change[first] += perRow;
            change[last + 1] -= perRow;
        }
        std::vector<double> before(static_cast<std::size_t>(rows) + 1, 0.0); // work above a row
        double rate = 0.0;
        for (int row = 0; row < rows; ++row) {
            rate += change[row];
            before[row + 1] = before[row] + rate;
        }
        int row = 0;
        for (int band = 1; band < bands; ++band) {
            const double share = before[rows] * band / bands;
            while (row < rows && before[row] < share) {
                ++row;
            }
            edges.push_back(target.firstRow + row);
        }
    }
    edges.push_back(target.lastRow + 1);
    return edges;
}

} // namespace

PixelExtent InkOf(const PixelLine& line) {
    const double reach = line.width * 0.75 + 2.0;
    return {std::min(line.x0, line.x1) - reach, std::min(line.y0, line.y1) - reach,
            std::max(line.x0, line.x1) + reach, std::max(line.y0, line.y1) + reach};
}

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
    target.lastRow = target.height - 1;
    target.lastColumn = target.width - 1;
    return target;
}

// The segment is swept along its longer axis (the major one) a pixel at a time. In each step
// the stroke is a band across the other axis, centred on the segment and as thick as the
// stroke measures along that axis; a pixel's cover is the length of the band within it, times
// the share of the step the segment spans. The ends are thus cut square to the major axis
// rather than to the segment, so that a polyline's segments meet without gap or overlap.
void StrokePixels(const PixelTarget& target, const PixelLine& line) {
    const bool steep = std::fabs(line.y1 - line.y0) > std::fabs(line.x1 - line.x0);
    // Major and minor coordinates, the major one rising.
    double a0 = steep ? line.y0 : line.x0, b0 = steep ? line.x0 : line.y0;
    double a1 = steep ? line.y1 : line.x1, b1 = steep ? line.x1 : line.y1;
    if (a1 < a0) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    const double span = a1 - a0;
    if (!(span > 0.0) || !(line.width > 0.0) || !std::isfinite(span + b1 - b0)) {
        return;
    }
    const double slope = (b1 - b0) / span;
    const double half = line.width * std::sqrt(1.0 + slope * slope) / 2.0; // of the band
    const int firstMajor = steep ? target.firstRow : target.firstColumn;
    const int lastMajor = steep ? target.lastRow : target.lastColumn;
    const int firstMinor = steep ? target.firstColumn : target.firstRow;
    const int lastMinor = steep ? target.lastColumn : target.lastRow;
    if (a1 < firstMajor || a0 > lastMajor + 1 || std::max(b0, b1) + half < firstMinor ||
        std::min(b0, b1) - half > lastMinor + 1) {
        return; // wholly off the picture, or off the part of it written
    }
    const std::ptrdiff_t majorStep = steep ? target.stride : 4;
    const std::ptrdiff_t minorStep = steep ? 4 : target.stride;

    const Blender blender(line.color);
    const int last = PixelIndex(a1, firstMajor, lastMajor);
    for (int major = PixelIndex(a0, firstMajor, lastMajor); major <= last; ++major) {
        const double from = std::max(static_cast<double>(major), a0);
        const double to = std::min(major + 1.0, a1);
        const double share = to - from;
        if (share <= 0.0) {
            continue; // the segment ends beyond this edge of the picture
        }
        const double centre = b0 + ((from + to) / 2.0 - a0) * slope;
        const double top = centre - half, bottom = centre + half;
        const int lastCovered = PixelIndex(bottom, firstMinor, lastMinor);
        int minor = PixelIndex(top, firstMinor, lastMinor);
        unsigned char* pixel = target.data + major * majorStep + minor * minorStep;
        for (; minor <= lastCovered; ++minor, pixel += minorStep) {
            const double cover = share * Overlap(minor, top, bottom);
            if (cover > 0.0) {
                blender.Blend(pixel, static_cast<std::uint32_t>(cover * 256.0 + 0.5));
            }
        }
    }
}

void StrokePixels(const PixelTarget& target, std::span<const PixelLine> lines) {
    const unsigned cores = std::thread::hardware_concurrency();
    const int bands =
        lines.size() < kLinesForBands ? 1 : static_cast<int>(std::clamp(cores, 1u, kMostBands));
    const std::vector<int> edges = BandEdges(target, lines, bands);
    const auto strokeBand = [&target, &edges, lines](int band) {
        PixelTarget part = target;
        part.firstRow = edges[band];
        part.lastRow = edges[band + 1] - 1;
        if (part.firstRow > part.lastRow) {
            return;
        }
        for (const PixelLine& line : lines) {
            StrokePixels(part, line);
        }
    };
    std::vector<std::jthread> helpers;
    std::vector<int> left; // bands no thread could be had for: this one does them
    {
        const StopSignalsBlocked blocked; // the helpers start with them blocked
        for (int band = 1; band < bands; ++band) {
            try {
                helpers.emplace_back(strokeBand, band);
            } catch (const std::system_error&) {
                left.push_back(band);
            }
        }
    }
    for (const int band : left) {
        strokeBand(band);
    }
    strokeBand(0);
}

} // namespace host::render
