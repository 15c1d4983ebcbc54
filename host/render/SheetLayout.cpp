/*
 * Computes the grid of a contact sheet in whole pixels. LayOutSheet settles the stride first, then
 * columns and rows, then the thumbnail size that fits a cell, and last the sheet's size; each step
 * needs the one before. X and Y then place a thumbnail from those results, filling row by row.
 */
#include "SheetLayout.h"

#include <algorithm>
#include <cmath>

namespace host::render {

namespace {
constexpr std::int32_t kThumbMax = 320;
constexpr std::int32_t kLabel = 18;
constexpr std::int32_t kLabelMinWidth = 120;
} // namespace

// `shown` counts only the frames that are shown, from 0, not all those added.
std::int32_t SheetLayout::X(std::size_t shown) const {
    const auto column = static_cast<std::int32_t>(shown % static_cast<std::size_t>(columns));
    return gap + column * (thumbWidth + gap);
}

std::int32_t SheetLayout::Y(std::size_t shown) const {
    const auto row = static_cast<std::int32_t>(shown / static_cast<std::size_t>(columns));
    return gap + row * (thumbHeight + labelHeight + gap);
}

SheetLayout LayOutSheet(std::size_t count, std::int32_t frameWidth, std::int32_t frameHeight) {
    SheetLayout layout;
    const std::int32_t g = layout.gap;
    const double width = std::max(1, frameWidth);
    const double height = std::max(1, frameHeight);

    // A cell needs a pixel of picture and a gap: that many fit on a side.
    const std::size_t perSide = static_cast<std::size_t>((kSheetMaxSide - g) / (1 + g));
    // (8192 - 8) / 9 gives 909 a side, so 826281 cells; one frame more makes the stride 2.
    const std::size_t cells = perSide * perSide;
    const std::size_t frames = std::max<std::size_t>(count, 1);
    layout.stride = (frames + cells - 1) / cells;
    const std::size_t shown = (frames + layout.stride - 1) / layout.stride;

    // Ten shown frames give ceil(3.16) = 4 columns and 3 rows.
    layout.columns = std::max<std::int32_t>(
        1, static_cast<std::int32_t>(std::ceil(std::sqrt(static_cast<double>(shown)))));
    layout.rows = static_cast<std::int32_t>((shown + static_cast<std::size_t>(layout.columns) - 1) /
                                            static_cast<std::size_t>(layout.columns));

    // The largest thumbnail that fits its cell, first with a label, then without one.
    const std::int32_t cellWidth = (kSheetMaxSide - g) / layout.columns - g;
    const std::int32_t cellHeight = (kSheetMaxSide - g) / layout.rows - g;
    // One scale for both sides keeps the proportions: 1280 x 640 in a 320 box becomes 320 x 160.
    // Small frames are enlarged.
    auto fit = [&](std::int32_t label) {
        const double boxWidth = std::min(kThumbMax, cellWidth);
        const double boxHeight = std::min(kThumbMax, cellHeight - label);
        const double scale = std::min(boxWidth / width, boxHeight / height);
        layout.thumbWidth = std::max(1, static_cast<std::int32_t>(width * scale));
        layout.thumbHeight = std::max(1, static_cast<std::int32_t>(height * scale));
        layout.labelHeight = label;
    };
    fit(cellHeight - kLabel >= 1 ? kLabel : 0);
    // A narrow thumbnail gives up its label, and fitting again lets the picture use that height.
    if (layout.thumbWidth < kLabelMinWidth) {
        fit(0);
    }

    layout.width = g + layout.columns * (layout.thumbWidth + g);
    layout.height = g + layout.rows * (layout.thumbHeight + layout.labelHeight + g);
    return layout;
}

} // namespace host::render
