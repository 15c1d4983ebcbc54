#pragma once

// Replays a canvas's draw list onto Cairo, op by op, as the canvas would have drawn it: the
// colour and the position set last hold for the ops that follow.

#include "Font.h"
#include "host/canvas/Canvas.h"

#include <cairo.h>

#include <span>

namespace host::render {

void PaintOps(cairo_t* cr, const Font& font, std::span<const CanvasOp> ops);

} // namespace host::render
