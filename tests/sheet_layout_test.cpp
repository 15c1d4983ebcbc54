// The contact sheet's layout stays within what Cairo can draw and what memory allows, for any
// canvas a scenario may give and any number of pictures.

#if defined(TACTORA_PNG)

#include "RunFolder.h"
#include "host/render/Image.h"
#include "host/render/SheetLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using host::render::LayOutSheet;
using host::render::SheetLayout;

// Checks the sheet's arithmetic first and the whole program after it. LayOutSheet is called with
// extreme canvases and counts, and its results are held to bounds that apply to all of them; one
// ordinary case then pins exact numbers. These calls draw nothing, which is why a count of
// 2147483647 is affordable. The PictureLimits tests run the host with --png on scenario files,
// once expecting a contact sheet and once a refusal.
struct SheetCase {
    const char* name;
    std::size_t count;
    std::int32_t width, height;
};

TEST(SheetLayout, EveryThumbnailFitsAndTheSheetStaysWithinItsLimit) {
    const SheetCase cases[] = {
        {"the default replay", 16, 1280, 720},
        {"a tall canvas", 400, 100, 12000},
        {"a thin canvas", 24, 2, 720},
        {"a wide canvas", 24, 32767, 1},
        {"the largest canvas", 3, 32767, 32767},
        {"a pixel", 1, 1, 1},
        {"no snapshot", 0, 1280, 720},
        {"every 30th frame of the longest replay", 71582789, 1280, 720},
        {"one snapshot per frame of the longest replay", 2147483647, 32767, 32767},
    };
    for (const SheetCase& row : cases) {
        SCOPED_TRACE(row.name);
        const SheetLayout layout = LayOutSheet(row.count, row.width, row.height);
        EXPECT_GE(layout.width, 1);
        EXPECT_GE(layout.height, 1);
        EXPECT_LE(layout.width, host::render::kSheetMaxSide);
        EXPECT_LE(layout.height, host::render::kSheetMaxSide);
        EXPECT_GE(layout.thumbWidth, 1);
        EXPECT_GE(layout.thumbHeight, 1);
        EXPECT_LE(layout.thumbWidth, 320);
        EXPECT_LE(layout.thumbHeight, 320);
        // The last picture shown, and its label, lie inside the sheet.
        const std::size_t shown =
            (std::max<std::size_t>(row.count, 1) + layout.stride - 1) / layout.stride;
        // The number shown is the count divided by the stride, rounded up, with a count of 0 taken
        // as 1 so that shown - 1 does not wrap round. The upper bound forbids an empty last row:
        // 16 pictures in 4 columns allow at most 19 places, so 4 rows and not 5.
        EXPECT_LE(static_cast<std::size_t>(layout.columns) * static_cast<std::size_t>(layout.rows),
                  shown + static_cast<std::size_t>(layout.columns) - 1);
        EXPECT_GE(static_cast<std::size_t>(layout.columns) * static_cast<std::size_t>(layout.rows),
                  shown);
        EXPECT_LE(layout.X(shown - 1) + layout.thumbWidth, layout.width);
        EXPECT_LE(layout.Y(shown - 1) + layout.thumbHeight + layout.labelHeight, layout.height);
    }
}

TEST(SheetLayout, TheDefaultReplaysSheetKeepsItsLook) {
    const SheetLayout layout = LayOutSheet(16, 1280, 720);
    EXPECT_EQ(layout.columns, 4);
    EXPECT_EQ(layout.thumbWidth, 320);
    EXPECT_EQ(layout.thumbHeight, 180);
    EXPECT_EQ(layout.labelHeight, 18);
    // Four thumbnails of 320 take 1280 and leave 40 for the gaps. In height, four rows of 180 + 18
    // take 792 and leave 40 again.
    EXPECT_EQ(layout.width, 1320);
    EXPECT_EQ(layout.height, 832);
    EXPECT_EQ(layout.stride, 1u);
}

class PictureLimits : public RunFolder {};

TEST_F(PictureLimits, ATallCanvasGetsItsContactSheet) {
    for (const char* canvas : {"[100, 12000]", "[2, 720]"}) {
        SCOPED_TRACE(canvas);
        const auto scenario =
            write("s.json",
                  std::string(R"({"frames": 2, "snapshots": [0, 1], "canvas": )") + canvas + "}");
        // A failed run ends the test here, since the sheet read next would not be there.
        ASSERT_EQ(
            run({scenario.string(), "--plugin", plugin, "--png", "--out", (dir / "out").string()}),
            0)
            << err.str();
        const auto sheet = host::render::Image::ReadPng(dir / "out" / "contact-sheet.png");
        EXPECT_LE(sheet.Height(), host::render::kSheetMaxSide);
    }
}

TEST_F(PictureLimits, ACanvasTooLargeToDrawIsRefusedBeforeAnythingIsDrawn) {
    const auto scenario = write("s.json", R"({"frames": 2, "canvas": [32767, 32767]})");
    // Listed after the scenario is written, so that s.json is in both listings and only what the
    // run leaves behind can differ.
    const auto before = filesIn(dir);
    EXPECT_EQ(
        run({scenario.string(), "--plugin", plugin, "--png", "--out", (dir / "out").string()}), 2);
    // At 4 bytes a pixel, 32767 x 32767 comes to 4095.75 MiB, which the message gives rounded
    // down.
    EXPECT_TRUE(err.str().starts_with("tactora-host: --png: the canvas of " + scenario.string() +
                                      " is 32767 x 32767, 4095 MiB a picture; tactora-host draws "
                                      "pictures of up to 67 million pixels (8192 x 8192)"))
        << err.str();
    EXPECT_EQ(filesIn(dir), before);
    // Without pictures the canvas is only numbers.
    EXPECT_EQ(run({scenario.string(), "--plugin", plugin}), 0) << err.str();
}

} // namespace

#endif
