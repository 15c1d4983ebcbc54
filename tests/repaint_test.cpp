// Bringing a picture from one frame to the next by painting only the parts that differ: the
// picture is the one painting the next frame whole makes, to the byte, and the parts are few
// where little changed.

#if defined(TACTORA_PNG)

#include "host/render/FramePainter.h"
#include "host/render/FrameSketch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using host::render::FramePainter;
using host::render::Image;
using host::render::PixelRect;

// Checks that repainting the changed parts of a picture gives the same bytes as painting the new
// frame whole. Paint builds a world and a canvas from a Frame, sketches them, and then either
// paints everything or takes the previous image, asks Changes which rectangles differ between the
// two sketches, and repaints those. An image and its sketch travel together in a Painted, since
// the next step needs both. The last test leaves repainting aside and checks what it rests on:
// pixels that a body or an op alters must lie within the ink extent in the sketch.
constexpr Vector2 kSize{320, 180};
const host::CameraPose kCamera{{0, -1500, 400}, {-1500, 16384, 0}, 90};

// What a frame holds, as the cases change it.
struct Frame {
    host::CameraPose camera = kCamera;
    Vector car{0, 0, 17};
    float heading = 0.3f;
    Vector ball{300, 200, 93};
    // The cases edit this list by position, so its layout matters: the play line's colour at 0,
    // its 3000 segments at 1 to 3000, then six HUD ops, the text last.
    std::vector<host::CanvasOp> ops;
};

// A long play line wandering over the picture, thin and wide, as an hour of tracing leaves it,
// and a HUD over it.
std::vector<host::CanvasOp> PlayLinesAndHud() {
    std::vector<host::CanvasOp> ops{host::op::SetColor{255, 220, 0, 200}};
    std::mt19937 random(5);
    std::normal_distribution<float> turn(0.0f, 0.4f);
    float x = 160, y = 90, heading = 0;
    for (int i = 0; i < 3000; ++i) {
        // The heading drifts by small random turns, and clamping lets points go 10 pixels past
        // each edge of the 320 x 180 picture, so segments can be cut by the border or lie outside
        // it.
        heading += turn(random);
        const float nx = std::clamp(x + 6 * std::cos(heading), -10.0f, 330.0f);
        const float ny = std::clamp(y + 6 * std::sin(heading), -10.0f, 190.0f);
        // A third of the segments are wide. All are translucent (alpha 200), so ink painted twice
        // over the same pixel would change its bytes.
        ops.push_back(i % 3 == 0
                          ? host::CanvasOp{host::op::DrawLineFWithWidth{{x, y}, {nx, ny}, 3.5f}}
                          : host::CanvasOp{host::op::DrawLineF{{x, y}, {nx, ny}}});
        x = nx, y = ny;
    }
    ops.push_back(host::op::SetColor{0, 0, 0, 150});
    // The box covers x 10 to 130 and y 150 to 172. The text below sets a position of its own, so
    // moving the box leaves the text where it is.
    ops.push_back(host::op::SetPosition{{10, 150}});
    ops.push_back(host::op::FillBox{{120, 22}});
    ops.push_back(host::op::SetColor{255, 255, 255, 255});
    ops.push_back(host::op::SetPositionF{{14.5f, 154.25f}});
    ops.push_back(host::op::DrawString{"Boost 33", 1.0f, 1.0f});
    return ops;
}

struct Painted {
    Image image{kSize.X, kSize.Y};
    host::render::FrameSketch sketch;
};

// Paints the frame whole, or over `before` (which it takes) where the frames differ.
Painted Paint(const FramePainter& painter, const Frame& frame, Painted* before = nullptr,
              std::vector<PixelRect>* parts = nullptr) {
    host::World world;
    world.AddTeam({0.2f, 0.4f, 1, 1});
    world.AddTeam({1, 0.5f, 0.1f, 1});
    world.AddCar("Aster", "a", 0, frame.car, 50.0f).heading = frame.heading;
    world.AddCar("Dune", "d", 1, {400, 300, 17}, 20.0f).heading = 2.0f;
    world.ball = frame.ball;
    host::Canvas canvas;
    canvas.size = kSize;
    canvas.view = frame.camera;
    canvas.AddOps(frame.ops);
    Painted painted;
    painter.Sketch(world, canvas, kSize, painted.sketch);
    if (before == nullptr) {
        painter.Paint(painted.image.Surface(), world, canvas);
        return painted;
    }
    // The old image moves over and its sketch stays for the comparison below. The caller's image
    // is spent after this, and parts must not be null whenever before is given.
    painted.image = std::move(before->image);
    *parts = host::render::Changes(before->sketch, painted.sketch);
    painter.Repaint(painted.image.Surface(), world, canvas, *parts);
    return painted;
}

bool SameBytes(const Image& a, const Image& b) {
    return a.Stride() == b.Stride() &&
           std::memcmp(a.Data(), b.Data(), static_cast<std::size_t>(a.Stride()) * a.Height()) == 0;
}

long Area(const std::vector<PixelRect>& parts) {
    long area = 0;
    for (const PixelRect& part : parts) {
        // The right and bottom edges are exclusive, so a part from 10 to 14 is 4 pixels wide.
        // Parts that overlapped would be counted twice.
        area += static_cast<long>(part.right - part.left) * (part.bottom - part.top);
    }
    return area;
}

TEST(Repaint, MakesThePicturePaintingTheFrameWholeMakesAndPaintsLittleWhereLittleChanged) {
    // Nothing is an area of 0, Part more than 0 but under a third of the picture (57600 / 3 =
    // 19200 pixels), and Whole exactly all 57600.
    enum class Expect { Nothing, Part, Whole };
    struct Case {
        const char* name;
        std::function<void(Frame&)> change;
        Expect expect;
    };
    const auto hud = [](Frame& f, const char* text) {
        f.ops.back() = host::op::DrawString{text, 1.0f, 1.0f};
    };
    const Case cases[] = {
        {"nothing", [](Frame&) {}, Expect::Nothing},
        {"the car moves under the lines", [](Frame& f) { f.car.X += 40; }, Expect::Part},
        {"the car turns", [](Frame& f) { f.heading += 0.4f; }, Expect::Part},
        {"the ball moves", [](Frame& f) { f.ball.Y -= 150; }, Expect::Part},
        {"the car comes up to the camera, cut by the near plane",
         [](Frame& f) {
             f.car = {0, -1490, 400};
         },
         Expect::Whole},
        {"the car goes behind the camera",
         [](Frame& f) {
             f.car = {0, -3000, 17};
         },
         Expect::Part},
        {"the HUD's text", [&hud](Frame& f) { hud(f, "Boost 34"); }, Expect::Part},
        {"an odd HUD text", [&hud](Frame& f) { hud(f, "B\xCC\x81\xCC\x81\xCC\x81\xCC\x81!\xFF"); },
         Expect::Part},
        {"a mirrored HUD text",
         [](Frame& f) {
             f.ops.back() = host::op::DrawString{"Boost 33", -1.5f, 2.0f};
         },
         Expect::Part},
        {"the HUD's box moves",
         [](Frame& f) {
             f.ops[f.ops.size() - 5] = host::op::SetPosition{{30, 140}};
         },
         Expect::Part},
        {"a point more on the play line",
         [](Frame& f) {
             // Index 3001 is just after the last segment and before the HUD's first colour, so the
             // new line takes the play line's colour and the ops behind it shift by one.
             f.ops.insert(f.ops.begin() + 3001, host::op::DrawLineF{{50, 50}, {58, 61}});
         },
         Expect::Part},
        {"the play line's colour",
         [](Frame& f) {
             // This one op colours all 3000 segments, so a single changed op is expected to
             // repaint the whole picture.
             f.ops.front() = host::op::SetColor{255, 0, 0, 200};
         },
         Expect::Whole},
        {"a segment of no number",
         [](Frame& f) {
             // Takes the place of a wide segment (i = 99), so there is old ink to clear even if
             // the new line draws nothing.
             f.ops[100] = host::op::DrawLineF{{NAN, 3}, {4, INFINITY}};
         },
         Expect::Part},
        {"a line from far away to far away",
         [](Frame& f) {
             // Inside the picture this line runs almost level at about y = 60.5, so its part must
             // stay small despite ends a billion pixels away.
             f.ops.push_back(host::op::DrawLineF{{-1e9f, 60}, {1e9f, 61}});
         },
         Expect::Part},
        {"the camera moves", [](Frame& f) { f.camera.location.X += 1; }, Expect::Whole},
    };
    const FramePainter painter;
    Frame first;
    first.ops = PlayLinesAndHud();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Frame next = first;
        row.change(next);
        // Painted anew for each row, because the repaint below takes its image.
        Painted before = Paint(painter, first);
        std::vector<PixelRect> parts;
        const Painted repainted = Paint(painter, next, &before, &parts);
        const Painted whole = Paint(painter, next);
        EXPECT_TRUE(SameBytes(repainted.image, whole.image));
        const long area = Area(parts), all = static_cast<long>(kSize.X) * kSize.Y;
        switch (row.expect) {
        case Expect::Nothing:
            EXPECT_EQ(area, 0);
            break;
        case Expect::Part:
            EXPECT_GT(area, 0);
            EXPECT_LT(area, all / 3);
            break;
        case Expect::Whole:
            EXPECT_EQ(area, all);
            break;
        }
    }
}

// A run of frames, each brought from the last, stays what painting each whole makes: cars
// turning and passing under the play lines, the ball, a growing line and a changing HUD.
TEST(Repaint, ARunOfFramesStaysThePictureEachWholeFrameMakes) {
    const char* const texts[] = {"Boost 33", "Boost 100", "", "g\xCC\x81y\xCC\xA7", "WWWWWWWW"};
    const FramePainter painter;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> step(-60.0f, 60.0f), turn(-0.8f, 0.8f);
    Frame frame;
    frame.ops = PlayLinesAndHud();
    Painted shown = Paint(painter, frame);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        frame.car.X += step(random);
        frame.car.Y += step(random);
        frame.car.Z = 17 + (i % 7 == 0 ? 200 : 0);
        frame.heading += turn(random);
        frame.ball = {frame.ball.X + step(random), frame.ball.Y + step(random),
                      std::max(93.0f, frame.ball.Z + step(random))};
        // Five texts and three scales repeat together after 15 frames, so the 40 frames meet each
        // pairing.
        frame.ops.back() = host::op::DrawString{texts[i % 5], 1.0f + (i % 3) * 0.5f, 1.0f};
        // Six from the end is before the HUD's first colour op, so the new segment joins the play
        // line however many were added earlier.
        frame.ops.insert(
            frame.ops.end() - 6,
            host::op::DrawLineF{{8.0f * i, 20}, {8.0f * i + 9, 24.0f + static_cast<float>(i % 9)}});
        std::vector<PixelRect> parts;
        // shown is both the source and the target: Paint has taken its image and read its sketch
        // before the assignment replaces it.
        shown = Paint(painter, frame, &shown, &parts);
        // Stops at the first mismatch, since each frame builds on the last and a wrong pixel could
        // linger in the ones after it.
        ASSERT_TRUE(SameBytes(shown.image, Paint(painter, frame).image));
    }
}

// Whether every pixel where the two pictures differ lies within the extent.
bool DiffersOnlyWithin(const Image& a, const Image& b, const host::render::PixelExtent& extent) {
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            // Pixel x covers x to x + 1, and touching the extent at an edge does not count: with
            // left = 10, pixel 9 is outside and pixel 10 inside.
            if (a.Pixel(x, y) != b.Pixel(x, y) && !(x + 1 > extent.left && x < extent.right &&
                                                    y + 1 > extent.top && y < extent.bottom)) {
                return false;
            }
        }
    }
    return true;
}

// Each body's and each op's ink stays within the extent its sketch gives it: sharp corners of
// a car's outline, the ball near and far, lines of every slope and width, boxes, and texts
// however odd.
TEST(Repaint, InkStaysWithinWhereTheSketchSaysItCanBe) {
    const FramePainter painter;
    const host::CameraPose camera{{0, -1200, 300}, {-2000, 16384, 0}, 90};
    host::Canvas canvas;
    canvas.size = kSize;
    canvas.view = camera;
    const host::World empty;
    // The background alone, which each picture with one body is compared with, so any difference
    // is that body's ink.
    const Image without = painter.Render(empty, canvas);
    for (int place = 0; place < 4; ++place) {
        for (float heading = 0.0f; heading < 6.3f; heading += 0.35f) {
            SCOPED_TRACE("car " + std::to_string(place) + " " + std::to_string(heading));
            host::World world;
            // The four places run from X = -120, Y = -700 to X = 150, Y = 50, so the car is seen
            // from 500 to 1250 units ahead of the camera.
            world.AddCar("Aster", "a", 0, {place * 90.0f - 120, place * 250.0f - 700, 17}, 0)
                .heading = heading;
            host::render::FrameSketch sketch;
            painter.Sketch(world, canvas, kSize, sketch);
            ASSERT_EQ(sketch.bodyInk.size(), 1u);
            EXPECT_TRUE(
                DiffersOnlyWithin(painter.Render(world, canvas), without, sketch.bodyInk[0]));
        }
    }
    for (const Vector ball : {Vector{0, -900, 93}, Vector{100, 0, 400}, Vector{-50, 3000, 93}}) {
        host::World world;
        world.ball = ball;
        host::render::FrameSketch sketch;
        painter.Sketch(world, canvas, kSize, sketch);
        ASSERT_EQ(sketch.bodyInk.size(), 1u);
        EXPECT_TRUE(DiffersOnlyWithin(painter.Render(world, canvas), without, sketch.bodyInk[0]));
    }

    host::Canvas blank;
    blank.size = kSize;
    // The colour and position are set here too, so that a picture with a mark differs from this
    // one by the mark alone.
    blank.AddOps({host::op::SetColor{200, 30, 30, 255}, host::op::SetPositionF{{100.5f, 80.25f}}});
    const Image none = painter.Render(empty, blank);
    const std::vector<host::CanvasOp> marks = {
        host::op::DrawLineF{{10, 10}, {300, 170}},
        host::op::DrawLineF{{160, 5}, {161, 175}},
        host::op::DrawLineFWithWidth{{20, 90}, {300, 95}, 17.0f},
        host::op::DrawLineFWithWidth{{50, 50}, {90, 130}, 9.5f},
        host::op::DrawLineFWithWidth{{40, 40}, {120, 120}, 12.0f},
        host::op::DrawLine{{-5000, 40}, {9000, 60}, 3.0f},
        host::op::FillBox{{40, 25}},
        host::op::FillBoxF{{-30.5f, -12.25f}},
        host::op::DrawString{"Boost 100", 1.0f, 1.0f},
        host::op::DrawString{"WgjQ|", 3.0f, 2.5f},
        host::op::DrawString{"mirrored", -2.0f, 1.5f},
        host::op::DrawString{"upside down", 1.5f, -2.0f},
        host::op::DrawString{"a\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\x81\xCC\xA7\xCC\xA7\xCC\xA7z",
                             2.0f, 2.0f},
    };
    for (std::size_t i = 0; i < marks.size(); ++i) {
        SCOPED_TRACE("op " + std::to_string(i));
        host::Canvas drawn;
        drawn.size = kSize;
        drawn.AddOps(blank.Ops());
        drawn.AddOps({marks[i]});
        host::render::FrameSketch sketch;
        painter.Sketch(empty, drawn, kSize, sketch);
        // Three ops went in, but SetColor and SetPositionF draw nothing and get no entry, so the
        // mark's ink is at index 0.
        ASSERT_EQ(sketch.ops.size(), 1u);
        EXPECT_TRUE(DiffersOnlyWithin(painter.Render(empty, drawn), none, sketch.ops[0].ink));
    }
}

} // namespace

#endif
