#pragma once

#include "controllers/KeyHint.h"
#include "sdk/wrappers.h"

#include <vector>

namespace tactora {

// The legend hints of the current replay frame, rebuilt by the render pass.
extern std::vector<KeyHint> legendHints;

// The row of hint boxes along the top of the screen, then the player focus bar unless the HUD
// is hidden.
void DrawKeyLegend(CanvasWrapper canvas);

// The row alone for the given hints: one box per hint at its slot, a pinned hint at the right
// edge instead; while hidden, only the pinned hints. A caption whose centred position is no
// pixel (the canvas measured it as NaN, infinite or beyond what an int holds) is left out; its
// box is still drawn.
void DrawLegendRow(CanvasWrapper& canvas, const std::vector<KeyHint>& hints, bool hidden);

} // namespace tactora
