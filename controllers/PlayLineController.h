#pragma once

#include "ControllerBase.h"
#include "PlayLineDrawing.h"

#include <string>
#include <vector>

namespace tactora {

extern bool drawingLine;
extern PlayLine currentLine;
extern std::vector<PlayLine> finishedLines;

// Lines traced in the world by the camera's aim while a replay plays.
class PlayLineController final : public ControllerBase {
public:
    using ControllerBase::ControllerBase;

    std::vector<KeyHint> GetKeyHints() override;

    void ToggleDrawing(std::vector<std::string> words); // draw_line
    void ClearLines(std::vector<std::string> words);    // clear_line

    // Render steps: add this frame's aim point (the canvas is not used), then draw every line.
    void ExtendLine(CanvasWrapper canvas);
    void DrawLines(CanvasWrapper& canvas);
};

} // namespace tactora
