/*
 * Records where the camera's aim meets the field box while drawing is on, and passes the lines to
 * DrawPlayLines. ExtendLine appends to currentLine each time it runs, and the toggle that stops
 * drawing files that line under finishedLines.
 */
#include "PlayLineController.h"

#include "geometry/Aim.h"

namespace tactora {

bool drawingLine = false;
PlayLine currentLine;
std::vector<PlayLine> finishedLines;

std::vector<KeyHint> PlayLineController::GetKeyHints() {
    return {drawHint, clearHint};
}

void PlayLineController::ToggleDrawing(std::vector<std::string> /*words*/) {
    if (drawingLine) {
        // Copied rather than moved, so currentLine keeps its capacity for the next line. A line of
        // no points or one is filed too, but draws nothing.
        finishedLines.push_back(currentLine);
        currentLine.clear();
        drawingLine = false;
    } else {
        drawingLine = true;
    }
}

void PlayLineController::ClearLines(std::vector<std::string> /*words*/) {
    // A line still being drawn keeps its points.
    finishedLines.clear();
}

void PlayLineController::ExtendLine(CanvasWrapper /*canvas*/) {
    const GameWrapper game = Game();
    const CameraWrapper camera = game.GetCamera();
    const ReplayServerWrapper replay = game.GetGameEventAsReplay();
    if (replay.IsNull() || camera.IsNull() || !drawingLine) {
        return;
    }
    const Vector eye = camera.GetLocation();
    const Vector aim = AimDirection(camera.GetRotation());
    Vector point;
    try {
        point = IntersectRayBox(eye, aim, kFieldBoxMin, kFieldBoxMax);
    } catch (const RayMissesBox&) {
        return; // no point this frame; the next one that hits joins the last
    }
    currentLine.push_back(point);
}

void PlayLineController::DrawLines(CanvasWrapper& canvas) {
    DrawPlayLines(Game(), canvas, finishedLines, currentLine);
}

} // namespace tactora
