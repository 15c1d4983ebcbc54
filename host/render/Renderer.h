#pragma once

// Pictures of frames, drawn with Cairo: the simulated scene (field, goals, cars in their team
// colours, the ball) in perspective through the frame's camera, and over it the plugin's draw
// list replayed op by op. The text of both the canvas's measurements and the pictures comes
// from one font, so what GetStringSize answers is what DrawString draws.

#include "SheetLayout.h"
#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <cairo.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace host::render {

class RenderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text as Cairo takes it: valid UTF-8 without NUL bytes. Every invalid byte and every NUL
// becomes U+FFFD, so a text keeps its number of code points as the canvas counts them.
std::string DrawableText(std::string_view text);

// The font the canvas measures with and the pictures are drawn with.
class Font {
public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The size of a text drawn at the given scales: its advance and the font's line height.
    Vector2F Measure(std::string_view text, float xScale, float yScale) const;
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

// An RGB picture.
class Image {
public:
    Image(std::int32_t width, std::int32_t height);
    explicit Image(cairo_surface_t* surface); // takes ownership
    static Image ReadPng(const std::filesystem::path& path);

    std::int32_t Width() const;
    std::int32_t Height() const;
    // Red, green, blue of one pixel.
    std::array<std::uint8_t, 3> Pixel(std::int32_t x, std::int32_t y) const;
    cairo_surface_t* Surface() const { return surface_.get(); }

    void WritePng(const std::filesystem::path& path) const;

private:
    struct Release {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    std::unique_ptr<cairo_surface_t, Release> surface_;
};

class Renderer {
public:
    Renderer();

    // The canvas metrics to install while pictures are made.
    TextMetrics Metrics() const;

    // The frame the canvas holds: the world's scene through the canvas's camera (none: the sky
    // alone) and the canvas's ops over it.
    Image Render(const World& world, const Canvas& canvas) const;

private:
    std::shared_ptr<Font> font_;
};

// Small copies of frames side by side, each labelled.
class ContactSheet {
public:
    ContactSheet(std::size_t count, Vector2 frameSize);
    void Add(const Image& frame, const std::string& label);
    const Image& Sheet() const { return sheet_; }

private:
    std::size_t count_;
    std::size_t added_ = 0;
    SheetLayout layout_;
    Image sheet_;
    Font font_;
};

} // namespace host::render
