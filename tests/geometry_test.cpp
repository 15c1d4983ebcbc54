// The play lines' world geometry: the camera's aim against the field box, the view volume and
// the cutting of segments to it.

#include "geometry/Aim.h"
#include "geometry/Bounds.h"
#include "geometry/Clip.h"
#include "geometry/Vectors.h"
#include "geometry/ViewVolume.h"
#include "host/canvas/Canvas.h"

#include "SeededRandom.h"
#include "TestValues.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

using namespace tactora;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Compares each component separately, so a point may be further off than the tolerance in a
// straight line and still pass. A NaN in any component fails, because no comparison with it holds.
void ExpectNear(Vector actual, Vector expected, float tolerance) {
    EXPECT_NEAR(actual.X, expected.X, tolerance);
    EXPECT_NEAR(actual.Y, expected.Y, tolerance);
    EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

// Signed value of the plane equation at p: the view volume's planes give a positive value on the
// inner side and a negative one outside. The tests read only its sign.
float PlaneValue(const Plane& plane, Vector p) {
    return plane.n.X * p.X + plane.n.Y * p.Y + plane.n.Z * p.Z + plane.d;
}

// --- Aim -------------------------------------------------------------------------------------

struct AimRow {
    const char* name;
    Rotator rotation;
    Vector direction;
};

constexpr float kHalfRoot2 = 0.70710678f;

// Angles count 65536 to a full turn, so 8192 is 45 degrees and 16384 a quarter turn. In the third
// row the pitch splits the aim evenly between level and up, and the yaw then carries the level
// share from x to y, giving (0, 0.707, 0.707).
constexpr AimRow kAimRows[] = {
    {"level, along x", {0, 0, 0}, {1, 0, 0}},
    {"45 degrees down", {-8192, 0, 0}, {kHalfRoot2, 0, -kHalfRoot2}},
    {"45 degrees up, quarter turn left", {8192, 16384, 0}, {0, kHalfRoot2, kHalfRoot2}},
    {"roll does not turn the aim", {-8192, 0, 12345}, {kHalfRoot2, 0, -kHalfRoot2}},
    {"half turn", {0, 32768, 0}, {-1, 0, 0}},
};

TEST(AimDirection, PointsAlongPitchAndYaw) {
    for (const AimRow& row : kAimRows) {
        SCOPED_TRACE(row.name);
        ExpectNear(AimDirection(row.rotation), row.direction, 1e-4f);
    }
}

// Checks two independent routes against each other rather than against a table: turning the x axis
// by the quaternion must give what AimDirection computes from pitch and yaw. Two of the rotations
// carry roll, which turns about the aim itself and so must not show in the result.
TEST(AimDirection, IsTheRotatedXAxis) {
    const Rotator rotations[] = {{-3000, 7000, 0}, {1200, -20000, 9000}, {16000, 30000, -4000}};
    for (const Rotator& rotation : rotations) {
        SCOPED_TRACE(testing::Message() << rotation.Pitch << ' ' << rotation.Yaw);
        ExpectNear(RotateVector(RotatorToQuat(rotation), {1, 0, 0}), AimDirection(rotation), 1e-5f);
    }
}

struct RayRow {
    const char* name;
    Vector origin;
    Vector direction;
    std::optional<Vector> point; // none: the ray misses
    // Read only when point is empty, and must then be set. The match is exact, so the capitals
    // matter: they tell a ray that passes the box by from one for which no usable distance comes
    // out.
    const char* failure;
};

// In the first row the ray drops 950 from z 1000 to the floor at 50, and at 45 degrees moves 950
// along x meanwhile. In the fourth the box lies behind the eye and the meeting point is still
// returned: going back along the ray from z 3000 to the top at 2044 is 956 down and 956 towards
// negative x.
constexpr RayRow kRayRows[] = {
    {"45 degrees down onto the floor",
     {0, 0, 1000},
     {kHalfRoot2, 0, -kHalfRoot2},
     Vector{950, 0, 50},
     nullptr},
    {"level onto the wall, two slabs infinite",
     {0, 0, 500},
     {1, 0, 0},
     Vector{4096, 0, 500},
     nullptr},
    {"above the box, parallel to its top",
     {0, 0, 3000},
     {1, 0, 0},
     std::nullopt,
     "No intersection present"},
    {"whole box behind the eye",
     {0, 0, 3000},
     {kHalfRoot2, 0, kHalfRoot2},
     Vector{-956, 0, 2044},
     nullptr},
    {"from outside, where the ray enters",
     {0, -6000, 1000},
     {0, 1, 0},
     Vector{0, -5120, 1000},
     nullptr},
    {"zero direction inside the box",
     {0, 0, 500},
     {0, 0, 0},
     std::nullopt,
     "No Intersection Present"},
    {"NaN eye inside the box", {kNaN, 0, 500}, {1, 0, 0}, std::nullopt, "No Intersection Present"},
};

TEST(IntersectRayBox, MeetsTheFieldBoxOrFailsWithItsText) {
    for (const RayRow& row : kRayRows) {
        SCOPED_TRACE(row.name);
        if (row.point) {
            ExpectNear(IntersectRayBox(row.origin, row.direction, kFieldBoxMin, kFieldBoxMax),
                       *row.point, 1.0f);
            continue;
        }
        // The call sits in a lambda because the matcher has to run it itself to catch the
        // exception. Another exception type fails as well as another text.
        EXPECT_THAT([&] { IntersectRayBox(row.origin, row.direction, kFieldBoxMin, kFieldBoxMax); },
                    ThrowsMessage<RayMissesBox>(StrEq(row.failure)));
    }
}

// --- View volume -----------------------------------------------------------------------------

constexpr Vector2 kCanvas{1920, 1080};

// The reference camera for the expected numbers below: at the origin, looking along x, near face
// at 50 and far face at 20000. At 90 degrees the half width equals the distance, and the half
// height is 1080/1920 of it, so at x 1000 the sides are at y -1000 and 1000 and the top is at z
// 562.5.
ViewVolume StraightAhead() {
    return ViewVolumeFor({0, 0, 0}, {0, 0, 0}, 90.0f, kCanvas, 50.0f, 20000.0f);
}

TEST(ViewVolume, CornersFollowTheFieldOfViewAndAspect) {
    // The order is part of what is checked: the far four, then the near four, each going top left,
    // top right, bottom right, bottom left, with left at negative y. The heights are 20000 *
    // 0.5625 = 11250 and 50 * 0.5625 = 28.125.
    const Vector expected[8] = {
        {20000, -20000, 11250},  {20000, 20000, 11250}, {20000, 20000, -11250},
        {20000, -20000, -11250}, {50, -50, 28.125f},    {50, 50, 28.125f},
        {50, 50, -28.125f},      {50, -50, -28.125f},
    };
    const ViewVolume volume = StraightAhead();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(volume.corners[static_cast<std::size_t>(i)], expected[i], 0.01f);
    }
}

TEST(ViewVolume, PlanesFaceInwards) {
    const ViewVolume ahead = StraightAhead();
    for (const Plane& plane : ahead.planes) {
        EXPECT_GT(PlaneValue(plane, {100, 0, 0}), 0.0f);
    }
    EXPECT_TRUE(ContainsPoint(ahead, {100, 0, 0}, 0.0f));
    // Each of these six points lies beyond one face only, for instance z 600 where the top is at
    // 562.5. A face constant that picked the wrong plane would therefore give a positive value and
    // fail.
    EXPECT_LT(PlaneValue(ahead.planes[kTopFace], {1000, 0, 600}), 0.0f);
    EXPECT_LT(PlaneValue(ahead.planes[kBottomFace], {1000, 0, -600}), 0.0f);
    EXPECT_LT(PlaneValue(ahead.planes[kLeftFace], {1000, -1100, 0}), 0.0f);
    EXPECT_LT(PlaneValue(ahead.planes[kRightFace], {1000, 1100, 0}), 0.0f);
    EXPECT_LT(PlaneValue(ahead.planes[kNearFace], {40, 0, 0}), 0.0f);
    EXPECT_LT(PlaneValue(ahead.planes[kFarFace], {20100, 0, 0}), 0.0f);

    // A point on a face is outside at tolerance 0 and inside with a tolerance.
    EXPECT_FALSE(ContainsPoint(ahead, {50, 0, 0}, 0.0f));
    EXPECT_TRUE(ContainsPoint(ahead, {50, 0, 0}, 1.0f));
    // Comparisons with NaN are false, so a check phrased as "not beyond this face" would let such
    // a point in, even more easily with a tolerance.
    EXPECT_FALSE(ContainsPoint(ahead, {kNaN, 0, 0}, 1.0f));
}

// The host draws with the same camera: the volume's far corners must land on the canvas
// corners, and its centre line on the canvas centre, whatever the rotation.
TEST(ViewVolume, AgreesWithTheHostProjection) {
    const host::CameraPose poses[] = {
        {{0, 0, 0}, {0, 0, 0}, 90.0f},
        {{100, -6000, 1200}, {-2000, 16384, 0}, 90.0f},
        {{-2500, 3000, 600}, {3000, -12000, 5000}, 70.0f},
        {{800, 800, 1800}, {-9000, 27000, -12000}, 110.0f},
    };
    const Vector2F screenCorners[4] = {{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}};
    for (const host::CameraPose& pose : poses) {
        SCOPED_TRACE(testing::Message() << pose.rotation.Pitch << ' ' << pose.rotation.Yaw << ' '
                                        << pose.rotation.Roll);
        const ViewVolume volume =
            ViewVolumeFor(pose.location, pose.rotation, pose.fov, kCanvas, 50.0f, 20000.0f);
        // A near corner lies on the same line of sight as its far one, so both must land on the
        // same canvas corner; i % 4 pairs them, which relies on the corner order checked above.
        for (int i = 0; i < 8; ++i) {
            const Vector2F screen =
                host::ProjectToScreen(pose, kCanvas, volume.corners[static_cast<std::size_t>(i)]);
            EXPECT_NEAR(screen.X, screenCorners[i % 4].X, 0.05f) << "corner " << i;
            EXPECT_NEAR(screen.Y, screenCorners[i % 4].Y, 0.05f) << "corner " << i;
        }
        // At 1000 units the point is well between the near and far faces, so it must be inside
        // even at tolerance 0.
        const Vector centre = Add(pose.location, Scale(AimDirection(pose.rotation), 1000.0f));
        const Vector2F screen = host::ProjectToScreen(pose, kCanvas, centre);
        EXPECT_NEAR(screen.X, 960.0f, 0.05f);
        EXPECT_NEAR(screen.Y, 540.0f, 0.05f);
        EXPECT_TRUE(ContainsPoint(volume, centre, 0.0f));
    }
}

TEST(ViewVolume, DegenerateCameraAndCanvasGiveNoInsideAndNoTrap) {
    struct Row {
        const char* name;
        Vector eye;
        float fov;
        Vector2 canvas;
    };
    const Row rows[] = {
        {"canvas of height 0", {0, 0, 0}, 90.0f, {1920, 0}},
        {"empty canvas", {0, 0, 0}, 90.0f, {0, 0}},
        {"NaN eye", {kNaN, 0, 0}, 90.0f, kCanvas},
        {"NaN field of view", {0, 0, 0}, kNaN, kCanvas},
        {"infinite field of view", {0, 0, 0}, kInf, kCanvas},
        {"infinite eye", {kInf, 0, 0}, 90.0f, kCanvas},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ViewVolume volume =
            ViewVolumeFor(row.eye, {0, 0, 0}, row.fov, row.canvas, 50.0f, 20000.0f);
        // With a sound camera and canvas this point and the segment below are both well inside, so
        // a refusal can only come from the row's bad input.
        EXPECT_FALSE(ContainsPoint(volume, {1000, 0, 0}, 0.0f));
        EXPECT_FALSE(ClipSegment({{1000, -5, 0}, {1000, 5, 0}}, volume).has_value());
    }
}

// --- Segments --------------------------------------------------------------------------------

TEST(Segment, ParameterAndOnSegment) {
    // The parameter is a fraction of the length and is not clamped: x 12 on a length of 10 gives
    // 1.2. It also ignores distance from the line, so the last row gets 0.5 like the middle one,
    // and only LiesOnSegment tells them apart. Both ends count as on the segment.
    const Segment segment{{0, 0, 0}, {10, 0, 0}};
    struct Row {
        const char* name;
        Vector point;
        float parameter;
        bool on;
    };
    const Row rows[] = {
        {"start", {0, 0, 0}, 0.0f, true},
        {"middle", {5, 0, 0}, 0.5f, true},
        {"end", {10, 0, 0}, 1.0f, true},
        {"beyond the end", {12, 0, 0}, 1.2f, false},
        {"before the start", {-1, 0, 0}, -0.1f, false},
        {"off the line", {5, 1, 0}, 0.5f, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FLOAT_EQ(SegmentParameter(segment, row.point), row.parameter);
        EXPECT_EQ(LiesOnSegment(segment, row.point), row.on);
    }
}

TEST(Segment, CrossesAndMeetsAPlane) {
    const Plane nearPlane = StraightAhead().planes[kNearFace];
    EXPECT_TRUE(CrossesPlane(nearPlane, {{100, 0, 0}, {-100, 0, 0}}));
    EXPECT_FALSE(CrossesPlane(nearPlane, {{100, -5, 0}, {100, 5, 0}})) << "parallel";
    // The point is 50 units from the plane, yet the answer is true, so a true result for a segment
    // without length does not mean that it touches the plane.
    EXPECT_TRUE(CrossesPlane(nearPlane, {{100, 0, 0}, {100, 0, 0}})) << "zero length";
    // The plane is at x 50, a quarter of the way from 100 to -100; y and z do not change along the
    // segment and must come through as they were.
    ExpectNear(IntersectSegmentPlane(nearPlane, {{100, 7, 3}, {-100, 7, 3}}), {50, 7, 3}, 1e-3f);
}

struct ClipRow {
    const char* name;
    Segment segment;
    std::optional<Segment> shown;
};

// The cut keeps the segment's direction: the row from beyond far starts at 20000 and ends at 50,
// not the other way round. At x 1000 the side faces are at y -1000 and 1000, which gives the ends
// of the left and right row.
const ClipRow kClipRows[] = {
    {"cut at the near plane", {{100, 0, 0}, {-100, 0, 0}}, Segment{{100, 0, 0}, {50, 0, 0}}},
    {"start behind, cut at the near plane",
     {{-100, 0, 0}, {100, 0, 0}},
     Segment{{50, 0, 0}, {100, 0, 0}}},
    {"wholly behind", {{-100, 0, 0}, {-300, 0, 0}}, std::nullopt},
    {"cut by the left and right planes",
     {{1000, -3000, 0}, {1000, 3000, 0}},
     Segment{{1000, -1000, 0}, {1000, 1000, 0}}},
    {"from beyond far to behind near",
     {{30000, 0, 0}, {10, 0, 0}},
     Segment{{20000, 0, 0}, {50, 0, 0}}},
    {"wholly inside", {{100, 10, 10}, {500, -20, 30}}, Segment{{100, 10, 10}, {500, -20, 30}}},
    {"wholly outside one face", {{1000, 1100, 0}, {2000, 2100, 0}}, std::nullopt},
    {"zero length inside", {{100, 0, 0}, {100, 0, 0}}, Segment{{100, 0, 0}, {100, 0, 0}}},
    {"zero length outside", {{-100, 0, 0}, {-100, 0, 0}}, std::nullopt},
    {"zero length on the near face", {{50, 0, 0}, {50, 0, 0}}, std::nullopt},
    // A face is outside, as a point on it is: nothing of a segment lying in one is drawn.
    {"lying in the near face", {{50, -10, 5}, {50, 10, -5}}, std::nullopt},
};

TEST(ClipSegment, KeepsOnlyThePartInTheVolume) {
    const ViewVolume volume = StraightAhead();
    for (const ClipRow& row : kClipRows) {
        SCOPED_TRACE(row.name);
        const std::optional<Segment> shown = ClipSegment(row.segment, volume);
        // Fatal on purpose: the lines below read row.shown whenever shown has a value, which is
        // valid only if both agree.
        ASSERT_EQ(shown.has_value(), row.shown.has_value());
        if (shown) {
            ExpectNear(shown->start, row.shown->start, 0.01f);
            ExpectNear(shown->end, row.shown->end, 0.01f);
        }
    }
}

// --- Bounds placement ------------------------------------------------------------------------

// Segments a few units either side of every face, short ones and ones that run along a face
// from beyond one edge to beyond another (their crossings with the neighbouring faces count
// as inside up to a unit away): where a careless margin would give a verdict that the exact
// functions contradict.
TEST(PlaceBounds, VerdictsAgreeWithTheExactFunctionsNearEveryFace) {
    const ViewVolume volumes[] = {
        StraightAhead(),
        ViewVolumeFor({-2500, 3000, 600}, {3000, -12000, 5000}, 70.0f, kCanvas, 50.0f, 20000.0f),
    };
    // Three corners of each face, in the order top, bottom, left, right, near, far. It must match
    // the order of volume.planes, because onFace uses one index for both. The first corner is the
    // one adjacent to the other two, so u and v run along two edges.
    constexpr std::size_t kTriangles[6][3] = {{0, 1, 4}, {2, 3, 6}, {0, 4, 3},
                                              {5, 1, 6}, {4, 5, 7}, {1, 0, 2}};
    SeededRandom random(7);
    auto inFace = [&random] { return random.Uniform(0.0f, 1.0f); };
    auto acrossFace = [&random] { return random.Uniform(-0.3f, 1.3f); };
    auto offset = [&random] { return random.Uniform(-4.0f, 4.0f); };
    int outside = 0, inside = 0;
    for (const ViewVolume& volume : volumes) {
        // A point in the plane of a face, then pushed off it along the normal.
        auto onFace = [&](std::size_t face, float u, float v, float off) {
            const Vector a = volume.corners[kTriangles[face][0]];
            const Vector b = volume.corners[kTriangles[face][1]];
            const Vector c = volume.corners[kTriangles[face][2]];
            // With u and v both up to 1 this spans a parallelogram, while the side faces narrow
            // towards the eye. On the top face of the straight volume, u = v = 1 gives y 39950 at
            // x 50, where the face ends at y 50.
            const Vector p = Add(a, Add(Scale(Subtract(b, a), u), Scale(Subtract(c, a), v)));
            return Add(p, Scale(volume.planes[face].n, off));
        };
        for (int i = 0; i < 40000; ++i) {
            // One draw a statement: the order of a call's arguments is the compiler's choice.
            const std::size_t face = random.Below(6);
            Segment segment;
            if (i % 2 == 0) {
                float u = inFace();
                float v = inFace();
                // Folds the far half of the parallelogram back onto the triangle of the three
                // corners, keeping the spread even: 0.8 and 0.7 become 0.2 and 0.3.
                if (u + v > 1.0f) {
                    u = 1.0f - u;
                    v = 1.0f - v;
                }
                const float off = offset();
                segment.start = onFace(face, u, v, off);
                // Three draws in one statement are fine here, because a braced list is evaluated
                // from left to right.
                segment.end = Add(segment.start, {offset(), offset(), offset()});
            } else {
                // Both ends share one offset, so the long segment runs parallel to the face at a
                // constant distance.
                const float off = offset();
                const float u0 = acrossFace();
                const float v0 = acrossFace();
                const float u1 = acrossFace();
                const float v1 = acrossFace();
                segment.start = onFace(face, u0, v0, off);
                segment.end = onFace(face, u1, v1, off);
            }
            const Vector ends[2] = {segment.start, segment.end};
            // The verdict is about the box around both ends, which is larger than the segment.
            // Outside must mean that nothing would be drawn and Inside that both ends are strictly
            // within; Straddling promises nothing, so there is nothing to contradict.
            switch (PlaceBounds(volume, BoundsOf(ends, 2))) {
            case Placement::Outside:
                ++outside;
                EXPECT_FALSE(ClipSegment(segment, volume).has_value()) << i;
                break;
            case Placement::Inside:
                ++inside;
                EXPECT_TRUE(ContainsPoint(volume, segment.start, 0.0f)) << i;
                EXPECT_TRUE(ContainsPoint(volume, segment.end, 0.0f)) << i;
                break;
            case Placement::Straddling:
                break;
            }
        }
    }
    // Without these floors a PlaceBounds that answered Straddling to everything would pass, as
    // neither check above would run.
    EXPECT_GT(outside, 1000);
    EXPECT_GT(inside, 100);
}

TEST(PlaceBounds, NonFiniteBoundsAreNeverDecided) {
    const ViewVolume volume = StraightAhead();
    const Vector withNaN[2] = {{1000, 0, 0}, {kNaN, 0, 0}};
    // Both points are behind the near face, so Outside would be true of them, but an infinite
    // bound must still be left undecided.
    const Vector withInf[2] = {{-kInf, 0, 0}, {-100, 0, 0}};
    EXPECT_EQ(PlaceBounds(volume, BoundsOf(withNaN, 2)), Placement::Straddling);
    EXPECT_EQ(PlaceBounds(volume, BoundsOf(withInf, 2)), Placement::Straddling);
}

} // namespace
