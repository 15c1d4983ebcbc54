#include "PlayerBar.h"

namespace tactora {

std::int32_t MeasureLeftBlock(CanvasWrapper& /*canvas*/) { return 5; }

void DrawPlayerBar(CanvasWrapper& /*canvas*/) {}

} // namespace tactora
