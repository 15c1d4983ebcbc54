#pragma once

// Replays a canvas's draw list onto Cairo, op by op, as the canvas would have drawn it: the
// colour and the position set last hold for the ops that follow.

#include "Font.h"
#include "PixelLines.h"
#include "host/canvas/Canvas.h"

#include <cairo.h>

#include <optional>
#include <span>

namespace host::render {

// Paints the ops with `cr`. Lines go straight into `pixels` when given: the pixels `cr` draws
// on, at the same place, or the part of them that is to be painted; Cairo draws the rest.
void PaintOps(cairo_t* cr, const Font& font, std::span<const CanvasOp> ops,
              const std::optional<PixelTarget>& pixels);

} // namespace host::render
