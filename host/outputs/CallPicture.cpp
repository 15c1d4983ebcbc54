/*
 * Finds what one draw op changed by painting the frame twice, with the draw list cut after that op
 * and just before it, and comparing the pixels. OpsThrough turns a call's index into the op count
 * that PaintThrough takes, and Highlighted marks the resulting flags on the picture. The flags are
 * indexed row by row without padding, while image rows are stepped by their strides.
 */
#include "CallPicture.h"

#include "PixelCompare.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace host::outputs {

namespace {

// A canvas holding the first `count` ops of another. Text ops point at the other's texts,
// which live as long as it does.
Canvas Cut(const Canvas& canvas, std::size_t count) {
    Canvas cut;
    cut.size = canvas.size;
    cut.view = canvas.view;
    cut.metrics = canvas.metrics;
    cut.AddOps(std::span(canvas.Ops()).first(std::min(count, canvas.Ops().size())));
    return cut;
}

} // namespace

// For a canvas call, a non-canvas call and a canvas call on a null handle, call 2 gives 1; an
// index past the end counts over the whole list.
std::size_t OpsThrough(std::span<const TraceEntry> calls, std::size_t call) {
    std::size_t ops = 0;
    for (std::size_t i = 0; i <= call && i < calls.size(); ++i) {
        if (CallName(calls[i].call).starts_with("CanvasWrapper::") && !calls[i].nullHandle) {
            ++ops;
        }
    }
    return ops;
}

CallPicture PaintThrough(const render::FramePainter& painter, const World& world,
                         const Canvas& canvas, std::size_t ops) {
    // The clamp has to come before the subtraction: with 5 ops in the list and 9 asked for, cuts
    // at 9 and 8 would both hold all 5 and show no change.
    ops = std::min(ops, canvas.Ops().size());
    CallPicture result{painter.Render(world, Cut(canvas, ops)), {}, 0};
    const render::Image before = painter.Render(world, Cut(canvas, ops > 0 ? ops - 1 : 0));
    result.changed = ChangedPixels(before, result.picture);
    result.changedCount = std::count(result.changed.begin(), result.changed.end(), 1);
    return result;
}

render::Image Highlighted(const CallPicture& call) {
    const std::int32_t width = call.picture.Width(), height = call.picture.Height();
    render::Image marked(width, height);
    cairo_surface_t* surface = marked.Surface();
    // Cairo requires a flush before its pixels are touched directly, and mark_dirty after they are
    // written.
    cairo_surface_flush(surface);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int outStride = cairo_image_surface_get_stride(surface);
    const unsigned char* in = call.picture.Data();
    const int inStride = call.picture.Stride();
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t p = 0;
            std::memcpy(&p, in + static_cast<std::ptrdiff_t>(y) * inStride + x * 4, sizeof p);
            p &= 0xFFFFFF;
            if (call.changed[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                             static_cast<std::size_t>(x)] != 0) {
                const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xFF),
                          b = static_cast<int>(p & 0xFF);
                const bool nearMagenta = r > 160 && g < 96 && b > 160;
                const std::uint32_t mark = nearMagenta ? 0x00FF00 : kChangedColour;
                // Averages one channel with the mark's: against green, a red of 200 becomes 100
                // and a green of 50 becomes 152.
                auto half = [](int from, std::uint32_t to) {
                    return static_cast<std::uint32_t>((from + static_cast<int>(to)) / 2);
                };
                p = half(r, mark >> 16) << 16 | half(g, (mark >> 8) & 0xFF) << 8 |
                    half(b, mark & 0xFF);
            }
            std::memcpy(out + static_cast<std::ptrdiff_t>(y) * outStride + x * 4, &p, sizeof p);
        }
    }
    cairo_surface_mark_dirty(surface);
    return marked;
}

} // namespace host::outputs
