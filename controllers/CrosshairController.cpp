#include "CrosshairController.h"

#include <cstdint>

namespace tactora {

bool crosshairShown = false;

std::vector<KeyHint> CrosshairController::GetKeyHints() {
    return {crosshairHint};
}

void CrosshairController::ToggleCrosshair(std::vector<std::string> /*words*/) {
    crosshairShown = !crosshairShown;
}

void DrawCrosshair(CanvasWrapper canvas) {
    constexpr std::int32_t kArm = 8;
    constexpr float kWidth = 2.0f;
    canvas.SetColor(255, 255, 255, 255);
    const Vector2 size = canvas.GetSize();
    // Halving keeps the centre within half the int range, so the arms cannot overflow.
    const std::int32_t cx = size.X / 2;
    const std::int32_t cy = size.Y / 2;
    canvas.DrawLine(Vector2{cx, cy - kArm}, Vector2{cx, cy + kArm}, kWidth);
    canvas.DrawLine(Vector2{cx - kArm, cy}, Vector2{cx + kArm, cy}, kWidth);
}

} // namespace tactora
