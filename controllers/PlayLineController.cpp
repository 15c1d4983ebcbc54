#include "PlayLineController.h"

namespace tactora {

bool drawingLine = false;
PlayLine currentLine;
std::vector<PlayLine> finishedLines;

std::vector<KeyHint> PlayLineController::GetKeyHints() { return {drawHint, clearHint}; }

void PlayLineController::ToggleDrawing(std::vector<std::string> /*words*/) {
    if (drawingLine) {
        finishedLines.push_back(currentLine);
        currentLine.clear();
        drawingLine = false;
    } else {
        drawingLine = true;
    }
}

void PlayLineController::ClearLines(std::vector<std::string> /*words*/) { finishedLines.clear(); }

void PlayLineController::ExtendLine(CanvasWrapper /*canvas*/) {}

void PlayLineController::DrawLines(CanvasWrapper& /*canvas*/) {}

} // namespace tactora
