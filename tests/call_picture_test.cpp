// From a call to its pixels: the frame painted up to and including one call, and the pixels
// that call changed.

#include "HostFixture.h"

#if defined(TACTORA_PNG)
#include "host/outputs/CallPicture.h"
#include "host/outputs/PixelCompare.h"
#include "host/render/FramePainter.h"
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#if defined(TACTORA_PNG)
namespace {

using host::Call;
using host::TraceEntry;

TraceEntry Entry(Call call, bool nullHandle = false) {
    TraceEntry entry;
    entry.call = call;
    entry.nullHandle = nullHandle;
    return entry;
}

// The SDK call that makes an op.
Call CallOf(const host::CanvasOp& op) {
    namespace o = host::op;
    return std::visit(
        [](const auto& one) {
            using Op = std::decay_t<decltype(one)>;
            if constexpr (std::is_same_v<Op, o::GetSize>) {
                return Call::CanvasWrapper_GetSize;
            } else if constexpr (std::is_same_v<Op, o::SetColor> ||
                                 std::is_same_v<Op, o::SetColorLinear>) {
                return Call::CanvasWrapper_SetColor;
            } else if constexpr (std::is_same_v<Op, o::SetPosition> ||
                                 std::is_same_v<Op, o::SetPositionF>) {
                return Call::CanvasWrapper_SetPosition;
            } else if constexpr (std::is_same_v<Op, o::FillBox> ||
                                 std::is_same_v<Op, o::FillBoxF>) {
                return Call::CanvasWrapper_FillBox;
            } else if constexpr (std::is_same_v<Op, o::DrawString>) {
                return Call::CanvasWrapper_DrawString;
            } else if constexpr (std::is_same_v<Op, o::GetStringSize>) {
                return Call::CanvasWrapper_GetStringSize;
            } else if constexpr (std::is_same_v<Op, o::Project>) {
                return Call::CanvasWrapper_Project;
            } else if constexpr (std::is_same_v<Op, o::ProjectF>) {
                return Call::CanvasWrapper_ProjectF;
            } else {
                return Call::CanvasWrapper_DrawLine;
            }
        },
        op);
}

// The real plugin's frame: through every canvas call, the last op of the cut draw list is the
// op that call made; through the last call, the whole list.
TEST_F(HostFixture, TheOpsThroughACallEndWithTheOpThatCallMade) {
    world.inReplay = true;
    startTrace();
    frame();
    ASSERT_FALSE(canvas.Ops().empty());
    std::size_t canvasCalls = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i) + ": " + std::string(CallName(trace[i].call)));
        const std::size_t through = host::outputs::OpsThrough(trace, i);
        if (!CallName(trace[i].call).starts_with("CanvasWrapper::")) {
            continue;
        }
        ++canvasCalls;
        ASSERT_GT(through, 0u);
        ASSERT_EQ(CallOf(canvas.Ops()[through - 1]), trace[i].call);
    }
    EXPECT_GT(canvasCalls, 10u);
    EXPECT_EQ(host::outputs::OpsThrough(trace, trace.size() - 1), canvas.Ops().size());
}

// A hand-made frame: a call that is not the canvas's, state, a box, a call through a null
// canvas, a line. The picture through each call is the picture of the draw list cut after
// that call's op, and the changed pixels are the box's, then the line's, exactly.
TEST(CallPicture, ThePictureThroughACallAndThePixelsItChanged) {
    host::World world;
    host::Canvas canvas;
    canvas.size = {64, 48};
    const std::vector<TraceEntry> calls = {
        Entry(Call::GameWrapper_GetCamera),        Entry(Call::CanvasWrapper_SetColor),
        Entry(Call::CanvasWrapper_SetPosition),    Entry(Call::CanvasWrapper_FillBox),
        Entry(Call::CanvasWrapper_SetColor, true), Entry(Call::CanvasWrapper_DrawLine)};
    const std::vector<host::CanvasOp> ops = {
        host::op::SetColor{255, 0, 0, 255}, host::op::SetPosition{{10, 8}},
        host::op::FillBox{{12, 6}}, host::op::DrawLine{{40, 30}, {50, 30}, 2.0f}};
    canvas.AddOps(ops);
    const host::render::FramePainter painter;

    struct Through {
        std::size_t ops;
        std::int64_t changed;
    };
    // The line, two pixels wide from x = 40 to 50 along y = 30: rows 29 and 30, ten columns.
    const Through expected[] = {{0, 0}, {1, 0}, {2, 0}, {3, 12 * 6}, {3, 12 * 6}, {4, 10 * 2}};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE("through call " + std::to_string(i));
        const std::size_t through = host::outputs::OpsThrough(calls, i);
        ASSERT_EQ(through, expected[i].ops);
        const auto result = host::outputs::PaintThrough(painter, world, canvas, through);

        host::Canvas cut; // the same frame with the ops after the call left out
        cut.size = canvas.size;
        cut.AddOps(std::span(ops).first(through));
        const host::render::Image alone = painter.Render(world, cut);
        ASSERT_EQ(0, std::memcmp(alone.Data(), result.picture.Data(),
                                 static_cast<std::size_t>(alone.Stride()) * 48));

        EXPECT_EQ(result.changedCount, expected[i].changed);
        // The highlight marks the changed pixels and leaves every other one as painted.
        EXPECT_EQ(host::outputs::ChangedPixels(result.picture, host::outputs::Highlighted(result)),
                  result.changed);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool inBox = x >= 10 && x < 22 && y >= 8 && y < 14;
                const bool onLine = x >= 40 && x < 50 && y >= 29 && y < 31;
                // The null call made no op: through it, the box is still the last op.
                const bool shouldChange = through == 3 ? inBox : through == 4 && onLine;
                ASSERT_EQ(result.changed[static_cast<std::size_t>(y * 64 + x)] != 0, shouldChange)
                    << "at " << x << ", " << y;
            }
        }
    }
}

// A changed pixel of any colour, magenta and its neighbours too, is marked; an unchanged one
// is left alone whatever its colour.
TEST(CallPicture, TheHighlightShowsOnEveryColour) {
    const std::uint32_t colours[] = {0x000000, 0xFFFFFF, 0x808080, 0xFF00FF, 0xFE01FE,
                                     0x00FF00, 0xFF0000, 0x7F007F, 0xFF80FF, 0x123456};
    constexpr int kCount = static_cast<int>(std::size(colours));
    host::outputs::CallPicture call{host::render::Image(kCount, 2), {}, 0};
    cairo_surface_flush(call.picture.Surface());
    unsigned char* data = cairo_image_surface_get_data(call.picture.Surface());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kCount; ++x) {
            std::memcpy(data + y * call.picture.Stride() + x * 4, &colours[x], 4);
            call.changed.push_back(y == 0 ? 1 : 0); // the first row changed, the second not
        }
    }
    cairo_surface_mark_dirty(call.picture.Surface());
    EXPECT_EQ(host::outputs::ChangedPixels(call.picture, host::outputs::Highlighted(call)),
              call.changed);
}

} // namespace
#endif // TACTORA_PNG
