#include "OpPainter.h"

#include "Cairo2D.h"
#include "PixelLines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

namespace host::render {

namespace {

// Replays a canvas's ops: the canvas keeps the colour and the position set last. Lines go
// straight into the pixels where the caller gives them, Cairo draws the rest. Lines are
// gathered until Cairo is to draw again, then written together.
class OpPainter {
public:
    OpPainter(cairo_t* cr, const Font& font, const std::optional<PixelTarget>& pixels)
        : cr_(cr), font_(font), pixels_(pixels) {}
    ~OpPainter() { UseCairo(); }
    OpPainter(const OpPainter&) = delete;
    OpPainter& operator=(const OpPainter&) = delete;

    void operator()(const op::SetColor& o) {
        color_ = {o.r / 255.0, o.g / 255.0, o.b / 255.0, o.a / 255.0};
    }
    void operator()(const op::SetColorLinear& o) {
        color_ = {Clamp01(o.color.R / 255.0), Clamp01(o.color.G / 255.0),
                  Clamp01(o.color.B / 255.0), Clamp01(o.color.A / 255.0)};
    }
    void operator()(const op::SetPosition& o) { MoveTo(o.position.X, o.position.Y); }
    void operator()(const op::SetPositionF& o) { MoveTo(o.position.X, o.position.Y); }
    void operator()(const op::FillBox& o) { Fill(o.size.X, o.size.Y); }
    void operator()(const op::FillBoxF& o) { Fill(o.size.X, o.size.Y); }
    void operator()(const op::DrawString& o) {
        if (Finite(x_) && Finite(y_) && std::fabs(x_) < kCoordinateLimit &&
            std::fabs(y_) < kCoordinateLimit) {
            UseCairo();
            SetSource(cr_, color_);
            font_.Draw(cr_, o.text, x_, y_, o.xScale, o.yScale);
        }
    }
    void operator()(const op::DrawLine& o) {
        Line(o.start.X, o.start.Y, o.end.X, o.end.Y, o.width);
    }
    void operator()(const op::DrawLineF& o) {
        Line(o.start.X, o.start.Y, o.end.X, o.end.Y, kDefaultLineWidth);
    }
    void operator()(const op::DrawLineFWithWidth& o) {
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
        if (!Finite(x_) || !Finite(y_) || !Finite(w) || !Finite(h)) {
            return;
        }
        UseCairo();
        const double x0 = Limit(x_), y0 = Limit(y_);
        cairo_rectangle(cr_, x0, y0, Limit(x_ + w) - x0, Limit(y_ + h) - y0);
        SetSource(cr_, color_);
        cairo_fill(cr_);
    }
    void Line(double x0, double y0, double x1, double y1, double width) {
        if (!pixels_) {
            SetSource(cr_, color_);
            Stroke2D(cr_, x0, y0, x1, y1, width);
            return;
        }
        if (FitLine(x0, y0, x1, y1, width)) {
            lines_.push_back({x0, y0, x1, y1, width, color_});
        }
    }
    // Writes the lines gathered so far, before Cairo draws over them.
    void UseCairo() {
        if (lines_.empty()) {
            return;
        }
        cairo_surface_t* surface = cairo_get_target(cr_);
        cairo_surface_flush(surface);
        StrokePixels(*pixels_, Reaching(*pixels_));
        cairo_surface_mark_dirty(surface);
        lines_.clear();
    }
    // The lines that can put ink in the part of the picture written; all of them for the
    // whole picture.
    std::span<const PixelLine> Reaching(const PixelTarget& part) {
        if (part.firstRow == 0 && part.lastRow == part.height - 1 && part.firstColumn == 0 &&
            part.lastColumn == part.width - 1) {
            return lines_;
        }
        reaching_.clear();
        for (const PixelLine& line : lines_) {
            const PixelExtent ink = InkOf(line);
            if (ink.right >= part.firstColumn && ink.left <= part.lastColumn + 1 &&
                ink.bottom >= part.firstRow && ink.top <= part.lastRow + 1) {
                reaching_.push_back(line);
            }
        }
        return reaching_;
    }

    cairo_t* cr_;
    const Font& font_;
    Rgba color_;
    double x_ = 0.0, y_ = 0.0;
    std::optional<PixelTarget> pixels_;
    std::vector<PixelLine> lines_;    // not yet written into pixels_
    std::vector<PixelLine> reaching_; // those of them that reach the part written
};

} // namespace

void PaintOps(cairo_t* cr, const Font& font, std::span<const CanvasOp> ops,
              const std::optional<PixelTarget>& pixels) {
    OpPainter painter(cr, font, pixels);
    for (const CanvasOp& any : ops) {
        std::visit(painter, any);
    }
}

} // namespace host::render
