#pragma once

// Where the thumbnails of a contact sheet go: a grid of frames scaled down, each with its label
// under it when there is room. Pure arithmetic, so the limits can be checked without drawing.

#include <cstddef>
#include <cstdint>

namespace host::render {

// Cairo draws on surfaces up to 32767 pixels a side; a sheet stays well inside that, and its
// memory (4 bytes a pixel) at 256 MiB.
inline constexpr std::int32_t kSheetMaxSide = 8192;
// The largest picture of a frame tactora-host draws: 8192 x 8192, 256 MiB.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{8192} * 8192;

struct SheetLayout {
    std::int32_t columns = 1;
    std::int32_t rows = 1;
    std::int32_t thumbWidth = 1;
    std::int32_t thumbHeight = 1;
    std::int32_t labelHeight = 0; // 0: thumbnails too small for a label
    std::int32_t gap = 8;
    std::int32_t width = 1; // of the whole sheet
    std::int32_t height = 1;
    // Every stride-th frame added is shown: more frames than the sheet has cells for are
    // thinned evenly rather than left out at the end.
    std::size_t stride = 1;

    // Where the thumbnail of the n-th shown frame goes.
    std::int32_t X(std::size_t shown) const;
    std::int32_t Y(std::size_t shown) const;
};

// The layout for `count` frames of `frameWidth` x `frameHeight` (each at least 1): thumbnails
// of at most 320 x 320, in a near-square grid, the sheet at most kSheetMaxSide a side.
SheetLayout LayOutSheet(std::size_t count, std::int32_t frameWidth, std::int32_t frameHeight);

} // namespace host::render
