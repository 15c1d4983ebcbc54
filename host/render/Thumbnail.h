#pragma once

// A frame shrunk (or grown) into a cell of a contact sheet: the pixels Cairo paints when the frame
// is drawn as a surface pattern scaled onto the cell with CAIRO_FILTER_GOOD, OVER what the cell
// holds, computed directly instead of a tap at a time through Cairo's generic filter.
//
// Cairo turns GOOD into a separable box filter with sub-pixel phases, sampled at positions in
// 16.16 fixed point, and its own arithmetic decides every byte: the filter's weights, their
// products rounded to 16.16, the sums rounded and clipped, samples off the frame transparent and
// blended over the cell. All of it is done here the same way; only the loop is ours: weights made
// once per phase, positions once per column and row, two taps of four channels per
// multiply-add.

#include "Image.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace host::render {

class Thumbnailer {
public:
    // For frames of `frameWidth` x `frameHeight` drawn into cells of `width` x `height`.
    Thumbnailer(std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t width,
                std::int32_t height);

    // Paints `frame` into the cell whose top-left corner is at (x, y) of `sheet`, an RGB24 image
    // surface, as cairo_paint of the scaled frame clipped to the cell would. Paints nothing and
    // returns false where it would not give Cairo's pixels, and the caller then paints with
    // Cairo: a frame of another size or with an alpha channel; a cell the frame's own size; a
    // shrink under 4/3 both ways or an enlargement both ways (Cairo samples bilinearly then); a
    // thumbnail of one pixel (Cairo may take the one pixel under it as a solid colour); numbers
    // Cairo's sampler cannot hold.
    bool Draw(const Image& frame, cairo_surface_t* sheet, std::int32_t x, std::int32_t y) const;

private:
    // One axis of the filter: the box of Cairo's GOOD filter for one scale, one row of weights
    // (16.16, summing to 1) for each sub-pixel phase.
    struct Filter {
        int taps = 0;
        int phaseBits = 0;
        std::vector<std::int32_t> weights; // phase-major, `taps` a phase
    };
    static Filter MakeFilter(double scale);

    std::int32_t frameWidth_, frameHeight_, width_, height_;
    bool usable_ = false;
    Filter x_, y_;
};

} // namespace host::render
