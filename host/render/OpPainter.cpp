#include "OpPainter.h"

#include "Cairo2D.h"
#include "OpWalk.h"
#include "PixelLines.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace host::render {

namespace {

// Paints a canvas's ops as they are walked. Lines go straight into the pixels where the
// caller gives them, Cairo draws the rest. Lines are gathered until Cairo is to draw again,
// then written together.
class OpPainter {
public:
    OpPainter(cairo_t* cr, const Font& font, const std::optional<PixelTarget>& pixels)
        : cr_(cr), font_(font), pixels_(pixels) {}
    ~OpPainter() { UseCairo(); }
    OpPainter(const OpPainter&) = delete;
    OpPainter& operator=(const OpPainter&) = delete;

    // What the walk of the ops hands on.
    void Color(const LinearColor& c) {
        color_ = {Clamp01(c.R / 255.0), Clamp01(c.G / 255.0), Clamp01(c.B / 255.0),
                  Clamp01(c.A / 255.0)};
    }
    void Box(double x, double y, double w, double h) {
        UseCairo();
        const double x0 = Limit(x), y0 = Limit(y);
        cairo_rectangle(cr_, x0, y0, Limit(x + w) - x0, Limit(y + h) - y0);
        SetSource(cr_, color_);
        cairo_fill(cr_);
    }
    void Text(const op::DrawString& o, double x, double y) {
        UseCairo();
        SetSource(cr_, color_);
        font_.Draw(cr_, o.text, x, y, o.xScale, o.yScale);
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

private:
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
    std::optional<PixelTarget> pixels_;
    std::vector<PixelLine> lines_;    // not yet written into pixels_
    std::vector<PixelLine> reaching_; // those of them that reach the part written
};

} // namespace

void PaintOps(cairo_t* cr, const Font& font, std::span<const CanvasOp> ops,
              const std::optional<PixelTarget>& pixels) {
    OpPainter painter(cr, font, pixels);
    WalkOps(ops, painter);
}

} // namespace host::render
