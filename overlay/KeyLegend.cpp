/*
 * Draws one frame's key hints as a row of captioned boxes. DrawKeyLegend hands legendHints and the
 * shared hudHidden flag to DrawLegendRow, which fills and captions the boxes through the canvas's
 * current colour and position. The player bar follows only while hudHidden is false.
 */
#include "KeyLegend.h"

#include "PlayerBar.h"
#include "controllers/HideHudController.h"
#include "controllers/Truncate.h"

#include <cstdint>
#include <limits>

namespace tactora {

std::vector<KeyHint> legendHints;

namespace {

constexpr Vector2 kBoxSize{110, 40};
constexpr std::int32_t kGap = 20;
constexpr std::int32_t kLeft = 20;
constexpr std::int32_t kTop = 25;
constexpr std::int32_t kPinnedFromRight = 150;

// width − 150, held at the most negative int for a canvas that reports a width that far down.
std::int32_t PinnedLeft(std::int32_t width) {
    constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
    // The limit is tested before subtracting, since signed overflow is undefined.
    return width < kLowest + kPinnedFromRight ? kLowest : width - kPinnedFromRight;
}

} // namespace

void DrawLegendRow(CanvasWrapper& canvas, const std::vector<KeyHint>& hints, bool hidden) {
    std::int32_t slot = 0;
    for (const KeyHint& hint : hints) {
        // The slot advances before the skip below, so hidden and pinned hints still use one up and
        // the others keep their places: slots 0, 1 and 2 start at x = 20, 150 and 280.
        std::int32_t x = kLeft + slot * (kBoxSize.X + kGap);
        ++slot;
        if (hidden && !hint.flag) {
            continue;
        }
        if (hint.flag) {
            x = PinnedLeft(canvas.GetSize().X);
        }

        canvas.SetColor(0, 0, 0, 160);
        canvas.SetPosition(Vector2{x, kTop});
        canvas.FillBox(kBoxSize);

        canvas.SetColor(255, 255, 255, 255);
        const std::string caption = Caption(hint);
        const Vector2F size = canvas.GetStringSize(caption, 1.0f, 1.0f);
        // A caption measuring 50 by 20 in the box at x = 20 goes to (50, 35).
        const auto tx = TruncateToInt32((static_cast<float>(kBoxSize.X) - size.X) * 0.5f +
                                        static_cast<float>(x));
        const auto ty = TruncateToInt32((static_cast<float>(kBoxSize.Y) - size.Y) * 0.5f +
                                        static_cast<float>(kTop));
        if (!tx || !ty) {
            continue;
        }
        canvas.SetPosition(Vector2{*tx, *ty});
        canvas.DrawString(caption, 1.0f, 1.0f);
    }
}

void DrawKeyLegend(CanvasWrapper canvas) {
    DrawLegendRow(canvas, legendHints, hudHidden);
    if (!hudHidden) {
        DrawPlayerBar(canvas);
    }
}

} // namespace tactora
