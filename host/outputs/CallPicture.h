#pragma once

// A frame as it stood after one of its calls, as a frame debugger shows it: the frame painted
// with the draw list cut after the ops that call and the ones before it made, and the pixels
// that call changed.

#include "host/canvas/Canvas.h"
#include "host/render/FramePainter.h"
#include "host/render/Image.h"
#include "host/world/CallLog.h"
#include "host/world/World.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host::outputs {

// The draw-list ops that the calls up to and including `call` made: one for each call on a
// canvas, but none for a call through a null canvas handle, which the canvas never sees.
std::size_t OpsThrough(std::span<const TraceEntry> calls, std::size_t call);

struct CallPicture {
    render::Image picture;             // the frame painted with the draw list cut after `ops`
    std::vector<std::uint8_t> changed; // one flag a pixel, row by row: what the last op changed
    std::int64_t changedCount = 0;
};

// The frame of `world` and `canvas` painted with only the first `ops` ops of its draw list
// (all of them when `ops` is larger), and the pixels where it differs from the frame painted
// with one op fewer.
CallPicture PaintThrough(const render::FramePainter& painter, const World& world,
                         const Canvas& canvas, std::size_t ops);

// The picture with every changed pixel, and no other, marked: half way to magenta, or to green
// where the pixel is near magenta already, so that each changed pixel shows on any colour.
render::Image Highlighted(const CallPicture& call);

} // namespace host::outputs
