// The frame render pass through the loaded plugin: nothing outside a replay, then the legend,
// the player bar, the crosshair and the boost amounts in that order under their toggles, and
// the HUD toggle's two states.

#include "CanvasOps.h"
#include "HostFixture.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using canvas_ops::Append;
using canvas_ops::LegendHintOps;
using Ops = std::vector<std::string>;

// The five fixed hints on a 1920-wide canvas; captions are 8 pixels per character, 16 high.
Ops LegendShown() {
    Ops ops;
    Append(ops, LegendHintOps("Draw (V)", 20, Vector2{43, 37}, false));
    Append(ops, LegendHintOps("Clear (C)", 150, Vector2{169, 37}, false));
    Append(ops, LegendHintOps("Crosshair (X)", 280, Vector2{283, 37}, false));
    Append(ops, LegendHintOps("Boost (B)", 410, Vector2{429, 37}, false));
    Append(ops, LegendHintOps("Hide HUD (O)", 1770, Vector2{1777, 37}, true));
    return ops;
}
Ops LegendHidden() {
    return LegendHintOps("Show HUD (O)", 1770, Vector2{1777, 37}, true);
}
// Without players (no replay tick yet) the bar only reads the canvas size.
const Ops kEmptyPlayerBar{"GetSize"};
// With no line yet the play-line step only sets its colour.
const Ops kNoPlayLines{"SetColor 255 255 0 255"};
const Ops kCrosshair{"SetColor 255 255 255 255", "GetSize", "DrawLine 960 532 960 548 2",
                     "DrawLine 952 540 968 540 2"};
// One car straight ahead of the camera, half full.
const Ops kBoostOfOneCar{"SetColor 255 255 255 255", "Project 960 540", "SetPosition 960 540",
                         "DrawString \"50\" 1.5 1.5"};

Ops Join(std::initializer_list<Ops> parts) {
    Ops all;
    for (const Ops& part : parts) {
        Append(all, part);
    }
    return all;
}

class RenderPass : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        world.AddCar("Aster", "Id0", 0, {1000, 0, 0}, 0.5f); // the camera sits at the origin
    }
    Ops frameOps() {
        frame();
        return canvas_ops::Describe(canvas.Ops());
    }
};

TEST_F(RenderPass, OutsideAReplayNothingIsAskedOrDrawn) {
    command("show_crosshair");
    command("show_player_boost");
    world.inReplay = false;
    auto& calls = startTrace();
    frame();
    EXPECT_TRUE(canvas.Ops().empty());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call, host::Call::GameWrapper_IsInReplay);
}

TEST_F(RenderPass, EveryToggleOffDrawsTheLegendThenThePlayerBar) {
    EXPECT_EQ(frameOps(), Join({LegendShown(), kEmptyPlayerBar, kNoPlayLines}));
}

TEST_F(RenderPass, LaterStepsDrawOverEarlierOnes) {
    command("show_player_boost"); // given first, still drawn last
    command("show_crosshair");
    EXPECT_EQ(frameOps(),
              Join({LegendShown(), kEmptyPlayerBar, kNoPlayLines, kCrosshair, kBoostOfOneCar}));
}

TEST_F(RenderPass, CrosshairStaysWhileALineIsDrawn) {
    command("show_crosshair");
    command("draw_line");
    frame();
    const Ops ops = canvas_ops::Describe(canvas.Ops());
    ASSERT_GE(ops.size(), kCrosshair.size());
    EXPECT_EQ(Ops(ops.end() - std::ssize(kCrosshair), ops.end()), kCrosshair);
    EXPECT_EQ(Ops(ops.begin(), ops.begin() + std::ssize(LegendShown())), LegendShown());
}

struct HudStep {
    const char* line; // the console line given before the frame; null: none
    bool hidden;
};

constexpr HudStep kHudSteps[] = {
    {nullptr, false},
    {"hide_hud", true},
    {nullptr, true},
    {"hide_hud", false},
    {"hide_hud now please", true}, // extra words change nothing
    {"hide_hud", false},
};

// The legend is rebuilt every frame, so the label follows from the next frame on and no hint
// is drawn twice. Play lines, crosshair and boost follow their own keys.
TEST_F(RenderPass, HudToggleHidesTheRowAndTheBarButNotThePinnedHint) {
    command("show_crosshair");
    command("show_player_boost");
    for (const HudStep& step : kHudSteps) {
        SCOPED_TRACE(step.line ? step.line : "no command");
        if (step.line) {
            command(step.line);
        }
        const Ops legend = step.hidden ? LegendHidden() : Join({LegendShown(), kEmptyPlayerBar});
        EXPECT_EQ(frameOps(), Join({legend, kNoPlayLines, kCrosshair, kBoostOfOneCar}));
    }
}

TEST_F(RenderPass, TogglesGivenOutsideAReplayShowInTheNextReplayFrame) {
    world.inReplay = false;
    command("show_crosshair");
    command("show_player_boost");
    command("hide_hud");
    frame();
    EXPECT_TRUE(canvas.Ops().empty());

    world.inReplay = true;
    EXPECT_EQ(frameOps(), Join({LegendHidden(), kNoPlayLines, kCrosshair, kBoostOfOneCar}));
}

struct CrosshairCase {
    const char* name;
    Vector2 canvasSize;
    Ops arms; // vertical, then horizontal
};

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

const CrosshairCase kCrosshairs[] = {
    {"1920 x 1080", {1920, 1080}, {"DrawLine 960 532 960 548 2", "DrawLine 952 540 968 540 2"}},
    {"odd 1919 x 1079: centre (959, 539)",
     {1919, 1079},
     {"DrawLine 959 531 959 547 2", "DrawLine 951 539 967 539 2"}},
    {"empty canvas", {0, 0}, {"DrawLine 0 -8 0 8 2", "DrawLine -8 0 8 0 2"}},
    {"negative size halves toward zero",
     {-3, -3},
     {"DrawLine -1 -9 -1 7 2", "DrawLine -9 -1 7 -1 2"}},
    {"most negative size",
     {kMin, kMin},
     {"DrawLine -1073741824 -1073741832 -1073741824 -1073741816 2",
      "DrawLine -1073741832 -1073741824 -1073741816 -1073741824 2"}},
    {"largest size",
     {kMax, kMax},
     {"DrawLine 1073741823 1073741815 1073741823 1073741831 2",
      "DrawLine 1073741815 1073741823 1073741831 1073741823 2"}},
};

TEST_F(RenderPass, CrosshairCrossesTheCanvasCentre) {
    command("show_crosshair");
    for (const CrosshairCase& row : kCrosshairs) {
        SCOPED_TRACE(row.name);
        canvasSize = row.canvasSize;
        const Ops ops = frameOps();
        const Ops expected = Join({{"SetColor 255 255 255 255", "GetSize"}, row.arms});
        ASSERT_GE(ops.size(), expected.size());
        EXPECT_EQ(Ops(ops.end() - std::ssize(expected), ops.end()), expected);
    }
}

} // namespace

namespace {

// After a replay tick the roster's entries appear in the bar, team 0 left of the centre.
TEST_F(HostFixture, PlayerBarFollowsTheLegendWithTheRostersEntries) {
    world.AddTeam({0.2f, 0.4f, 0.6f, 1.0f});
    world.AddTeam({1.0f, 0.5f, 0.0f, 0.0f});
    world.AddCar("Ann", "IdA", 0, {}, 1.0f);
    world.AddCar("Cy", "IdC", 1, {}, 1.0f);
    world.AddCar("Bob", "IdB", 0, {}, 1.0f);
    tick();
    frame();

    std::vector<std::string> texts;
    for (const auto& text : drawn<host::op::DrawString>()) {
        texts.emplace_back(text.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Draw (V)", "Clear (C)", "Crosshair (X)",
                                               "Boost (B)", "Hide HUD (O)", "Ann (1)", "Bob (2)",
                                               "Cy (3)", "Fly (4)"}));

    // Captions 56, 56, 48 and 56 wide: the left block is 66 + 86 + 5.
    std::vector<float> captionX;
    const auto places = drawn<host::op::SetPositionF>();
    for (std::size_t i = 1; i < places.size(); i += 2) {
        captionX.push_back(places[i].position.X);
        EXPECT_EQ(places[i].position.Y, 1050.0f);
    }
    EXPECT_EQ(captionX, (std::vector<float>{803, 889, 975, 1053}));

    const auto colours = drawn<host::op::SetColorLinear>();
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours[0].color, (LinearColor{0.2f * 255, 0.4f * 255, 0.6f * 255, 204}));
    EXPECT_EQ(colours[2].color, (LinearColor{255, 127.5f, 0, 204}));
}

} // namespace
