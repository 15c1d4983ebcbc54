#pragma once

#include "controllers/KeyHint.h"
#include "sdk/wrappers.h"

#include <cstdint>
#include <vector>

namespace tactora {

// The width that places the team-0 block of the player bar just left of the screen's centre:
// the group-0 boxes with their gaps, plus 5. The running sum is truncated after each entry; an
// entry whose sum would be no int (its caption measured NaN, infinite or vast) adds nothing.
std::int32_t MeasureLeftBlock(CanvasWrapper& canvas);
std::int32_t MeasureLeftBlock(CanvasWrapper& canvas, const std::vector<KeyHint>& entries);

// The player hints as boxes along the bottom of the screen, the team-0 block ending 10 pixels
// left of the centre.
void DrawPlayerBar(CanvasWrapper& canvas);
void DrawPlayerBar(CanvasWrapper& canvas, const std::vector<KeyHint>& entries);

} // namespace tactora
