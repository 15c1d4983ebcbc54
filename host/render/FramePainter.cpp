/*
 * Paints a frame in a fixed order, sky, scene, then draw list, in PaintWith, which Paint and
 * Repaint share. Paint covers a whole surface, scaling when its size differs from the canvas's.
 * Repaint covers parts through small surfaces laid over the target's own memory, and falls back to
 * Paint when the target is scaled or gives no direct pixel access. Metrics, sketches, the draw
 * list and captions use the same font.
 */
#include "FramePainter.h"

#include "OpPainter.h"
#include "ScenePainter.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace host::render {

FramePainter::FramePainter() : font_(std::make_shared<Font>()) {}

TextMetrics FramePainter::Metrics() const {
    // The copied shared_ptr keeps the font alive as long as the callback exists, even after the
    // painter is gone.
    return [font = font_](std::string_view text, float xScale, float yScale) {
        return font->Measure(text, xScale, yScale);
    };
}

namespace {

bool Scaled(cairo_surface_t* target, const Canvas& canvas) {
    // A canvas without a positive size counts as unscaled, which also keeps Paint from dividing by
    // zero.
    return canvas.size.X > 0 && canvas.size.Y > 0 &&
           (cairo_image_surface_get_width(target) != canvas.size.X ||
            cairo_image_surface_get_height(target) != canvas.size.Y);
}

} // namespace

void FramePainter::Paint(cairo_surface_t* target, const World& world, const Canvas& canvas) const {
    cairo_t* cr = cairo_create(target);
    std::optional<PixelTarget> pixels;
    if (Scaled(target, canvas)) {
        cairo_scale(cr, static_cast<double>(cairo_image_surface_get_width(target)) / canvas.size.X,
                    static_cast<double>(cairo_image_surface_get_height(target)) / canvas.size.Y);
    } else {
        // Lines written straight into pixels bypass the context's scale, so this is set only when
        // canvas units are pixels.
        pixels = PixelsOf(target);
    }
    PaintWith(cr, world, canvas, pixels);
}

// Each part is painted as a picture of its own, a window onto the target's rows, rather than
// through a clip: Cairo anti-aliases some strokes a little differently within a clip, and a
// window of whole rows keeps every pixel what painting the whole makes. (A window narrower
// than the picture does not: Cairo cuts what it fills at the window's sides.)
void FramePainter::Repaint(cairo_surface_t* target, const World& world, const Canvas& canvas,
                           std::span<const PixelRect> parts) const {
    const std::optional<PixelTarget> pixels = PixelsOf(target);
    if (!pixels || Scaled(target, canvas)) {
        Paint(target, world, canvas);
        return;
    }
    const cairo_format_t format = cairo_image_surface_get_format(target);
    // Cairo must finish pending drawing before its memory is changed from outside, and be told
    // afterwards by cairo_surface_mark_dirty.
    cairo_surface_flush(target);
    for (const PixelRect& part : parts) {
        PixelTarget within = *pixels;
        // right and bottom are exclusive, the last column and row inclusive: a part from -5 to 20
        // becomes columns 0 to 19. One wholly outside ends with first above last and is skipped.
        within.firstColumn = std::max(part.left, 0);
        within.lastColumn = std::min(part.right, pixels->width) - 1;
        within.firstRow = std::max(part.top, 0);
        within.lastRow = std::min(part.bottom, pixels->height) - 1;
        if (within.firstColumn > within.lastColumn || within.firstRow > within.lastRow) {
            continue;
        }
        // The window copies no pixels: it starts at the part's first one, four bytes per column,
        // and keeps the target's stride so that its rows line up.
        cairo_surface_t* window = cairo_image_surface_create_for_data(
            pixels->data + static_cast<std::ptrdiff_t>(within.firstRow) * pixels->stride +
                static_cast<std::ptrdiff_t>(within.firstColumn) * 4,
            format, within.lastColumn - within.firstColumn + 1,
            within.lastRow - within.firstRow + 1, pixels->stride);
        cairo_t* cr = cairo_create(window);
        cairo_surface_destroy(window); // the context keeps it
        // Drawing uses whole-picture coordinates, so the part's corner is shifted to the window's
        // origin. `within` needs no shift, as its data still starts at the target's first pixel.
        cairo_translate(cr, -within.firstColumn, -within.firstRow);
        PaintWith(cr, world, canvas, within);
    }
    cairo_surface_mark_dirty(target);
}

void FramePainter::Sketch(const World& world, const Canvas& canvas, Vector2 picture,
                          FrameSketch& into) const {
    SketchFrame(world, canvas, picture, *font_, into);
}

void FramePainter::PaintWith(cairo_t* cr, const World& world, const Canvas& canvas,
                             const std::optional<PixelTarget>& pixels) const {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_source_rgb(cr, 0.55, 0.66, 0.78); // sky
    cairo_paint(cr);
    if (canvas.view) {
        PaintScene(cr, world, *canvas.view, canvas.size);
    }
    PaintOps(cr, *font_, canvas.Ops(), pixels);
    cairo_surface_flush(cairo_get_target(cr));
    // PaintWith owns the `cr` it is given: the status is read before the context goes, and the
    // context destroyed before the throw.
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
    // Two lines on a target 480 high give a box of 12 + 32 = 44 with its top at 480 - 44 - 8 =
    // 428, and texts starting at 434 and 450.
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
