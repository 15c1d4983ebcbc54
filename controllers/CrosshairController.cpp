#include "CrosshairController.h"

namespace tactora {

bool crosshairShown = false;

std::vector<KeyHint> CrosshairController::GetKeyHints() { return {crosshairHint}; }

void CrosshairController::ToggleCrosshair(std::vector<std::string> /*words*/) {
    crosshairShown = !crosshairShown;
}

void DrawCrosshair(CanvasWrapper /*canvas*/) {}

} // namespace tactora
