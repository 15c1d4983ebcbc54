#pragma once

// Straight lines written into an image's pixels without Cairo. Cairo spends some microseconds
// on every stroke, however short, which an hour of play lines (over ten thousand segments in
// view) turns into tens of milliseconds a frame; this only visits the pixels a segment covers.
// A pixel is covered by the share of it the stroke's band takes, as Cairo's anti-aliasing
// covers it, except at the ends, which are cut square to the segment's longer axis.

#include "Cairo2D.h"

#include <cairo.h>

#include <optional>
#include <span>

namespace host::render {

// The pixels of a Cairo image surface in one of the formats written here, RGB24 and ARGB32:
// native 32-bit words with premultiplied colour.
struct PixelTarget {
    unsigned char* data = nullptr;
    int width = 0, height = 0, stride = 0;
    bool hasAlpha = false;
    int firstRow = 0, lastRow = -1;       // the rows written: all of them, or a band
    int firstColumn = 0, lastColumn = -1; // the columns written: all of them, or a part
};

// A segment to stroke, from (x0, y0) to (x1, y1).
struct PixelLine {
    double x0, y0, x1, y1, width;
    Rgba color;
};

// Where a stroke of the line can put ink, written here or by Cairo: its band reaches at most
// width / sqrt(2) across the longer axis, and anti-aliasing a pixel more.
PixelExtent InkOf(const PixelLine& line);

// The surface's pixels, or nothing for a surface that is not an RGB24 or ARGB32 image. The
// caller flushes the surface before writing and marks it dirty after.
std::optional<PixelTarget> PixelsOf(cairo_surface_t* surface);

// Strokes the segment into the target's rows, `width` wide, in `color`. A segment of no
// length, a width that is not positive, an end that is not finite and whatever lies off the
// picture draw nothing.
void StrokePixels(const PixelTarget& target, const PixelLine& line);

// Strokes the lines in order. Many lines are shared out by bands of rows among as many
// threads as there are cores: each band is written by one thread, which keeps the order in
// which the lines cover each other.
void StrokePixels(const PixelTarget& target, std::span<const PixelLine> lines);

} // namespace host::render
