/*
 * Keeps one painted image and the serial of the frame in it, so that outputs asking Of for the
 * same frame share a single painting. Paint and Repaint draw on a surface of the caller's instead
 * and leave that image alone.
 */
#include "Pictures.h"

#include <cstdio>

namespace host::outputs {

std::vector<std::string> CaptionLines(const FrameRecord& frame) {
    char head[96];
    std::snprintf(head, sizeof head, "frame %lld   %.2f s", static_cast<long long>(frame.frame),
                  frame.seconds);
    std::vector<std::string> lines{head};
    for (const ScenarioInput& input : frame.inputs) {
        lines.push_back(DescribeInput(input));
    }
    return lines;
}

const render::Image& Pictures::Of(const FrameRecord& frame) {
    // Compared by serial, as a loop plays the same frame number again. An empty painted_ equals no
    // serial, so the first call paints. The returned reference shows this frame only until Of is
    // asked for another.
    if (painted_ == frame.serial) {
        return *image_;
    }
    const Vector2 size = frame.canvas.size;
    if (!image_ || image_->Width() != size.X || image_->Height() != size.Y) {
        image_.emplace(size.X, size.Y);
    }
    painted_.reset(); // a paint that throws leaves no half picture behind as this frame's
    Paint(image_->Surface(), frame);
    painted_ = frame.serial;
    return *image_;
}

void Pictures::Paint(cairo_surface_t* target, const FrameRecord& frame) const {
    painter_.Paint(target, frame.world, frame.canvas);
    if (captions_) {
        painter_.PaintCaption(target, CaptionLines(frame));
    }
}

void Pictures::Repaint(cairo_surface_t* target, const FrameRecord& frame,
                       const render::FrameSketch& before, const render::FrameSketch& now) const {
    // The sketches do not cover the caption, so a partial repaint could leave the previous frame's
    // lines standing.
    if (captions_) {
        Paint(target, frame);
        return;
    }
    painter_.Repaint(target, frame.world, frame.canvas, render::Changes(before, now));
}

} // namespace host::outputs
