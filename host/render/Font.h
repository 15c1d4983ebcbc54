#pragma once

// The one font of the pictures: the canvas measures texts with it and the op painter draws
// them with it, so what GetStringSize answers is what DrawString draws.

#include "Cairo2D.h"
#include "RenderError.h"
#include "sdk/value_types.h"

#include <cairo.h>

#include <string>
#include <string_view>

namespace host::render {

// A text as Cairo takes it: valid UTF-8 without NUL bytes. Every invalid byte and every NUL
// becomes U+FFFD, so a text keeps its number of code points as the canvas counts them.
std::string DrawableText(std::string_view text);

class Font {
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The size of a text drawn at the given scales: its advance and the font's line height.
    Vector2F Measure(std::string_view text, float xScale, float yScale) const;
    // Where a text drawn at (x, y) can put ink: its glyphs' outlines, and a pixel or two of
    // anti-aliasing around them.
    PixelExtent Ink(std::string_view text, double x, double y, float xScale, float yScale) const;
    // Draws a text with its top-left corner at (x, y); nothing for a degenerate scale.
    void Draw(cairo_t* cr, std::string_view text, double x, double y, float xScale,
              float yScale) const;

private:
    void Release();

    cairo_font_face_t* face_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    cairo_surface_t* scratch_ = nullptr;
    cairo_t* measure_ = nullptr;
    double ascent_ = 0.0; // at scale 1
    double height_ = 0.0; // at scale 1
};

} // namespace host::render
