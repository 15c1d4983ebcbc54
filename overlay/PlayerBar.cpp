#include "PlayerBar.h"

#include "controllers/CameraFocusController.h"
#include "controllers/Truncate.h"

#include <cstddef>

namespace tactora {

namespace {

constexpr float kPadding = 5.0f;     // between a caption and its box's edge
constexpr float kGap = 20.0f;        // between neighbouring boxes
constexpr float kFromBottom = 30.0f; // caption top above the canvas's bottom edge
constexpr float kBoxAlpha = 0.8f * 255.0f;
constexpr std::int32_t kLeftBlockExtra = 5;

} // namespace

std::int32_t MeasureLeftBlock(CanvasWrapper& canvas) {
    return MeasureLeftBlock(canvas, playerHints);
}

std::int32_t MeasureLeftBlock(CanvasWrapper& canvas, const std::vector<KeyHint>& entries) {
    if (entries.empty()) {
        return kLeftBlockExtra;
    }
    std::int32_t left = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Vector2F size = canvas.GetStringSize(Caption(entries[i]), 1.0f, 1.0f);
        if (entries[i].group != 0) {
            continue;
        }
        const float box = size.X + 2.0f * kPadding;
        const float sum =
            i == 0 ? static_cast<float>(left) + box : box + kGap + static_cast<float>(left);
        // A float below 2^31 truncates to at most 2^31 − 128, so the + 5 below cannot overflow.
        left = TruncateToInt32(sum).value_or(left);
    }
    return left + kLeftBlockExtra;
}

void DrawPlayerBar(CanvasWrapper& canvas) {
    DrawPlayerBar(canvas, playerHints);
}

void DrawPlayerBar(CanvasWrapper& canvas, const std::vector<KeyHint>& entries) {
    const std::int32_t left = MeasureLeftBlock(canvas, entries);
    const Vector2 size = canvas.GetSize();
    float x = static_cast<float>(size.X / 2) - static_cast<float>(left);
    // In floats: an int subtraction could overflow for a canvas reporting a vast negative height.
    const float top = static_cast<float>(size.Y) - kFromBottom;

    for (const KeyHint& entry : entries) {
        const std::string caption = Caption(entry);
        const Vector2F text = canvas.GetStringSize(caption, 1.0f, 1.0f);

        canvas.SetColor(LinearColor{entry.color.R * 255.0f, entry.color.G * 255.0f,
                                    entry.color.B * 255.0f, kBoxAlpha});
        canvas.SetPosition(Vector2F{x - kPadding, top - kPadding});
        canvas.FillBox(Vector2F{text.X + 2.0f * kPadding, text.Y + 2.0f * kPadding});

        canvas.SetPosition(Vector2F{x, top});
        canvas.SetColor(255, 255, 255, 255);
        canvas.DrawString(caption, 1.0f, 1.0f);

        x += text.X + 2.0f * kPadding + kGap;
    }
}

} // namespace tactora
