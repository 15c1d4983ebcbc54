// The key legend row: where each hint's box and caption land, pinned hints, the hidden HUD,
// and captions the canvas measures in ways that have no pixel position.

#include "CanvasOps.h"
#include "TestValues.h"
#include "overlay/KeyLegend.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using canvas_ops::Append;
using canvas_ops::LegendHintOps;

constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();

struct Drawn {
    std::size_t hint;            // which hint of the row
    std::int32_t boxX;           // the box's left edge; its top is always 25
    std::optional<Vector2> text; // where the caption is drawn; none: left out
};

struct RowCase {
    const char* name;
    const char* hints; // one letter per hint: 'p' pinned, '-' in the row
    bool hidden;
    std::int32_t width;
    Vector2F caption; // what the canvas measures every caption as
    std::vector<Drawn> drawn;
};

const RowCase kRows[] = {
    {"five hints, the fifth pinned",
     "----p",
     false,
     1920,
     {50, 16},
     {{0, 20, {{50, 37}}},
      {1, 150, {{180, 37}}},
      {2, 280, {{310, 37}}},
      {3, 410, {{440, 37}}},
      {4, 1770, {{1800, 37}}}}},
    {"a pinned hint in the middle leaves its slot empty",
     "-p--",
     false,
     1920,
     {50, 16},
     {{0, 20, {{50, 37}}}, {1, 1770, {{1800, 37}}}, {2, 280, {{310, 37}}}, {3, 410, {{440, 37}}}}},
    {"two pinned hints at the same place, the later on top",
     "p-p",
     false,
     1920,
     {50, 16},
     {{0, 1770, {{1800, 37}}}, {1, 150, {{180, 37}}}, {2, 1770, {{1800, 37}}}}},
    {"HUD hidden: only the pinned hints",
     "-p--p",
     true,
     1920,
     {50, 16},
     {{1, 1770, {{1800, 37}}}, {4, 1770, {{1800, 37}}}}},
    {"HUD hidden without a pinned hint draws nothing", "---", true, 1920, {50, 16}, {}},
    {"empty list", "", false, 1920, {50, 16}, {}},
    {"caption 51 wide: 29.5 truncated", "-", false, 1920, {51, 16}, {{0, 20, {{49, 37}}}}},
    {"caption 17 high: 36.5 truncated", "-", false, 1920, {50, 17}, {{0, 20, {{50, 36}}}}},
    {"caption wider than its box overflows on both sides, truncated toward zero",
     "-",
     false,
     1920,
     {201, 16},
     {{0, 20, {{-25, 37}}}}},
    {"canvas narrower than 150 puts the pinned box at a negative x",
     "p",
     false,
     100,
     {50, 16},
     {{0, -50, {{-20, 37}}}}},
    {"zero-wide canvas", "p", false, 0, {50, 16}, {{0, -150, {{-120, 37}}}}},
    {"canvas width at the int limit holds the pinned box there",
     "p",
     false,
     kMinInt,
     {50, 16},
     {{0, kMinInt, {{kMinInt, 37}}}}},
    {"NaN width: box without caption",
     "--",
     false,
     1920,
     {kNaN, 16},
     {{0, 20, std::nullopt}, {1, 150, std::nullopt}}},
    {"NaN height: box without caption", "-", false, 1920, {50, kNaN}, {{0, 20, std::nullopt}}},
    {"infinite width", "-", false, 1920, {kInf, 16}, {{0, 20, std::nullopt}}},
    {"negative infinite width", "-", false, 1920, {-kInf, 16}, {{0, 20, std::nullopt}}},
    {"width beyond the int range", "-", false, 1920, {-1e10f, 16}, {{0, 20, std::nullopt}}},
    {"height beyond the int range", "-", false, 1920, {50, 1e10f}, {{0, 20, std::nullopt}}},
};

TEST_F(CanvasTest, LegendRowPlacesBoxesAndCentresCaptions) {
    for (const RowCase& row : kRows) {
        SCOPED_TRACE(row.name);
        hostCanvas.BeginFrame(hostCanvas.size, hostCanvas.view);
        hostCanvas.size = {row.width, 1080};
        measureEveryCaptionAs(row.caption);

        const std::string pins = row.hints;
        std::vector<tactora::KeyHint> hints;
        // Appended rather than "K" + text, which GCC 12 at -O3 wrongly flags as overlapping.
        auto numbered = [](const char* prefix, std::size_t i) {
            std::string text = prefix;
            text += std::to_string(i);
            return text;
        };
        for (std::size_t i = 0; i < pins.size(); ++i) {
            hints.push_back(
                {numbered("K", i), numbered("Hint", i), pins[i] == 'p', tactora::kHintBoxColor, 0});
        }
        tactora::DrawLegendRow(canvas, hints, row.hidden);

        std::vector<std::string> expected;
        for (const Drawn& drawn : row.drawn) {
            Append(expected, LegendHintOps(tactora::Caption(hints[drawn.hint]), drawn.boxX,
                                           drawn.text, pins[drawn.hint] == 'p'));
        }
        EXPECT_EQ(drawnOps(), expected);
    }
}

} // namespace
