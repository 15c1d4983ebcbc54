#include "FramePainter.h"

#include "OpPainter.h"
#include "ScenePainter.h"

#include <algorithm>

namespace host::render {

FramePainter::FramePainter() : font_(std::make_shared<Font>()) {}

TextMetrics FramePainter::Metrics() const {
    return [font = font_](std::string_view text, float xScale, float yScale) {
        return font->Measure(text, xScale, yScale);
    };
}

void FramePainter::Paint(cairo_surface_t* target, const World& world, const Canvas& canvas) const {
    cairo_t* cr = cairo_create(target);
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    if (canvas.size.X > 0 && canvas.size.Y > 0 &&
        (width != canvas.size.X || height != canvas.size.Y)) {
        cairo_scale(cr, static_cast<double>(width) / canvas.size.X,
                    static_cast<double>(height) / canvas.size.Y);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_source_rgb(cr, 0.55, 0.66, 0.78); // sky
    cairo_paint(cr);
    if (canvas.view) {
        PaintScene(cr, world, *canvas.view, canvas.size);
    }
    PaintOps(cr, *font_, canvas.ops);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw RenderError(std::string("cannot draw the frame: ") + cairo_status_to_string(status));
    }
}

Image FramePainter::Render(const World& world, const Canvas& canvas) const {
    Image image(canvas.size.X, canvas.size.Y);
    Paint(image.Surface(), world, canvas);
    return image;
}

void FramePainter::PaintCaption(cairo_surface_t* target,
                                const std::vector<std::string>& lines) const {
    if (lines.empty()) {
        return;
    }
    constexpr double kLine = 16.0, kPad = 6.0;
    double widest = 0.0;
    for (const std::string& line : lines) {
        widest = std::max(widest, static_cast<double>(font_->Measure(line, 1.0f, 1.0f).X));
    }
    const int height = cairo_image_surface_get_height(target);
    const double boxHeight = kPad * 2 + kLine * static_cast<double>(lines.size());
    const double top = height - boxHeight - 8.0;
    cairo_t* cr = cairo_create(target);
    cairo_rectangle(cr, 8.0, top, widest + 2 * kPad, boxHeight);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.6);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    double y = top + kPad;
    for (const std::string& line : lines) {
        font_->Draw(cr, line, 8.0 + kPad, y, 1.0f, 1.0f);
        y += kLine;
    }
    cairo_destroy(cr);
}

} // namespace host::render
