// Pictures handed to a thread of their own: each arrives whole and in order even though the
// painter reuses its picture at once, and the first failure stops the work and reaches the
// program's thread.

#if defined(TACTORA_PNG)

#include "host/outputs/PictureQueue.h"
#include "host/render/Image.h"
#include "host/render/RenderError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using host::outputs::PictureQueue;
using host::render::Image;

// The painter's one picture, painted over with a colour of its own for each frame.
void PaintOver(Image& picture, std::uint32_t colour) {
    cairo_t* cr = cairo_create(picture.Surface());
    cairo_set_source_rgb(cr, ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
                         (colour & 0xff) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
}

TEST(PictureQueue, EachPictureArrivesAsItWasWhenPushedAndInOrder) {
    // A size change on the way: a spare copy of another size must not be taken.
    const std::int32_t widths[] = {33, 33, 33, 7, 7, 33, 1, 33};
    std::vector<std::string> seen;
    PictureQueue queue([&](const Image& picture, PictureQueue::Tag tag) {
        const auto pixel = picture.Pixel(picture.Width() - 1, picture.Height() - 1);
        seen.push_back(std::to_string(tag.index) + ":" + std::to_string(tag.frame) + ":" +
                       std::to_string(picture.Width()) + ":" + std::to_string(pixel[0]));
    });
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(widths); ++i) {
        Image painted(widths[i], 5);
        PaintOver(painted, static_cast<std::uint32_t>(10 + i) << 16);
        queue.Push(painted, {i, static_cast<std::int64_t>(i) * 30});
        PaintOver(painted, 0xffffff); // the painter goes on at once
        expected.push_back(std::to_string(i) + ":" + std::to_string(i * 30) + ":" +
                           std::to_string(widths[i]) + ":" + std::to_string(10 + i));
    }
    queue.Drain();
    EXPECT_EQ(seen, expected);
}

TEST(PictureQueue, TheFirstFailureStopsTheWorkAndIsThrownOnTheProgramsThread) {
    const Image picture(16, 9);
    std::vector<std::size_t> worked;
    PictureQueue queue([&](const Image&, PictureQueue::Tag tag) {
        worked.push_back(tag.index);
        if (tag.index == 3) {
            throw host::render::RenderError("out/replay.mp4: cannot encode frame 3");
        }
    });
    try {
        for (std::size_t i = 0; i < 20; ++i) {
            queue.Push(picture, {i, static_cast<std::int64_t>(i)});
        }
        queue.Drain();
        ADD_FAILURE() << "no error";
    } catch (const host::render::RenderError& error) {
        EXPECT_EQ(std::string(error.what()), "out/replay.mp4: cannot encode frame 3");
    }
    EXPECT_THROW(queue.Drain(), host::render::RenderError) << "the failure stays";
    EXPECT_EQ(worked, (std::vector<std::size_t>{0, 1, 2, 3})) << "nothing worked on after it";
}

} // namespace

#endif
