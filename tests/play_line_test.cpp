// Play lines through the loaded plugin: draw_line and clear_line, one aim point per replay
// frame while drawing, and every line drawn where its points lie in the world.

#include "HostFixture.h"
#include "geometry/Aim.h"

#include <ostream>
#include <utility>
#include <vector>

namespace {

// A drawn line in screen pixels.
struct DrawLineF {
    Vector2F start, end;
    bool operator==(const DrawLineF&) const = default;
};

// GoogleTest finds this by argument lookup, so a failed comparison prints the two end points as
// numbers instead of raw bytes.
void PrintTo(const DrawLineF& line, std::ostream* out) {
    *out << '(' << line.start.X << ", " << line.start.Y << ")-(" << line.end.X << ", " << line.end.Y
         << ')';
}
using tactora::AimDirection;
using tactora::IntersectRayBox;
using tactora::kFieldBoxMax;
using tactora::kFieldBoxMin;

class PlayLines : public HostFixture {
protected:
    // Moves the camera that the next frame() will use. It dereferences world.camera, so it must
    // not be called while a test has moved the camera out.
    void Aim(Vector eye, Rotator rotation) {
        world.camera->location = eye;
        world.camera->rotation = rotation;
    }

    // Where the plugin should take its point this frame.
    Vector AimPoint() const {
        // Reads the current camera, so take the point after Aim() and before the camera is moved
        // again.
        return IntersectRayBox(world.camera->location, AimDirection(world.camera->rotation),
                               kFieldBoxMin, kFieldBoxMax);
    }

    // The segment from a to b as the last frame's camera shows it.
    DrawLineF Shown(Vector a, Vector b) const {
        // Projects afresh on every call, so the same two world points give new pixels once a frame
        // has run with another camera. Call it after the frame being checked, not before.
        return {host::ProjectToScreen(*canvas.view, canvas.size, a),
                host::ProjectToScreen(*canvas.view, canvas.size, b)};
    }

    // Aims down at the floor from above the centre, turned a little further each call.
    Vector AimAtFloor(int step) {
        // Unreal rotators have 65536 units to a turn: the pitch is about 49 degrees down and each
        // step turns about 11 degrees. Different steps therefore give different points, and a
        // wrongly joined pair shows up.
        Aim({0, 0, 1500}, {-9000, 2000 * step, 0});
        return AimPoint();
    }

    std::vector<DrawLineF> Lines() const {
        std::vector<DrawLineF> lines;
        for (const auto& line : drawn<host::op::DrawLineF>()) {
            lines.push_back({line.start, line.end});
        }
        return lines;
    }

    // Tells whether the drawing code ran at all, which Lines() cannot do while a line still has a
    // single point.
    bool LineColourSet() const {
        for (const auto& colour : drawn<host::op::SetColor>()) {
            if (colour.r == 255 && colour.g == 255 && colour.b == 0 && colour.a == 255) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(PlayLines, ALineGainsOnePointPerFrameAndNeedsTwoToShow) {
    pressKey("V");
    const Vector first = AimAtFloor(0);
    frame();
    EXPECT_TRUE(Lines().empty()) << "a single point shows nothing";

    const Vector second = AimAtFloor(1);
    frame();
    EXPECT_EQ(Lines(), std::vector{Shown(first, second)});

    const Vector third = AimAtFloor(2);
    frame();
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Lines(), (std::vector{Shown(first, second), Shown(second, third)}));

    pressKey("V");
    // The camera turns once more after the line is finished. The same world points must now appear
    // at new pixels, and a third segment would mean that the line was still open.
    AimAtFloor(3);
    frame();
    EXPECT_EQ(Lines(), (std::vector{Shown(first, second), Shown(second, third)}))
        << "a finished line gains no point";
}

TEST_F(PlayLines, AStillCameraDrawsAPointToItself) {
    // The two frames below use one unchanged aim, so the second point equals the first. It is
    // stored anyway and gives a segment of zero length.
    pressKey("V");
    const Vector point = AimAtFloor(0);
    frame();
    frame();
    const std::vector<DrawLineF> lines = Lines();
    ASSERT_EQ(lines, std::vector{Shown(point, point)});
    EXPECT_NEAR(lines[0].start.X, 960.0f, 0.5f) << "the aim point is at the screen centre";
    EXPECT_NEAR(lines[0].start.Y, 540.0f, 0.5f);
}

TEST_F(PlayLines, AMissAddsNoPointAndTheNextPointJoinsTheLast) {
    pressKey("V");
    const Vector first = AimAtFloor(0);
    frame();
    // The ray misses the box, so this frame stores nothing, but the line stays open: the next hit
    // is joined to the first point across the gap.
    Aim({0, 0, 3000}, {0, 0, 0}); // level, above the box
    frame();
    EXPECT_TRUE(Lines().empty());
    const Vector next = AimAtFloor(1);
    frame();
    EXPECT_EQ(Lines(), std::vector{Shown(first, next)});
}

TEST_F(PlayLines, TwoPressesWithoutAFrameStoreALineThatShowsNothing) {
    pressKey("V");
    pressKey("V");
    // Zeroed after the key presses, so that the count below covers the single frame that follows.
    world.calls.ResetCounts();
    frame();
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(std::as_const(world.calls).Count(host::Call::CameraWrapper_GetLocation), 0u)
        << "no segment: nothing to build a view volume for";

    // Clears the stored empty line, then checks that a new line still records normally after it.
    pressKey("C");
    pressKey("V");
    const Vector a = AimAtFloor(0);
    frame();
    const Vector b = AimAtFloor(1);
    frame();
    pressKey("V");
    frame();
    EXPECT_EQ(Lines(), std::vector{Shown(a, b)});
}

TEST_F(PlayLines, ClearWhileDrawingRemovesOnlyTheFinishedLines) {
    pressKey("V");
    const Vector a0 = AimAtFloor(0);
    frame();
    const Vector a1 = AimAtFloor(1);
    frame();
    pressKey("V");

    // The press above ended the first line and this one starts another, so no segment joins a1 to
    // b0.
    pressKey("V");
    const Vector b0 = AimAtFloor(2);
    frame();
    const Vector b1 = AimAtFloor(3);
    frame();
    EXPECT_EQ(Lines(), (std::vector{Shown(a0, a1), Shown(b0, b1)}));

    // The second line is still open here. It keeps b0 and b1 and goes on to b2, while the finished
    // first line disappears.
    pressKey("C");
    const Vector b2 = AimAtFloor(4);
    frame();
    EXPECT_EQ(Lines(), (std::vector{Shown(b0, b1), Shown(b1, b2)}));

    pressKey("V");
    frame();
    EXPECT_EQ(Lines(), (std::vector{Shown(b0, b1), Shown(b1, b2)}));
    // The same key now removes the second line too, because the press before it finished that
    // line.
    pressKey("C");
    frame();
    EXPECT_TRUE(Lines().empty());
}

TEST_F(PlayLines, PointsAreTakenOnlyInReplayFramesWithAReplayAndACamera) {
    world.inReplay = false;
    pressKey("V"); // still toggles
    AimAtFloor(0);
    frame();
    frame();
    world.inReplay = true;

    // The replay is parked in a local and put back later, so the plugin finds none for two frames.
    // A point stored during them would show as an extra segment in the last check of this test.
    auto replay = std::move(world.replay);
    AimAtFloor(1);
    frame();
    frame();
    world.replay = std::move(replay);
    EXPECT_TRUE(Lines().empty());

    const Vector first = AimAtFloor(2);
    frame();
    // One point makes no segment, yet the colour is set, which proves that drawing ran and gives
    // the camera-less frame something to differ from.
    EXPECT_TRUE(LineColourSet());
    auto camera = std::move(world.camera);
    frame();
    EXPECT_FALSE(LineColourSet()) << "no camera: nothing drawn, not even the colour set";
    world.camera = std::move(camera);

    const Vector second = AimAtFloor(3);
    frame();
    EXPECT_EQ(Lines(), std::vector{Shown(first, second)});
}

// As the host's demo replay does: a line traced while the camera pans stays where it was
// traced, on the field, when the camera goes on moving.
TEST_F(PlayLines, ALineStaysOnTheFieldWhileTheCameraMoves) {
    std::vector<Vector> points;
    pressKey("V");
    for (int step = 0; step < 8; ++step) {
        // Yaw 16384 is a quarter turn, so the camera looks along +Y and pans from 14784 to 17584
        // over the eight steps.
        Aim({0, -6000, 1200}, {-2000, 16384 + (step - 4) * 400, 0});
        points.push_back(AimPoint());
        frame();
    }
    pressKey("V");
    // Checks the test's own aims. A ray that missed would give the plugin no point, and the
    // expected segments below would then be wrong.
    for (const Vector& p : points) {
        const bool onFace = p.X == kFieldBoxMin.X || p.X == kFieldBoxMax.X ||
                            p.Y == kFieldBoxMin.Y || p.Y == kFieldBoxMax.Y ||
                            p.Z == kFieldBoxMin.Z || p.Z == kFieldBoxMax.Z;
        EXPECT_TRUE(onFace) << p.X << ' ' << p.Y << ' ' << p.Z;
    }

    const Rotator later[] = {{-2000, 15000, 0}, {-2600, 17500, 300}, {-1500, 16384, -200}};
    for (const Rotator& rotation : later) {
        Aim({300, -6500, 1400}, rotation);
        frame();
        // Rebuilt for each camera because Shown() depends on the view of the frame just run. Eight
        // points give seven segments.
        std::vector<DrawLineF> expected;
        for (std::size_t k = 0; k + 1 < points.size(); ++k) {
            expected.push_back(Shown(points[k], points[k + 1]));
        }
        EXPECT_EQ(Lines(), expected) << rotation.Yaw;
    }
}

} // namespace
