#pragma once

// An RGB picture in memory: what the frame painter paints into and the outputs consume.

#include "RenderError.h"

#include <cairo.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace host::render {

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
    // The rows of pixels, each a 32-bit word 0x00RRGGBB in native byte order.
    const unsigned char* Data() const;
    int Stride() const;

    // Writes the picture to `path`; a failure names `name`, the picture's name for the user
    // (`path` may be a staging file), or `path` when none is given.
    void WritePng(const std::filesystem::path& path, const std::filesystem::path& name = {}) const;

private:
    struct Release {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };
    std::unique_ptr<cairo_surface_t, Release> surface_;
};

} // namespace host::render
