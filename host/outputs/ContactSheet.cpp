#include "ContactSheet.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace host::outputs {

namespace {
constexpr std::int32_t kSheetGap = 8;
constexpr std::int32_t kSheetMaxWidth = 8192;

std::int32_t SheetColumns(std::size_t count) {
    return std::max<std::int32_t>(
        1, static_cast<std::int32_t>(std::ceil(std::sqrt(static_cast<double>(count)))));
}
} // namespace

ContactSheet::ContactSheet(std::size_t count, Vector2 frameSize)
    : count_(count), columns_(SheetColumns(count)),
      scale_(std::min(320.0, static_cast<double>(kSheetMaxWidth / columns_ - kSheetGap)) /
             std::max(1, frameSize.X)),
      thumbWidth_(std::max(1, static_cast<std::int32_t>(frameSize.X * scale_))),
      thumbHeight_(std::max(1, static_cast<std::int32_t>(frameSize.Y * scale_))),
      labelHeight_(thumbWidth_ >= 120 ? 18 : 0),
      sheet_(kSheetGap + columns_ * (thumbWidth_ + kSheetGap),
             kSheetGap + static_cast<std::int32_t>((std::max<std::size_t>(count, 1) +
                                                    static_cast<std::size_t>(columns_) - 1) /
                                                   static_cast<std::size_t>(columns_)) *
                             (thumbHeight_ + labelHeight_ + kSheetGap)) {
    cairo_t* cr = cairo_create(sheet_.Surface());
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_paint(cr);
    cairo_destroy(cr);
}

void ContactSheet::Add(const render::Image& frame, const std::string& label) {
    if (added_ >= count_) {
        return;
    }
    const auto column = static_cast<std::int32_t>(added_ % static_cast<std::size_t>(columns_));
    const auto row = static_cast<std::int32_t>(added_ / static_cast<std::size_t>(columns_));
    ++added_;
    const double x = kSheetGap + column * (thumbWidth_ + kSheetGap);
    const double y = kSheetGap + row * (thumbHeight_ + labelHeight_ + kSheetGap);
    cairo_t* cr = cairo_create(sheet_.Surface());
    cairo_save(cr);
    cairo_rectangle(cr, x, y, thumbWidth_, thumbHeight_);
    cairo_clip(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, static_cast<double>(thumbWidth_) / frame.Width(),
                static_cast<double>(thumbHeight_) / frame.Height());
    cairo_set_source_surface(cr, frame.Surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    if (labelHeight_ > 0) {
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        font_.Draw(cr, label, x, y + thumbHeight_ + 2, 1.0f, 1.0f);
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
    sheet_.Sheet().WritePng(stage_(file_));
}

} // namespace host::outputs
