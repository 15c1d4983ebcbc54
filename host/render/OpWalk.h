#pragma once

// Walks a canvas's draw list as the canvas keeps its state: the colour and the position set
// last hold for the ops that follow. The op painter paints what the walk hands it; a frame's
// sketch records it.

#include "Cairo2D.h"
#include "host/canvas/Canvas.h"

#include <cmath>
#include <span>
#include <variant>

namespace host::render {

inline constexpr double kDefaultLineWidth = 2.0; // the canvas's line width where none is given

// Hands `drawer` each op that can draw, with the state it is drawn in:
//   drawer.Color(LinearColor)           a colour set, on 0 .. 255
//   drawer.Box(x, y, w, h)              a box of finite place and size
//   drawer.Text(op::DrawString, x, y)   a text at a finite place within kCoordinateLimit
//   drawer.Line(x0, y0, x1, y1, width)  a line as given
template <class Drawer> class OpWalker {
public:
    explicit OpWalker(Drawer& drawer) : drawer_(drawer) {}

    void operator()(const op::SetColor& o) {
        drawer_.Color({static_cast<float>(o.r), static_cast<float>(o.g), static_cast<float>(o.b),
                       static_cast<float>(o.a)});
    }
    void operator()(const op::SetColorLinear& o) { drawer_.Color(o.color); }
    void operator()(const op::SetPosition& o) { MoveTo(o.position.X, o.position.Y); }
    void operator()(const op::SetPositionF& o) { MoveTo(o.position.X, o.position.Y); }
    void operator()(const op::FillBox& o) { Box(o.size.X, o.size.Y); }
    void operator()(const op::FillBoxF& o) { Box(o.size.X, o.size.Y); }
    void operator()(const op::DrawString& o) {
        if (Finite(x_) && Finite(y_) && std::fabs(x_) < kCoordinateLimit &&
            std::fabs(y_) < kCoordinateLimit) {
            drawer_.Text(o, x_, y_);
        }
    }
    void operator()(const op::DrawLine& o) {
        drawer_.Line(o.start.X, o.start.Y, o.end.X, o.end.Y, o.width);
    }
    void operator()(const op::DrawLineF& o) {
        drawer_.Line(o.start.X, o.start.Y, o.end.X, o.end.Y, kDefaultLineWidth);
    }
    void operator()(const op::DrawLineFWithWidth& o) {
        drawer_.Line(o.start.X, o.start.Y, o.end.X, o.end.Y, o.width);
    }
    // Queries draw nothing.
    void operator()(const op::GetSize&) {}
    void operator()(const op::GetStringSize&) {}
    void operator()(const op::Project&) {}
    void operator()(const op::ProjectF&) {}

private:
    void MoveTo(double x, double y) {
        x_ = x;
        y_ = y;
    }
    void Box(double w, double h) {
        if (Finite(x_) && Finite(y_) && Finite(w) && Finite(h)) {
            drawer_.Box(x_, y_, w, h);
        }
    }

    Drawer& drawer_;
    double x_ = 0.0, y_ = 0.0;
};

template <class Drawer> void WalkOps(std::span<const CanvasOp> ops, Drawer& drawer) {
    OpWalker<Drawer> walker(drawer);
    for (const CanvasOp& any : ops) {
        std::visit(walker, any);
    }
}

} // namespace host::render
