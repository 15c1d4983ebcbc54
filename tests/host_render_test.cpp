// The frame painter: its font agrees with the canvas's metrics, and whatever a plugin draws,
// however odd, makes a picture rather than a fault.

#if defined(TACTORA_PNG)

#include "host/render/FramePainter.h"
#include "host/render/PixelLines.h"

#include "TestValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using host::render::DrawableText;

// Cairo takes text as NUL-terminated UTF-8, so a NUL would cut the text short and a bad byte would
// put the context into an error state. Each such byte becomes one U+FFFD, the bytes EF BF BD: a
// sequence cut after two bytes gives two of them, not one.
TEST(DrawableText, KeepsUtf8AndReplacesEachBadByteAndNul) {
    struct Row {
        const char* name;
        std::string text;
        std::string drawable;
    };
    // Some literals are split because a hex escape takes in every hex digit after it, and the
    // letter b is one. The NUL row passes its length, since a string built from a plain pointer
    // would stop at the NUL. The surrogate row has the right shape for three bytes but encodes a
    // code point that UTF-8 forbids, so all three are replaced.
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
    // The scales differ so that a mix-up shows: the first may stretch only the width and the
    // second only the height.
    const Vector2F scaled = metrics("Crosshair (X)", 2.0f, 1.5f);
    EXPECT_FLOAT_EQ(scaled.X, 2.0f * one.X);
    EXPECT_FLOAT_EQ(scaled.Y, 1.5f * one.Y);
    EXPECT_EQ(metrics("", 1.0f, 1.0f).X, 0.0f);
}

// A canvas whose ops fill it white, then draw the given odd op over it in black.
host::Canvas OddCanvas(host::CanvasOp odd) {
    host::Canvas canvas;
    canvas.size = {64, 48};
    // Ops run in order, so black is already set when the odd op comes, and any ink it leaves shows
    // against the white.
    canvas.AddOps({host::op::SetColor{255, 255, 255, 255}, host::op::SetPosition{{0, 0}},
                   host::op::FillBox{{64, 48}}, host::op::SetColor{0, 0, 0, 255}, odd});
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
        // Declared outside the macro so that the picture outlives the statement that makes it. If
        // Render throws, ASSERT_NO_THROW leaves the test, so the optional is filled whenever the
        // corner is read.
        std::optional<host::render::Image> image;
        ASSERT_NO_THROW(image.emplace(painter.Render(world, canvas)));
        // Lines and texts that cannot be drawn leave the corner alone.
        if (std::string(row.name) != "far line") {
            // Far from the lines' end at (10, 10), so only an op that runs wild would colour it.
            const auto corner = image->Pixel(60, 44);
            EXPECT_EQ(corner, (std::array<std::uint8_t, 3>{255, 255, 255}));
        }
    }

    // A line from far away to far away still crosses the picture where it should.
    const auto image =
        painter.Render(world, OddCanvas(host::op::DrawLineF{{-1e9f, 30}, {1e9f, 30}}));
    // The ends are 1e9 away on both sides of a picture 64 pixels wide, yet the line must pass
    // through row 30 and leave row 10 white.
    EXPECT_EQ(image.Pixel(32, 30), (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(image.Pixel(32, 10), (std::array<std::uint8_t, 3>{255, 255, 255}));
}

TEST(Renderer, OddCamerasStillMakeAPicture) {
    struct Row {
        const char* name;
        host::CameraPose pose;
    };
    // The first camera sits at the very place of Bee's car. The angles 0 and 180 are the limits of
    // a perspective view: the tangent of half the angle is zero for one and grows without bound
    // for the other.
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
    // Puts a NaN into the scene itself, so every camera above also meets a car that has no usable
    // place, and one without boost.
    world.AddCar("Odd", "o", 7, {kNaN, 0, 17}, std::nullopt);
    world.ball = Vector{0, 300, 93};
    const host::render::FramePainter painter;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::Canvas canvas;
        canvas.size = {160, 90};
        canvas.view = row.pose;
        // Only the absence of an exception is checked; what the picture shows is left open.
        EXPECT_NO_THROW((void)painter.Render(world, canvas));
    }
}

// Where a picture's ink lies: its amount (the red channel's sum, in whole pixels) and centre.
struct Ink {
    double amount = 0, x = 0, y = 0;
};

// Each pixel counts at its centre, weighted by its red value. A single full pixel at (3, 0) gives
// an amount of 1 and a centre of (3.5, 0.5).
Ink InkOf(const host::render::Image& image) {
    Ink ink;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const double value = image.Pixel(x, y)[0] / 255.0;
            ink.amount += value;
            ink.x += value * (x + 0.5);
            ink.y += value * (y + 0.5);
        }
    }
    // A blank picture keeps its centre at 0, as dividing by no ink would give NaN.
    if (ink.amount > 0) {
        ink.x /= ink.amount;
        ink.y /= ink.amount;
    }
    return ink;
}

// Whether every inked pixel of `picture` lies within `reach` pixels of one that `reference`
// inks: a line drawn in the right place, if not to the same edge.
bool InkedNear(const host::render::Image& picture, const host::render::Image& reference,
               int reach) {
    // The check goes one way only: ink that `reference` has and `picture` lacks goes unnoticed, so
    // callers ask twice with the pictures swapped. Both must have the same size, because the
    // window is clamped to `picture` alone.
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if (picture.Pixel(x, y)[0] == 0) {
                continue;
            }
            bool near = false;
            for (int v = std::max(0, y - reach); v <= std::min(picture.Height() - 1, y + reach);
                 ++v) {
                // Once a pixel is found, `near` also keeps this loop from starting on the
                // remaining rows, so a hit is not overwritten.
                for (int u = std::max(0, x - reach);
                     u <= std::min(picture.Width() - 1, x + reach) && !near; ++u) {
                    near = reference.Pixel(u, v)[0] != 0;
                }
            }
            if (!near) {
                return false;
            }
        }
    }
    return true;
}

// Lines written into the pixels put their ink where Cairo's stroke puts it, and as much of it.
// Only the ends differ, cut square to the longer axis: `reach` allows for them.
TEST(PixelLines, InkAsMuchAndWhereCairoPutsIt) {
    struct Row {
        const char* name;
        double x0, y0, x1, y1, width, alpha;
        int reach;
    };
    // The rows cover both main axes and both drawing directions, ends on and between pixels, and
    // lines that leave the picture. Where `reach` is 2, the square-cut ends of a sloped or wide
    // line may stray further from Cairo's.
    const Row rows[] = {
        {"level on the grid", 10, 20, 50, 20, 2, 1, 1},
        {"upright on the grid", 30, 5, 30, 45, 2, 1, 1},
        {"diagonal", 5, 5, 55, 45, 2, 1, 2},
        {"shallow between pixels", 3.3, 10.7, 57.9, 14.2, 1, 1, 1},
        {"steep, drawn upwards", 40.2, 58, 35.7, 2.5, 3, 1, 2},
        {"short", 20, 20, 21.5, 20.5, 2, 1, 1},
        {"wide and sloped", 10, 30, 50, 35, 12, 1, 2},
        {"half off the picture", -20, 30.5, 30, 30.5, 2, 1, 1},
        {"across the whole picture", -1000, -1000, 1000, 1000, 2, 1, 2},
        {"translucent", 8, 50, 56, 40, 4, 0.5, 2},
    };
    const host::render::Rgba white{1, 1, 1, 1};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::render::Image cairo(64, 64), pixels(64, 64);
        cairo_t* cr = cairo_create(cairo.Surface());
        host::render::Rgba color = white;
        color.a = row.alpha;
        host::render::SetSource(cr, color);
        host::render::Stroke2D(cr, row.x0, row.y0, row.x1, row.y1, row.width);
        cairo_destroy(cr);
        // Cairo asks for a flush before its pixels are touched directly and for mark_dirty
        // afterwards, so that it neither holds back drawing nor relies on stale contents.
        cairo_surface_flush(pixels.Surface());
        host::render::StrokePixels(*host::render::PixelsOf(pixels.Surface()),
                                   {row.x0, row.y0, row.x1, row.y1, row.width, color});
        cairo_surface_mark_dirty(pixels.Surface());

        const Ink expected = InkOf(cairo), drawn = InkOf(pixels);
        // Without this, two blank pictures would agree on everything below.
        ASSERT_GT(expected.amount, 0);
        // The flat pixel of margin is for short lines: the row from (20, 20) to (21.5, 20.5) has
        // only about 3 pixels of ink, and 3% of that is less than a tenth of a pixel.
        EXPECT_NEAR(drawn.amount, expected.amount, 0.03 * expected.amount + 1.0);
        EXPECT_LT(std::hypot(drawn.x - expected.x, drawn.y - expected.y), 0.3);
        // The first call finds stray ink, the second finds gaps.
        EXPECT_TRUE(InkedNear(pixels, cairo, row.reach)) << "ink where Cairo puts none";
        EXPECT_TRUE(InkedNear(cairo, pixels, row.reach)) << "no ink where Cairo puts some";
    }
}

TEST(PixelLines, DrawNothingForNoLengthNoWidthOrOffThePicture) {
    struct Row {
        const char* name;
        double x0, y0, x1, y1, width;
    };
    // The last two lines miss the picture even with their width counted: the one above stays over
    // two rows clear of the top edge, and the other has its left edge beyond column 64 throughout.
    const Row rows[] = {
        {"no length", 10, 10, 10, 10, 2},
        {"no width", 10, 10, 40, 30, 0},
        {"negative width", 10, 10, 40, 30, -2},
        {"NaN end", kNaN, 10, 40, 30, 2},
        {"infinite end", 10, 10, kInf, 30, 2},
        {"above the picture", -10, -5, 70, -3, 2},
        {"right of the picture", 66, -10, 90, 80, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host::render::Image image(64, 64);
        host::render::StrokePixels(*host::render::PixelsOf(image.Surface()),
                                   {row.x0, row.y0, row.x1, row.y1, row.width, {1, 1, 1, 1}});
        EXPECT_EQ(InkOf(image).amount, 0);
    }
}

// Many lines are written band by band, by several threads: the picture is the one that
// writing them one after the other makes, to the byte. Wide lines and lines far off the picture
// reach into bands they do not start in.
TEST(PixelLines, BandsMakeThePictureOneAtATimeMakes) {
    struct Case {
        const char* name;
        int width, height;
        double widest;
    };
    const Case cases[] = {{"one_band", 97, 31, 6.0},
                          {"a_few_bands", 97, 61, 6.0},
                          {"many_bands_wide_lines", 131, 407, 24.0},
                          {"many_bands_thin_lines", 40, 700, 1.0}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fixed seed gives the same lines on every run, so a failure can be repeated.
        std::mt19937 random(11);
        std::uniform_real_distribution<double> x(-20.0, row.width + 20.0),
            y(-20.0, row.height + 20.0), width(0.5, row.widest), shade(0.0, 1.0);
        std::vector<host::render::PixelLine> lines(3000);
        for (host::render::PixelLine& line : lines) {
            // A braced list is evaluated from left to right, so the random numbers go to the
            // fields in a fixed order. The last shade is the alpha: most lines are translucent,
            // and drawing two of them in the wrong order changes the bytes where they cross.
            line = {x(random),     y(random),
                    x(random),     y(random),
                    width(random), {shade(random), shade(random), shade(random), shade(random)}};
        }
        // Ends far beyond the picture, drawn early so that later lines cross them. The square of
        // 1e300 does not fit in a double, so a length taken from plain squares would come out
        // infinite.
        lines[10] = {-1e9, 5.0, 1e9, 300.0, 3.0, {1, 0, 0, 1}};
        lines[20] = {5.0, -1e300, 9.0, 1e300, 2.0, {0, 1, 0, 0.5}};
        host::render::Image banded(row.width, row.height), single(row.width, row.height);
        // Passing the whole vector takes the banded way; the loop below passes one line per call
        // to make the reference.
        host::render::StrokePixels(*host::render::PixelsOf(banded.Surface()), lines);
        for (const host::render::PixelLine& line : lines) {
            host::render::StrokePixels(*host::render::PixelsOf(single.Surface()), line);
        }
        // The comparison runs over whole strides, so rows line up only if both pictures have the
        // same one.
        ASSERT_EQ(banded.Stride(), single.Stride());
        EXPECT_EQ(std::memcmp(banded.Data(), single.Data(),
                              static_cast<std::size_t>(single.Stride()) * single.Height()),
                  0);
    }
}

// Lines are written into the pixels and boxes and texts drawn by Cairo: each still covers what
// was drawn before it.
TEST(Renderer, LinesBoxesAndTextsKeepTheirOrder) {
    host::Canvas canvas;
    canvas.size = {64, 48};
    // All colours are opaque, so a pixel shows only the last op that covered it. The red line runs
    // along row 10, the blue box fills columns 20 to 29, and the green lines follow along row 30
    // and column 5. The samples below are taken on the first line alone and then at three
    // crossings.
    canvas.AddOps({host::op::SetColor{255, 0, 0, 255}, host::op::DrawLineF{{0, 10}, {64, 10}},
                   host::op::SetColor{0, 0, 255, 255}, host::op::SetPosition{{20, 0}},
                   host::op::FillBox{{10, 48}}, host::op::SetColor{0, 255, 0, 255},
                   host::op::DrawLineF{{0, 30}, {64, 30}}, host::op::ProjectF{{0, 0, 0}, {0, 0}},
                   host::op::DrawLineF{{5, 0}, {5, 48}}});
    const host::render::FramePainter painter;
    const auto image = painter.Render(host::World{}, canvas);
    using Rgb = std::array<std::uint8_t, 3>;
    EXPECT_EQ(image.Pixel(10, 10), (Rgb{255, 0, 0})) << "the first line";
    EXPECT_EQ(image.Pixel(25, 10), (Rgb{0, 0, 255})) << "the box over the first line";
    EXPECT_EQ(image.Pixel(25, 30), (Rgb{0, 255, 0})) << "the second line over the box";
    EXPECT_EQ(image.Pixel(5, 10), (Rgb{0, 255, 0})) << "the third line over the first";
}

} // namespace

#endif
