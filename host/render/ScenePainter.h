#pragma once

// The simulated scene as the camera sees it: the field and its markings, the walls' upper
// edges, both goals in their team colours, the cars as boxes and the ball, the farthest first.

#include "Cairo2D.h"
#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <cairo.h>

#include <vector>

namespace host::render {

// A body of the scene, a car or the ball, by what decides its pixels.
struct SceneBody {
    bool ball = false;
    Vector location;
    float heading = 0.0f; // a car's
    LinearColor color;    // a car's team colour
    friend bool operator==(const SceneBody&, const SceneBody&) = default;
};

// The cars and the ball in the order the scene paints them, the farthest first.
std::vector<SceneBody> SceneBodies(const World& world, const CameraPose& pose, Vector2 size);
// Where a body's pixels can lie: nowhere for a body not drawn, the whole plane for one the near
// plane cuts.
PixelExtent ExtentOf(const SceneBody& body, const CameraPose& pose, Vector2 size);
// The colours of the two teams' goals.
LinearColor GoalColor(const World& world, int team);

// Paints the scene over what `cr` holds, for a canvas of `size` pixels.
void PaintScene(cairo_t* cr, const World& world, const CameraPose& pose, Vector2 size);

} // namespace host::render
