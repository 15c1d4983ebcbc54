#pragma once

// Paints a frame: the simulated scene through the frame's camera (none: the sky alone) and over
// it the plugin's draw list, onto a Cairo surface of any size. Every output that shows a frame
// (PNG, contact sheet, video, the live window) gets its pixels from here.

#include "Font.h"
#include "Image.h"
#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace host::render {

class FramePainter {
public:
    FramePainter();

    // The canvas metrics to install while frames are painted.
    TextMetrics Metrics() const;
    const Font& TextFont() const { return *font_; }

    // Paints the frame the canvas holds over the whole of `target`, scaled from the canvas's
    // size to the surface's.
    void Paint(cairo_surface_t* target, const World& world, const Canvas& canvas) const;
    // The frame at the canvas's own size.
    Image Render(const World& world, const Canvas& canvas) const;

    // Writes a few lines of text, small, on a dark band in the bottom-left corner.
    void PaintCaption(cairo_surface_t* target, const std::vector<std::string>& lines) const;

private:
    std::shared_ptr<Font> font_;
};

} // namespace host::render
