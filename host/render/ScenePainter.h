#pragma once

// The simulated scene as the camera sees it: the field and its markings, the walls' upper
// edges, both goals in their team colours, the cars as boxes and the ball, the farthest first.

#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <cairo.h>

namespace host::render {

// Paints the scene over what `cr` holds, for a canvas of `size` pixels.
void PaintScene(cairo_t* cr, const World& world, const CameraPose& pose, Vector2 size);

} // namespace host::render
