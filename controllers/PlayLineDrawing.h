#pragma once

// Drawing the play lines into a frame: every segment cut to the camera's view volume, its ends
// projected to the screen and joined in yellow.

#include "PlayLine.h"
#include "geometry/ViewVolume.h"
#include "sdk/wrappers.h"

#include <vector>

namespace tactora {

inline constexpr float kViewNear = 50.0f;
inline constexpr float kViewFar = 20000.0f;

// The volume seen through the camera's GetLocation, GetRotation and GetFOV on the canvas's
// GetSize, read in that order (the order both passes' host calls are compared in).
ViewVolume BuildViewVolume(const CanvasWrapper& canvas, const CameraWrapper& camera,
                           float nearDistance, float farDistance);

// Draws the segments of the finished lines, then those of the current line. Nothing without a
// camera. One view volume serves the whole frame; a point shared by two drawn segments is
// projected once; runs of segments wholly outside the volume cost no host call.
void DrawPlayLines(const GameWrapper& game, CanvasWrapper& canvas,
                   const std::vector<PlayLine>& finished, const PlayLine& current);

// The per-segment pass: a view volume built, and both ends projected, for every segment. It
// issues the same DrawLine calls as DrawPlayLines, and stays as the reference the fast pass is
// checked and measured against.
void DrawPlayLinesPerSegment(const GameWrapper& game, CanvasWrapper& canvas,
                             const std::vector<PlayLine>& finished, const PlayLine& current);

} // namespace tactora
