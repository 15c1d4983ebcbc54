#include "CallPicture.h"

#include "PixelCompare.h"

#include <algorithm>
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
    cut.ops.assign(canvas.ops.begin(), canvas.ops.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                count, canvas.ops.size())));
    return cut;
}

} // namespace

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
    ops = std::min(ops, canvas.ops.size());
    CallPicture result{painter.Render(world, Cut(canvas, ops)), {}, 0};
    const render::Image before = painter.Render(world, Cut(canvas, ops > 0 ? ops - 1 : 0));
    result.changed = ChangedPixels(before, result.picture);
    result.changedCount = std::count(result.changed.begin(), result.changed.end(), 1);
    return result;
}

} // namespace host::outputs
