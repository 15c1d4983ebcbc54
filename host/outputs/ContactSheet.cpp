#include "ContactSheet.h"

#include <utility>

namespace host::outputs {

ContactSheet::ContactSheet(std::size_t count, Vector2 frameSize)
    : count_(count), layout_(render::LayOutSheet(count, frameSize.X, frameSize.Y)),
      sheet_(layout_.width, layout_.height) {
    cairo_t* cr = cairo_create(sheet_.Surface());
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_paint(cr);
    cairo_destroy(cr);
}

void ContactSheet::Add(const render::Image& frame, const std::string& label) {
    if (added_ >= count_ || added_++ % layout_.stride != 0) {
        return;
    }
    const std::size_t shown = (added_ - 1) / layout_.stride;
    const double x = layout_.X(shown);
    const double y = layout_.Y(shown);
    const std::int32_t thumbWidth = layout_.thumbWidth, thumbHeight = layout_.thumbHeight;
    cairo_t* cr = cairo_create(sheet_.Surface());
    cairo_save(cr);
    cairo_rectangle(cr, x, y, thumbWidth, thumbHeight);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, static_cast<double>(thumbWidth) / frame.Width(),
                static_cast<double>(thumbHeight) / frame.Height());
    cairo_set_source_surface(cr, frame.Surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    if (layout_.labelHeight > 0) {
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        font_.Draw(cr, label, x, y + thumbHeight + 2, 1.0f, 1.0f);
    }
    cairo_destroy(cr);
}

ContactSheetOutput::ContactSheetOutput(Pictures& pictures, FrameFilter keep, std::size_t count,
                                       Vector2 frameSize, std::filesystem::path file,
                                       StageFile stage)
    : pictures_(pictures), keep_(std::move(keep)), sheet_(count, frameSize), file_(std::move(file)),
      stage_(std::move(stage)) {}

void ContactSheetOutput::Consume(const FrameRecord& frame) {
    if (keep_(frame.frame)) {
        sheet_.Add(pictures_.Of(frame), "frame " + std::to_string(frame.frame));
    }
}

void ContactSheetOutput::Finish() {
    sheet_.Sheet().WritePng(stage_(file_), file_);
}

} // namespace host::outputs
