#pragma once

#include "ControllerBase.h"

#include <string>
#include <vector>

namespace tactora {

extern bool crosshairShown;

// A small white cross at the centre of the screen, where the camera aims.
class CrosshairController final : public ControllerBase {
public:
    using ControllerBase::ControllerBase;

    std::vector<KeyHint> GetKeyHints() override;

    void ToggleCrosshair(std::vector<std::string> words); // show_crosshair
};

// The crosshair step of the render pass.
void DrawCrosshair(CanvasWrapper canvas);

} // namespace tactora
