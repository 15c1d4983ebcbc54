#include "OpPainter.h"

#include "Cairo2D.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace host::render {

namespace {

constexpr double kLineWidth = 2.0; // the canvas's default line width

// Replays a canvas's ops: the canvas keeps the colour and the position set last.
class OpPainter {
public:
    OpPainter(cairo_t* cr, const Font& font) : cr_(cr), font_(font) {}

    void operator()(const op::SetColor& o) {
        Flush();
        color_ = {o.r / 255.0, o.g / 255.0, o.b / 255.0, o.a / 255.0};
    }
    void operator()(const op::SetColorLinear& o) {
        Flush();
        color_ = {Clamp01(o.color.R / 255.0), Clamp01(o.color.G / 255.0),
                  Clamp01(o.color.B / 255.0), Clamp01(o.color.A / 255.0)};
    }
    void operator()(const op::SetPosition& o) { MoveTo(o.position.X, o.position.Y); }
    void operator()(const op::SetPositionF& o) { MoveTo(o.position.X, o.position.Y); }
    void operator()(const op::FillBox& o) { Fill(o.size.X, o.size.Y); }
    void operator()(const op::FillBoxF& o) { Fill(o.size.X, o.size.Y); }
    void operator()(const op::DrawString& o) {
        Flush();
        if (Finite(x_) && Finite(y_) && std::fabs(x_) < kCoordinateLimit &&
            std::fabs(y_) < kCoordinateLimit) {
            SetSource(cr_, color_);
            font_.Draw(cr_, o.text, x_, y_, o.xScale, o.yScale);
        }
    }
    void operator()(const op::DrawLine& o) {
        Line(o.start.X, o.start.Y, o.end.X, o.end.Y, o.width);
    }
    void operator()(const op::DrawLineF& o) {
        Line(o.start.X, o.start.Y, o.end.X, o.end.Y, kLineWidth);
    }
    void operator()(const op::DrawLineFW& o) {
        Line(o.start.X, o.start.Y, o.end.X, o.end.Y, o.width);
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
    void Fill(double w, double h) {
        Flush();
        if (!Finite(x_) || !Finite(y_) || !Finite(w) || !Finite(h)) {
            return;
        }
        const double x0 = Limit(x_), y0 = Limit(y_);
        cairo_rectangle(cr_, x0, y0, Limit(x_ + w) - x0, Limit(y_ + h) - y0);
        SetSource(cr_, color_);
        cairo_fill(cr_);
    }
    // Lines in an opaque colour are gathered into one path, stroked when anything else is
    // drawn: a play line of thousands of segments costs one stroke, not thousands. The union of
    // opaque segments looks as they do one by one; a see-through colour keeps them apart, as
    // their overlaps must show.
    void Line(double x0, double y0, double x1, double y1, double width) {
        if (!Finite(width) || width <= 0.0 || !ClipToLimit(x0, y0, x1, y1)) {
            return;
        }
        width = std::min(width, 1000.0);
        if (color_.a < 1.0) {
            Flush();
            SetSource(cr_, color_);
            Stroke2D(cr_, x0, y0, x1, y1, width);
            return;
        }
        if (gathering_ && width != gatheredWidth_) {
            Flush();
        }
        if (!gathering_) {
            gathering_ = true;
            gatheredWidth_ = width;
            joined_ = false;
        }
        if (!joined_ || x0 != endX_ || y0 != endY_) {
            cairo_move_to(cr_, x0, y0);
        }
        cairo_line_to(cr_, x1, y1);
        endX_ = x1;
        endY_ = y1;
        joined_ = true;
    }

public:
    void Flush() {
        if (!gathering_) {
            return;
        }
        gathering_ = false;
        SetSource(cr_, color_);
        cairo_set_line_width(cr_, gatheredWidth_);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_BEVEL);
        cairo_stroke(cr_);
    }

private:
    cairo_t* cr_;
    const Font& font_;
    Rgba color_;
    double x_ = 0.0, y_ = 0.0;
    bool gathering_ = false; // a path of lines waits to be stroked
    bool joined_ = false;    // the next line may continue the path from its end
    double gatheredWidth_ = 0.0;
    double endX_ = 0.0, endY_ = 0.0;
};

} // namespace

void PaintOps(cairo_t* cr, const Font& font, std::span<const CanvasOp> ops) {
    OpPainter painter(cr, font);
    for (const CanvasOp& any : ops) {
        std::visit(painter, any);
    }
    painter.Flush();
}

} // namespace host::render
