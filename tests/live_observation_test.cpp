// What the live window's inspector reads from a frame's draw list: the plugin's state as a user
// of the game sees it on screen.

#include "host/live/Observation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace host;

TEST(Observe, ReadsTheCrosshairBoostLegendPlayersAndPlayLinesFromTheDrawList) {
    Canvas canvas;
    canvas.BeginFrame({640, 360}, std::nullopt);
    auto text = [&canvas](const char* t) { return op::DrawString{canvas.KeepText(t), 1, 1}; };
    canvas.AddOps(
        {// A play line of three points, its projections between the segments, then one of two.
         op::SetColor{255, 255, 0, 255}, op::ProjectF{{}, {10, 10}}, op::ProjectF{{}, {20, 10}},
         op::DrawLineF{{10, 10}, {20, 10}}, op::ProjectF{{}, {30, 12}},
         op::DrawLineF{{20, 10}, {30, 12}}, op::DrawLineF{{100, 100}, {110, 100}},
         // A white segment is no play line.
         op::SetColor{255, 255, 255, 255}, op::DrawLineF{{110, 100}, {120, 100}},
         // The crosshair's two arms through the centre.
         op::DrawLine{{320, 174}, {320, 186}, 2}, op::DrawLine{{314, 180}, {326, 180}, 2},
         text("57"), text("100"), text("101"), text("Draw (V)"), text("Hide HUD (O)"),
         text("Aster (1)"), text("Fly (7)"), text("Jürgen")});
    World world;
    world.camera->state = kCarCameraState;
    world.camera->focusActor = "Player_a";

    const live::PluginView seen = live::Observe(canvas, world);
    EXPECT_TRUE(seen.crosshair);
    EXPECT_EQ(seen.boostAmounts, 2u) << "101 is no boost amount";
    EXPECT_EQ(seen.legend, (std::vector<std::string>{"Draw (V)", "Hide HUD (O)"}));
    EXPECT_EQ(seen.players, (std::vector<std::string>{"Aster (1)", "Fly (7)"}));
    EXPECT_EQ(seen.lines, (std::vector<std::size_t>{3, 2}));
    EXPECT_EQ(seen.cameraState, kCarCameraState);
    EXPECT_EQ(seen.focus, "Player_a");
}

TEST(Observe, OneArmOrAnOffCentreCrossIsNoCrosshair) {
    struct Row {
        const char* name;
        std::vector<CanvasOp> ops;
    };
    const Row rows[] = {
        {"one arm", {op::DrawLine{{320, 174}, {320, 186}, 2}}},
        {"off centre",
         {op::DrawLine{{300, 174}, {300, 186}, 2}, op::DrawLine{{294, 180}, {306, 180}, 2}}},
        {"nothing", {}},
    };
    World world;
    world.camera.reset();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas;
        canvas.BeginFrame({640, 360}, std::nullopt);
        canvas.AddOps(row.ops);
        const live::PluginView seen = live::Observe(canvas, world);
        EXPECT_FALSE(seen.crosshair);
        EXPECT_EQ(seen.cameraState, "");
    }
}

TEST(SpreadOf, GivesTheMedianAndThe99thPercentile) {
    std::vector<double> samples;
    for (int i = 100; i >= 1; --i) {
        samples.push_back(i);
    }
    const live::Spread spread = live::SpreadOf(samples);
    EXPECT_EQ(spread.median, 50.5);
    EXPECT_EQ(spread.p99, 99.0);
    EXPECT_EQ(live::SpreadOf({3.0}).p99, 3.0);
    EXPECT_EQ(live::SpreadOf({}).median, 0.0);
}

} // namespace
