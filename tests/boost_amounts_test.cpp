// Boost amounts over the cars: the whole-number text, cars without a boost component, amounts
// with no whole number and replays without cars, drawn by the controller onto a recording
// canvas; and the command through the loaded plugin.

#include "CanvasOps.h"
#include "HostFixture.h"
#include "controllers/PlayerBoostController.h"
#include "plugin/Tactora.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using canvas_ops::Line;
using Ops = std::vector<std::string>;

// The boost step alone, on a canvas that sees through the world's camera.
class BoostAmounts : public CanvasTest {
protected:
    void SetUp() override { plugin.gameHandle = std::make_shared<GameWrapper>(&context); }

    Ops boostOps() {
        hostCanvas.BeginFrame({1920, 1080}, world.CameraPoseNow());
        controller.DrawBoostAmounts(canvas);
        return drawnOps();
    }

    host::PluginContext context{&world, 1};
    tactora::Tactora plugin;
    tactora::PlayerBoostController controller{&plugin};
};

struct AmountCase {
    const char* name;
    std::optional<float> amount; // none: the car has no boost component
    const char* text;            // null: nothing is drawn for the car
};

constexpr AmountCase kAmounts[] = {
    {"a third", 0.33f, "33"},
    {"full", 1.0f, "100"},
    {"just under full", 0.999f, "99"},
    {"0.575 truncated", 0.575f, "57"},
    {"empty", 0.0f, "0"},
    {"no boost component", std::nullopt, nullptr},
    {"negative", -0.25f, "-25"},
    {"a little below zero truncates to 0", -0.001f, "0"},
    {"NaN", kNaN, nullptr},
    {"infinite", kInf, nullptr},
    {"negative infinite", -kInf, nullptr},
    {"times 100 rounds to 2^31", 21474836.0f, nullptr},
    {"times 100 just below 2^31", 21474834.0f, "2147483392"},
    {"times 100 is -2^31", -21474836.0f, "-2147483648"},
    {"vast", 1e30f, nullptr},
};

// Each car's text sits at its projected place; every case is one car of the same replay.
TEST_F(BoostAmounts, WholeNumberAtEachCar) {
    for (std::size_t k = 0; k < std::size(kAmounts); ++k) {
        // 125 units right of the camera's line of sight at distance 1000 is 120 pixels.
        world.AddCar("Car" + std::to_string(k), "Id", 0, {1000, 125.0f * k, 0}, kAmounts[k].amount);
    }
    const Ops ops = boostOps();

    Ops expected{"SetColor 255 255 255 255"};
    for (std::size_t k = 0; k < std::size(kAmounts); ++k) {
        const Vector2 at{960 + 120 * static_cast<std::int32_t>(k), 540};
        expected.push_back(Line("Project", at));
        expected.push_back(Line("SetPosition", at));
        if (kAmounts[k].text) {
            expected.push_back(Line("DrawString", std::string(kAmounts[k].text), 1.5f, 1.5f));
        }
    }
    EXPECT_EQ(ops, expected);
}

struct ReplayCase {
    const char* name;
    void (*arrange)(host::World&);
    Ops expected;
};

const ReplayCase kReplays[] = {
    {"no replay", [](host::World& world) { world.replay.reset(); }, {}},
    {"a replay without a car list", [](host::World& world) { world.replay->cars.reset(); }, {}},
    {"no cars", [](host::World&) {}, {"SetColor 255 255 255 255"}},
    {"a null car between two cars",
     [](host::World& world) {
         world.AddCar("A", "IdA", 0, {1000, 0, 0}, 0.5f);
         world.replay->cars->items.push_back(nullptr);
         world.AddCar("B", "IdB", 1, {1000, 125, 0}, 0.25f);
     },
     {"SetColor 255 255 255 255", "Project 960 540", "SetPosition 960 540",
      "DrawString \"50\" 1.5 1.5",
      // nothing is asked of the null car, not even where it stands
      "Project 1080 540", "SetPosition 1080 540", "DrawString \"25\" 1.5 1.5"}},
};

TEST_F(BoostAmounts, ReplaysWithoutCarsOrWithNullOnes) {
    for (const ReplayCase& replay : kReplays) {
        SCOPED_TRACE(replay.name);
        world.replay = std::make_unique<host::Replay>();
        world.replay->cars.emplace();
        replay.arrange(world);
        EXPECT_EQ(boostOps(), replay.expected);
    }
}

using BoostCommand = HostFixture;

TEST_F(BoostCommand, ToggleShowsAndHidesWhileTheHintStays) {
    world.AddCar("A", "IdA", 0, {1000, 0, 0}, 0.5f);
    for (const bool shown : {true, false, true}) {
        SCOPED_TRACE(shown);
        command("show_player_boost");
        frame();
        const auto texts = drawn<host::op::DrawString>();
        EXPECT_EQ(
            std::count_if(texts.begin(), texts.end(), [](const auto& t) { return t.text == "50"; }),
            shown ? 1 : 0);
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                                [](const auto& t) { return t.text == "Boost (B)"; }));
    }
}

} // namespace
