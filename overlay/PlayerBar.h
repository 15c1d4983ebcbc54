#pragma once

#include "sdk/wrappers.h"

#include <cstdint>

namespace tactora {

// The width that places the team-0 block of the player bar just left of the screen's centre.
std::int32_t MeasureLeftBlock(CanvasWrapper& canvas);

// The player hints as boxes along the bottom of the screen.
void DrawPlayerBar(CanvasWrapper& canvas);

} // namespace tactora
