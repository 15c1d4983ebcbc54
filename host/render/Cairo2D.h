#pragma once

// Small drawing helpers the scene painter and the op painter share: colours and strokes that
// stay within what Cairo can take, whatever numbers arrive.

#include "sdk/value_types.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace host::render {

inline constexpr double kCoordinateLimit = 1.0e5; // Cairo's fixed-point range is far wider
inline constexpr double kWidthLimit = 1000.0;     // the widest line drawn

struct Rgba {
    double r = 1, g = 1, b = 1, a = 1;
};

// Where on the picture something can put ink, in pixels. Empty when right <= left or
// bottom <= top.
struct PixelExtent {
    double left = 0, top = 0, right = 0, bottom = 0;
};

inline void SetSource(cairo_t* cr, const Rgba& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

inline double Clamp01(double value) {
    return value == value ? std::clamp(value, 0.0, 1.0) : 0.0;
}

inline Rgba Shade(const LinearColor& color, double factor) {
    return {Clamp01(color.R * factor), Clamp01(color.G * factor), Clamp01(color.B * factor), 1};
}

inline bool Finite(double a) {
    return std::isfinite(a);
}

inline double Limit(double value) {
    return std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

// Cuts a segment to the square Cairo is handed (Liang-Barsky); false when nothing is left.
bool ClipToLimit(double& x0, double& y0, double& x1, double& y1);

// Fits a line to what is drawn: the segment cut to the square, the width to kWidthLimit;
// false for a bad width or a segment that lies wholly outside the square.
bool FitLine(double& x0, double& y0, double& x1, double& y1, double& width);

// Strokes one segment with the current source; nothing for a bad width or a segment that
// lies wholly outside the square.
void Stroke2D(cairo_t* cr, double x0, double y0, double x1, double y1, double width);

} // namespace host::render
