// The player focus bar: the left block's width, where boxes and captions land around the
// centre, box colours, and captions the host may hand over (long, odd bytes, unmeasurable).

#include "CanvasOps.h"
#include "TestValues.h"
#include "overlay/PlayerBar.h"

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using canvas_ops::Line;
using tactora::KeyHint;

struct Entry {
    std::int32_t group;
    float width; // what the canvas measures the entry's caption as; every caption is 16 high
};

// The index goes into both key and label, so the captions differ: index 0 gives "Player0 (1)".
// That matters because entries() looks widths up by caption.
KeyHint PlayerHint(std::size_t index, std::int32_t group) {
    return {std::to_string(index + 1), "Player" + std::to_string(index), group == 0,
            LinearColor{0.2f, 0.4f, 0.6f, 1.0f}, group};
}

class PlayerBar : public CanvasTest {
protected:
    // Entries whose captions measure as given.
    std::vector<KeyHint> entries(const std::vector<Entry>& list) {
        // Builds the hints and, as a side effect, makes the canvas measure their captions as
        // listed. Call it before measuring or drawing; passing its result as an argument is
        // enough, since arguments are evaluated before the call.
        std::vector<KeyHint> hints;
        std::map<std::string, float> widths;
        for (std::size_t i = 0; i < list.size(); ++i) {
            hints.push_back(PlayerHint(i, list[i].group));
            widths[tactora::Caption(hints.back())] = list[i].width;
        }
        // The map is captured by value because the function outlives this call. A caption that is
        // not in the map makes at() throw, so measuring an unexpected text fails the test.
        hostCanvas.metrics = [widths](std::string_view text, float, float) {
            return Vector2F{widths.at(std::string(text)), 16.0f};
        };
        return hints;
    }
};

struct BarCase {
    const char* name;
    Vector2 canvasSize;
    std::vector<Entry> entries;
    // The space that team 0 takes left of the centre. Each of its entries counts its width plus
    // 10, and 20 more unless it is at position 0; 5 is added at the end. For widths 60 and 40 that
    // is 70 + 70 + 5 = 145.
    std::int32_t leftBlock;
    // The first caption is at the centre minus leftBlock, and the next follows after the width
    // plus 30. In the first row: 960 - 145 = 815, then 815 + 60 + 30 = 905, 905 + 40 + 30 = 975
    // and 975 + 50 + 30 = 1055.
    std::vector<float> captionX; // the boxes start 5 further left
};

// The fractional rows fix where truncation happens. With two widths of 40.5 the running sum goes
// 50.5 to 50, then 120.5 to 120, and 5 makes 125; truncating once at the end would give 126.
const BarCase kBars[] = {
    {"both teams and Fly, 1920 wide",
     {1920, 1080},
     {{0, 60}, {0, 40}, {1, 50}, {3, 30}},
     145,
     {815, 905, 975, 1055}},
    {"odd width 1921 uses the centre 960",
     {1921, 1080},
     {{0, 60}, {0, 40}, {1, 50}, {3, 30}},
     145,
     {815, 905, 975, 1055}},
    {"only team 1 and Fly: the first box starts 10 left of the centre",
     {1920, 1080},
     {{1, 50}, {1, 40}, {3, 30}},
     5,
     {955, 1035, 1105}},
    {"fractional widths: the block drops the fraction, the drawing keeps it",
     {1920, 1080},
     {{0, 60}, {0, 40.5f}, {1, 50}},
     145,
     {815, 905, 975.5f}},
    {"two fractional widths: each entry's fraction is dropped on its own",
     {1920, 1080},
     {{0, 40.5f}, {0, 40.5f}, {1, 50}},
     125,
     {835, 905.5f, 976}},
    {"team 1 first: every team-0 entry counts 20 more",
     {1920, 1080},
     {{1, 50}, {0, 60}, {0, 40}, {3, 30}},
     165,
     {795, 875, 965, 1035}},
    {"empty list", {1920, 1080}, {}, 5, {}},
    {"zero-sized canvas", {0, 0}, {{0, 60}}, 75, {-75}},
    {"negative canvas width: the centre is truncated toward zero", {-3, 1080}, {{1, 50}}, 5, {-6}},
};

TEST_F(PlayerBar, LeftBlockAndPlacesAroundTheCentre) {
    for (const BarCase& bar : kBars) {
        SCOPED_TRACE(bar.name);
        hostCanvas.BeginFrame(hostCanvas.size, hostCanvas.view);
        hostCanvas.size = bar.canvasSize;
        const std::vector<KeyHint> hints = entries(bar.entries);

        EXPECT_EQ(tactora::MeasureLeftBlock(canvas, hints), bar.leftBlock);

        // Starts a new frame so that the list compared below holds what DrawPlayerBar does,
        // without the measuring done just above.
        hostCanvas.BeginFrame(hostCanvas.size, hostCanvas.view);
        tactora::DrawPlayerBar(canvas, hints);
        // Captions sit 30 above the bottom edge, at 1050 on a canvas 1080 high, and their boxes
        // start 5 higher.
        const float top = static_cast<float>(bar.canvasSize.Y) - 30.0f;
        std::vector<std::string> expected;
        // Captions are measured twice: first for the left block, whatever their group, and again
        // when each entry is drawn.
        for (const KeyHint& hint : hints) {
            expected.push_back(Line("GetStringSize", tactora::Caption(hint), 1.0f, 1.0f));
        }
        expected.push_back("GetSize");
        for (std::size_t i = 0; i < hints.size(); ++i) {
            const std::string caption = tactora::Caption(hints[i]);
            const float x = bar.captionX[i];
            // The order matters. The box is filled before its caption, which would otherwise be
            // covered, and white is set again because the box colour would still be in force. The
            // box is 26 high: 16 for the text and 5 on either side.
            expected.insert(expected.end(),
                            {Line("GetStringSize", caption, 1.0f, 1.0f),
                             "SetColorLinear 51 102 153 204",
                             Line("SetPositionF", Vector2F{x - 5, top - 5}),
                             Line("FillBoxF", Vector2F{bar.entries[i].width + 10, 26}),
                             Line("SetPositionF", Vector2F{x, top}), "SetColor 255 255 255 255",
                             Line("DrawString", caption, 1.0f, 1.0f)});
        }
        EXPECT_EQ(drawnOps(), expected);
    }
}

TEST_F(PlayerBar, TeamsFaceEachOtherAcrossTheCentre) {
    tactora::DrawPlayerBar(canvas, entries({{0, 60}, {0, 40}, {1, 50}, {3, 30}}));

    const auto boxes = hostCanvas.OpsOf<host::op::FillBoxF>();
    const auto places = hostCanvas.OpsOf<host::op::SetPositionF>();
    ASSERT_EQ(boxes.size(), 4u);
    // Positions alternate between box and caption, so indexes 2 and 4 are the second and third
    // boxes. The second runs from 900 for 50 pixels, leaving 10 on each side of the centre at 960.
    const float secondEnds = places[2].position.X + boxes[1].size.X;
    const float thirdBegins = places[4].position.X;
    EXPECT_EQ(secondEnds, 950.0f);
    EXPECT_EQ(thirdBegins, 970.0f);
    EXPECT_EQ(places[0].position.Y, 1045.0f);
    EXPECT_EQ(places[1].position.Y, 1050.0f);
}

TEST_F(PlayerBar, BoxesTakeTheEntryColourWithAlpha204) {
    // The alphas 1, 0 and 0.5 differ on purpose: the result is 204 for each of them. Colour
    // channels are scaled without rounding, so 0.35 becomes about 89.25.
    const LinearColor colours[] = {
        {0.35f, 0.55f, 1.0f, 1.0f}, {1.0f, 0.6f, 0.2f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.5f}};
    std::vector<KeyHint> hints;
    for (const LinearColor& colour : colours) {
        hints.push_back({"1", "Name", true, colour, 0});
    }
    tactora::DrawPlayerBar(canvas, hints);

    const auto set = hostCanvas.OpsOf<host::op::SetColorLinear>();
    ASSERT_EQ(set.size(), std::size(colours));
    for (std::size_t i = 0; i < set.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(set[i].color, (LinearColor{colours[i].R * 255.0f, colours[i].G * 255.0f,
                                             colours[i].B * 255.0f, 204.0f}));
    }
}

TEST_F(PlayerBar, CaptionsReachTheCanvasByteForByte) {
    // The third name is given its length, because a plain literal would end at the zero byte. The
    // second is not valid UTF-8.
    const std::string names[] = {std::string(5000, 'x'), "\xff\xfe\xc3", std::string("a\0b\n\t", 5),
                                 ""};
    std::vector<KeyHint> hints;
    for (const std::string& name : names) {
        hints.push_back({"1", name, true, LinearColor{}, 0});
    }
    hostCanvas.size = {1920, 1080};
    tactora::DrawPlayerBar(canvas, hints); // the fixed metrics: 8 per code point

    const auto texts = hostCanvas.OpsOf<host::op::DrawString>();
    ASSERT_EQ(texts.size(), std::size(names));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].text, names[i] + " (1)");
    }
    // 5004, 7, 9 and 4 code points wide: the block is their boxes, three gaps and 5.
    const float left = 8.0f * (5004 + 7 + 9 + 4) + 4 * 10 + 3 * 20 + 5;
    // Index 1 is the first caption, as index 0 is its box. The block comes to 40297, so the
    // caption lands at -39337: the position is not clamped to the canvas.
    EXPECT_EQ(hostCanvas.OpsOf<host::op::SetPositionF>()[1].position.X, 960.0f - left);
}

// A caption the canvas cannot measure adds nothing to the left block; the others still count.
TEST_F(PlayerBar, UnmeasurableCaptionAddsNothingToTheLeftBlock) {
    struct Odd {
        const char* name;
        float width;
    };
    // None of these fits a 32-bit int, and converting such a float to int is undefined in C++, so
    // the sum has to be checked before it is converted.
    constexpr Odd kOdd[] = {{"NaN", kNaN},
                            {"infinite", kInf},
                            {"negative infinite", -kInf},
                            {"beyond the int range", 3e9f},
                            {"beyond the negative int range", -3e9f}};
    for (const Odd& odd : kOdd) {
        SCOPED_TRACE(odd.name);
        // Position matters because of the gap of 20. Last in the list, the odd entry adds neither
        // width nor gap; first, it still takes position 0 from the 60 entry.
        for (const bool first : {true, false}) {
            std::vector<Entry> list{{0, 60}, {0, 40}};
            list.insert(first ? list.begin() : list.end(), Entry{0, odd.width});
            // Measured alone, 60 and 40 give 145; with the odd entry first, the 60 entry is
            // no longer at position 0 and counts 20 more.
            EXPECT_EQ(tactora::MeasureLeftBlock(canvas, entries(list)), first ? 165 : 145);
        }
    }
}

// The sum is truncated after every entry, so a vast first entry leaves room for the + 5.
TEST_F(PlayerBar, LeftBlockNearTheIntLimitDoesNotOverflow) {
    // 2147483520 is the largest float below 2^31.
    EXPECT_EQ(tactora::MeasureLeftBlock(canvas, entries({{0, 2147483520.0f - 10}})),
              2147483520 + 5);
    // The first entry's sum is the largest float that still fits, and 5 more stays under
    // 2147483647. Adding the second entry would pass the limit, so it adds nothing.
    EXPECT_EQ(tactora::MeasureLeftBlock(canvas, entries({{0, 2147483520.0f - 10}, {0, 1e9f}})),
              2147483520 + 5);
}

TEST_F(PlayerBar, CanvasHeightAtTheIntLimit) {
    // Taking 30 off this height as an int would overflow, so the expected value needs the
    // conversion to float to come first.
    hostCanvas.size = {1920, std::numeric_limits<std::int32_t>::min()};
    tactora::DrawPlayerBar(canvas, entries({{0, 60}}));
    // −2^31 − 30 rounds back to −2^31 as a float.
    EXPECT_EQ(hostCanvas.OpsOf<host::op::SetPositionF>()[1].position.Y, -2147483648.0f);
}

} // namespace
