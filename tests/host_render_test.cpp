// The frame painter: its font agrees with the canvas's metrics, and whatever a plugin draws,
// however odd, makes a picture rather than a fault.

#if defined(TACTORA_PNG)

#include "host/render/FramePainter.h"

#include "TestValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using host::render::DrawableText;

TEST(DrawableText, KeepsUtf8AndReplacesEachBadByteAndNul) {
    struct Row {
        const char* name;
        std::string text;
        std::string drawable;
    };
    const Row rows[] = {
        {"plain", "Hide HUD (O)", "Hide HUD (O)"},
        {"multibyte", "J\xC3\xBCrgen \xE2\x82\xAC", "J\xC3\xBCrgen \xE2\x82\xAC"},
        {"stray byte",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"cut sequence", "a\xE2\x82", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"nul", std::string("a\0b", 3),
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DrawableText(row.text), row.drawable);
    }
}

TEST(Font, MeasuresLinearlyInEachScale) {
    const host::render::FramePainter painter;
    const host::TextMetrics metrics = painter.Metrics();
    const Vector2F one = metrics("Crosshair (X)", 1.0f, 1.0f);
    EXPECT_GT(one.X, 60.0f);
    EXPECT_LT(one.X, 110.0f) << "a legend caption fits its box";
    EXPECT_GT(one.Y, 10.0f);
    const Vector2F scaled = metrics("Crosshair (X)", 2.0f, 1.5f);
    EXPECT_FLOAT_EQ(scaled.X, 2.0f * one.X);
    EXPECT_FLOAT_EQ(scaled.Y, 1.5f * one.Y);
    EXPECT_EQ(metrics("", 1.0f, 1.0f).X, 0.0f);
}

// A canvas whose ops fill it white, then draw the given odd op over it in black.
host::Canvas OddCanvas(host::CanvasOp odd) {
    host::Canvas canvas;
    canvas.size = {64, 48};
    canvas.ops = {host::op::SetColor{255, 255, 255, 255}, host::op::SetPosition{{0, 0}},
                  host::op::FillBox{{64, 48}}, host::op::SetColor{0, 0, 0, 255}, std::move(odd)};
    return canvas;
}

TEST(Renderer, OddOpsMakeAPictureAndDrawNothingWild) {
    struct Row {
        const char* name;
        host::CanvasOp op;
    };
    const Row rows[] = {
        {"NaN line", host::op::DrawLineF{{kNaN, 0}, {10, 10}}},
        {"infinite width", host::op::DrawLineFWithWidth{{0, 0}, {10, 10}, kInf}},
        {"far line", host::op::DrawLineF{{-1e9f, 30}, {1e9f, 30}}},
        {"NaN box", host::op::FillBoxF{{kNaN, 5}}},
        {"zero text scale", host::op::DrawString{"Boost (B)", 0.0f, 1.0f}},
        {"NaN text scale", host::op::DrawString{"Boost (B)", kNaN, kNaN}},
        {"huge text scale", host::op::DrawString{"Boost (B)", 1e20f, 1e20f}},
        {"bad UTF-8", host::op::DrawString{"\xFF\xFE", 1.0f, 1.0f}},
        {"NaN colour", host::op::SetColorLinear{{kNaN, kInf, -1, 300}}},
    };
    const host::render::FramePainter painter;
    const host::World world;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::Canvas canvas = OddCanvas(row.op);
        std::optional<host::render::Image> image;
        ASSERT_NO_THROW(image.emplace(painter.Render(world, canvas)));
        // Lines and texts that cannot be drawn leave the corner alone.
        if (std::string(row.name) != "far line") {
            const auto corner = image->Pixel(60, 44);
            EXPECT_EQ(corner, (std::array<std::uint8_t, 3>{255, 255, 255}));
        }
    }

    // A line from far away to far away still crosses the picture where it should.
    const auto image =
        painter.Render(world, OddCanvas(host::op::DrawLineF{{-1e9f, 30}, {1e9f, 30}}));
    EXPECT_EQ(image.Pixel(32, 30), (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(image.Pixel(32, 10), (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST(Renderer, OddCamerasStillMakeAPicture) {
    struct Row {
        const char* name;
        host::CameraPose pose;
    };
    const Row rows[] = {
        {"inside a car", {{0, 0, 17}, {0, 0, 0}, 90}},
        {"no field of view", {{0, -6000, 1000}, {-2000, 16384, 0}, 0}},
        {"a half turn of view", {{0, -6000, 1000}, {-2000, 16384, 0}, 180}},
        {"NaN place", {{kNaN, 0, 0}, {0, 0, 0}, 90}},
        {"upside down", {{0, -6000, 1000}, {16384, 0, 32768}, 90}},
    };
    host::World world;
    world.AddTeam({0, 0, 1, 1});
    world.AddCar("Bee", "b", 0, {0, 0, 17}, 0.5f);
    world.AddCar("Odd", "o", 7, {kNaN, 0, 17}, std::nullopt);
    world.ball = Vector{0, 300, 93};
    const host::render::FramePainter painter;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::Canvas canvas;
        canvas.size = {160, 90};
        canvas.view = row.pose;
        EXPECT_NO_THROW((void)painter.Render(world, canvas));
    }
}

} // namespace

#endif
