/*
 * Draws the finished play lines, then the current one, clipping each segment to the camera's view
 * volume before projecting its ends. The geometry fuzzer requires DrawPlayLines to issue exactly
 * the same DrawLine calls, so a change to the order or arithmetic here must be matched there.
 */
#include "PlayLineDrawing.h"

#include "geometry/Clip.h"
#include "geometry/ViewVolume.h"

#include <optional>

namespace tactora {

void DrawPlayLinesPerSegment(const GameWrapper& game, CanvasWrapper& canvas,
                             const std::vector<PlayLine>& finished, const PlayLine& current) {
    const CameraWrapper camera = game.GetCamera();
    if (camera.IsNull()) {
        return;
    }
    canvas.SetColor(255, 255, 0, 255);
    auto draw = [&](const PlayLine& line) {
        // Adding to k avoids size() - 1, which would wrap around on an empty line; three points
        // give two segments, one point none.
        for (std::size_t k = 0; k + 1 < line.size(); ++k) {
            const ViewVolume volume = BuildViewVolume(canvas, camera, kViewNear, kViewFar);
            const std::optional<Segment> shown = ClipSegment({line[k], line[k + 1]}, volume);
            // A later segment of the same line may still enter the volume, so only this one is
            // skipped.
            if (!shown) {
                continue;
            }
            const Vector2F start = canvas.ProjectF(shown->start);
            const Vector2F end = canvas.ProjectF(shown->end);
            canvas.DrawLine(start, end);
        }
    };
    for (const PlayLine& line : finished) {
        draw(line);
    }
    draw(current);
}

} // namespace tactora
