#pragma once

// The painted frame the picture outputs share: painted once per frame played, whichever of them
// asks first, with the caption over it when captions are on.

#include "FrameOutput.h"
#include "host/render/FramePainter.h"

#include <optional>
#include <string>
#include <vector>

namespace host::outputs {

// The caption's lines for a frame: its number and time, and the inputs that ran in it.
std::vector<std::string> CaptionLines(const FrameRecord& frame);

class Pictures {
public:
    Pictures(const render::FramePainter& painter, bool captions)
        : painter_(painter), captions_(captions) {}

    const render::Image& Of(const FrameRecord& frame);
    // Paints the frame, with its caption when captions are on, over any RGB surface.
    void Paint(cairo_surface_t* target, const FrameRecord& frame) const;
    // Brings a surface that holds the frame `before` sketches to this one, painting only the
    // parts that differ; the whole when captions are on (each frame has its own).
    void Repaint(cairo_surface_t* target, const FrameRecord& frame,
                 const render::FrameSketch& before, const render::FrameSketch& now) const;
    const render::FramePainter& Painter() const { return painter_; }

private:
    const render::FramePainter& painter_;
    bool captions_;
    std::optional<render::Image> image_;
    std::optional<std::uint64_t> painted_; // the serial of the frame image_ holds
};

} // namespace host::outputs
