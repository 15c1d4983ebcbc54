/*
 * Measures, bounds and draws texts with one Cairo font. Texts go through DrawableText first, so
 * measuring and drawing see the same bytes. Measure and Ink ask a private context set to kFontSize
 * and multiply its extents by the scales, while Draw puts the scales into the font matrix of the
 * caller's context; with hinting off, the two agree.
 */
#include "Font.h"

#include "host/canvas/Canvas.h"

#include <algorithm>
#include <cmath>

namespace host::render {

namespace {

constexpr const char* kFontFamily = "DejaVu Sans";
constexpr double kFontSize = 13.0; // pixels at scale 1

// A scale Cairo can draw text at: its font matrix must be invertible and sane.
bool DrawableScale(float scale) {
    // NaN fails both comparisons and so is refused; a negative scale passes on its magnitude and
    // mirrors the text.
    const double magnitude = std::fabs(static_cast<double>(scale));
    return magnitude >= 1.0e-3 && magnitude <= 1.0e3;
}

} // namespace

std::string DrawableText(std::string_view text) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        // Cairo reads a C string, so a NUL left in would end the text early. Stepping a single
        // byte lets decoding resume right after it: "a", NUL, "b" becomes five bytes.
        if (length == 0 || text[i] == '\0') {
            out += kReplacement;
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

Font::Font() {
    face_ =
        cairo_toy_font_face_create(kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    options_ = cairo_font_options_create();
    // Unhinted metrics scale linearly, so a text measured at one scale is as wide drawn at another.
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    scratch_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    measure_ = cairo_create(scratch_);
    cairo_set_font_face(measure_, face_);
    cairo_set_font_options(measure_, options_);
    cairo_set_font_size(measure_, kFontSize);
    cairo_font_extents_t extents;
    cairo_font_extents(measure_, &extents);
    // A Cairo context keeps its first error, so one check covers the set-up calls above. The
    // destructor does not run when a constructor throws, hence the Release here.
    if (cairo_status(measure_) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_status(measure_));
        Release();
        throw RenderError("cannot set up the font: " + reason);
    }
    ascent_ = extents.ascent;
    height_ = extents.ascent + extents.descent;
}

Font::~Font() {
    Release();
}

void Font::Release() {
    if (measure_ != nullptr) {
        cairo_destroy(measure_);
        measure_ = nullptr;
    }
    if (scratch_ != nullptr) {
        cairo_surface_destroy(scratch_);
        scratch_ = nullptr;
    }
    if (options_ != nullptr) {
        cairo_font_options_destroy(options_);
        options_ = nullptr;
    }
    if (face_ != nullptr) {
        cairo_font_face_destroy(face_);
        face_ = nullptr;
    }
}

Vector2F Font::Measure(std::string_view text, float xScale, float yScale) const {
    const std::string drawable = DrawableText(text);
    cairo_text_extents_t extents;
    cairo_text_extents(measure_, drawable.c_str(), &extents);
    // The height ignores the text: an empty one measures 0 wide and still a full line high.
    return {static_cast<float>(extents.x_advance * xScale), static_cast<float>(height_ * yScale)};
}

PixelExtent Font::Ink(std::string_view text, double x, double y, float xScale, float yScale) const {
    if (!DrawableScale(xScale) || !DrawableScale(yScale)) {
        return {};
    }
    const std::string drawable = DrawableText(text);
    cairo_text_extents_t extents;
    cairo_text_extents(measure_, drawable.c_str(), &extents);
    // Unhinted outlines scale linearly; the margin takes in anti-aliasing and rounding.
    const double left = x + extents.x_bearing * xScale;
    const double right = x + (extents.x_bearing + extents.width) * xScale;
    // y_bearing runs from the baseline, negative upwards; adding the ascent makes it a distance
    // from the text's top.
    const double top = y + (ascent_ + extents.y_bearing) * yScale;
    const double bottom = y + (ascent_ + extents.y_bearing + extents.height) * yScale;
    // An outline of 100 by 20 pixels gets 2 + 0.02 * 120 = 4.4 pixels on each side. A negative
    // scale swaps the sides, so they are sorted below.
    const double margin = 2.0 + 0.02 * (std::fabs(right - left) + std::fabs(bottom - top));
    return {std::min(left, right) - margin, std::min(top, bottom) - margin,
            std::max(left, right) + margin, std::max(top, bottom) + margin};
}

void Font::Draw(cairo_t* cr, std::string_view text, double x, double y, float xScale,
                float yScale) const {
    if (!DrawableScale(xScale) || !DrawableScale(yScale)) {
        return;
    }
    const std::string drawable = DrawableText(text);
    cairo_save(cr);
    cairo_set_font_face(cr, face_);
    cairo_set_font_options(cr, options_);
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, kFontSize * xScale, kFontSize * yScale);
    cairo_set_font_matrix(cr, &matrix);
    // Cairo places text by its baseline, so the scaled ascent is added to the top edge the caller
    // gives.
    cairo_move_to(cr, x, y + ascent_ * yScale);
    cairo_show_text(cr, drawable.c_str());
    cairo_restore(cr);
}

} // namespace host::render
