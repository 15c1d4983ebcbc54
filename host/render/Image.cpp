/*
 * Wraps a Cairo image surface that is owned from construction to destruction. Both ways of making
 * one, blank or from a PNG, end in the constructor that takes a surface, and the pixel readers and
 * the PNG writer go through Data().
 */
#include "Image.h"

#include "PngFile.h"

#include <cstring>
#include <string>

namespace host::render {

Image::Image(std::int32_t width, std::int32_t height)
    : Image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)) {}

Image::Image(cairo_surface_t* surface) : surface_(surface) {
    // Cairo reports failure through the surface's status, not a null pointer. Throwing here still
    // releases the surface, since surface_ already holds it.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        throw RenderError(std::string("cannot make a picture: ") +
                          cairo_status_to_string(cairo_surface_status(surface)));
    }
}

Image Image::ReadPng(const std::filesystem::path& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.string().c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        // No Image owns the surface yet, so it is released by hand before the throw.
        cairo_surface_destroy(surface);
        throw RenderError(path.string() + ": cannot read the picture: " + reason);
    }
    return Image(surface);
}

std::int32_t Image::Width() const {
    return cairo_image_surface_get_width(surface_.get());
}
std::int32_t Image::Height() const {
    return cairo_image_surface_get_height(surface_.get());
}

const unsigned char* Image::Data() const {
    // Drawing still pending in Cairo must reach memory before the bytes are read.
    cairo_surface_flush(surface_.get());
    return cairo_image_surface_get_data(surface_.get());
}

int Image::Stride() const {
    return cairo_image_surface_get_stride(surface_.get());
}

std::array<std::uint8_t, 3> Image::Pixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) {
        return {0, 0, 0};
    }
    const unsigned char* data = Data();
    std::uint32_t value = 0;
    // Rows are Stride() bytes apart: with a stride of 40, pixel (2, 1) starts at byte 48. A word
    // 0x00102030 gives {16, 32, 48}.
    std::memcpy(&value, data + static_cast<std::ptrdiff_t>(y) * Stride() + x * 4, sizeof value);
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

void Image::WritePng(const std::filesystem::path& path, const std::filesystem::path& name) const {
    WritePngFile({Data(), Stride(), Width(), Height()}, path,
                 (name.empty() ? path : name).string());
}

} // namespace host::render
