#include "KeyLegend.h"

namespace tactora {

std::vector<KeyHint> legendHints;

void DrawKeyLegend(CanvasWrapper /*canvas*/) {}

} // namespace tactora
