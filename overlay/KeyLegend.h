#pragma once

#include "controllers/KeyHint.h"
#include "sdk/wrappers.h"

#include <vector>

namespace tactora {

// The legend hints of the current replay frame, rebuilt by the render pass.
extern std::vector<KeyHint> legendHints;

// The row of hint boxes along the top of the screen, then the player focus bar.
void DrawKeyLegend(CanvasWrapper canvas);

} // namespace tactora
