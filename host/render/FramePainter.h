#pragma once

// Paints a frame: the simulated scene through the frame's camera (none: the sky alone) and over
// it the plugin's draw list, onto a Cairo surface of any size. Every output that shows a frame
// (PNG, contact sheet, video, the live window) gets its pixels from here.

#include "Font.h"
#include "FrameSketch.h"
#include "Image.h"
#include "PixelLines.h"
#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <cairo.h>

#include <memory>
#include <optional>
#include <span>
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
    // Paints the frame within `parts` of the target alone, as Paint paints them; the rest keeps
    // what it holds.
    void Repaint(cairo_surface_t* target, const World& world, const Canvas& canvas,
                 std::span<const PixelRect> parts) const;
    // What a frame painted onto a picture of `picture` pixels shows, to tell the parts that
    // differ between two frames; `into` is overwritten, its memory kept.
    void Sketch(const World& world, const Canvas& canvas, Vector2 picture, FrameSketch& into) const;
    // The frame at the canvas's own size.
    Image Render(const World& world, const Canvas& canvas) const;

    // Writes a few lines of text, small, on a dark band in the bottom-left corner.
    void PaintCaption(cairo_surface_t* target, const std::vector<std::string>& lines) const;

private:
    // Paints the frame with `cr`, ready to draw in the canvas's units; lines go straight into
    // `pixels` where given.
    void PaintWith(cairo_t* cr, const World& world, const Canvas& canvas,
                   const std::optional<PixelTarget>& pixels) const;

    std::shared_ptr<Font> font_;
};

} // namespace host::render
