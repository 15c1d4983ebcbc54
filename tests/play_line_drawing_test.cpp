// The fast play-line pass against the plain per-segment one: the same DrawLine calls, bit for
// bit, on generated sweeps and on the segments that are hard to cut; and the host calls it
// saves.

#include "controllers/PlayLineDrawing.h"
#include "geometry/Aim.h"
#include "geometry/Bounds.h"
#include "geometry/Vectors.h"
#include "geometry/ViewVolume.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"

#include "SeededRandom.h"
#include "TestValues.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tactora;
using host::Call;

using Pass = void (*)(const GameWrapper&, CanvasWrapper&, const std::vector<PlayLine>&,
                      const PlayLine&);

struct Frame {
    std::vector<host::op::DrawLineF> lines;
    host::CallLog calls;
};

class PlayLineDrawing : public ::testing::Test {
protected:
    void Aim(Vector eye, Rotator rotation, float fov = 90.0f) {
        world.camera->location = eye;
        world.camera->rotation = rotation;
        world.camera->fov = fov;
    }

    Frame Draw(Pass pass, const std::vector<PlayLine>& finished, const PlayLine& current = {}) {
        host::Canvas canvas;
        canvas.BeginFrame(canvasSize, world.CameraPoseNow());
        CanvasWrapper wrapper(&canvas);
        world.calls.ResetCounts();
        pass(game, wrapper, finished, current);
        return {canvas.OpsOf<host::op::DrawLineF>(), world.calls};
    }

    // Both passes on the same lines; their DrawLine calls must agree bit for bit. Returns the
    // fast pass's frame.
    Frame DrawBoth(const std::vector<PlayLine>& finished, const PlayLine& current = {}) {
        const Frame perSegment = Draw(&DrawPlayLinesPerSegment, finished, current);
        Frame fast = Draw(&DrawPlayLines, finished, current);
        EXPECT_EQ(fast.lines.size(), perSegment.lines.size());
        for (std::size_t i = 0; i < std::min(fast.lines.size(), perSegment.lines.size()); ++i) {
            if (!SameBits(fast.lines[i], perSegment.lines[i])) {
                ADD_FAILURE() << "DrawLine " << i << ": (" << fast.lines[i].start.X << ", "
                              << fast.lines[i].start.Y << ")-(" << fast.lines[i].end.X << ", "
                              << fast.lines[i].end.Y << ") against (" << perSegment.lines[i].start.X
                              << ", " << perSegment.lines[i].start.Y << ")-("
                              << perSegment.lines[i].end.X << ", " << perSegment.lines[i].end.Y
                              << ")";
                break;
            }
        }
        return fast;
    }

    static bool SameBits(const host::op::DrawLineF& a, const host::op::DrawLineF& b) {
        using Bits = std::array<std::uint32_t, 4>;
        return std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
    }

    host::World world;
    host::ActiveWorldScope active{world};
    host::PluginContext context{&world, 0};
    GameWrapper game{&context};
    Vector2 canvasSize{1920, 1080};
};

struct Pose {
    const char* name;
    Vector eye;
    Rotator rotation;
    float fov;
};

constexpr Pose kPoses[] = {
    {"straight ahead from the origin", {0, 0, 0}, {0, 0, 0}, 90.0f},
    {"blue end, looking down the field", {0, -8000, 1800}, {-2200, 16380, 0}, 90.0f},
    {"inside the field, rolled", {-1500, 2000, 700}, {-4000, -23000, 6000}, 75.0f},
    {"looking at a corner", {-2500, -3500, 900}, {-2500, -23000, 0}, 100.0f},
};

// A camera sweeping over the field: each point is where its aim meets the field box.
PlayLine FieldSweep(std::uint32_t seed, std::size_t count) {
    SeededRandom random(seed);
    auto turn = [&random] { return random.Int(-300, 300); };
    Vector eye{0, -3000, 1500};
    Rotator rotation{-3000, 16384, 0};
    PlayLine line;
    for (std::size_t i = 0; i < count; ++i) {
        rotation.Pitch = std::clamp(rotation.Pitch + turn(), -16000, 3000);
        rotation.Yaw += turn();
        eye.X = std::clamp(eye.X + static_cast<float>(turn()), -4000.0f, 4000.0f);
        try {
            line.push_back(
                IntersectRayBox(eye, AimDirection(rotation), kFieldBoxMin, kFieldBoxMax));
        } catch (const RayMissesBox&) {
        }
    }
    return line;
}

// Points anywhere around the eye, behind it and beyond the far end too, with repeats.
PlayLine Scatter(std::uint32_t seed, Vector eye, std::size_t count) {
    SeededRandom random(seed);
    auto spread = [&random] { return random.Uniform(-25000.0f, 25000.0f); };
    PlayLine line;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 7 == 3) {
            line.push_back(line.back()); // a still camera
            continue;
        }
        // A braced list is evaluated in order.
        line.push_back(Add(eye, {spread(), spread(), spread() * 0.3f}));
    }
    return line;
}

// From the middle of the view out through each face and corner, and the reverse; along the
// view axis through the eye; on the faces and corners exactly; zero length inside and out.
std::vector<PlayLine> HardSegments(const ViewVolume& volume, Vector eye, Vector forward) {
    const Vector centre =
        Scale(Add(volume.corners[kFarTopLeft], volume.corners[kNearBottomRight]), 0.5f);
    std::vector<PlayLine> lines;
    for (const Vector& corner : volume.corners) {
        const Vector beyond = Add(centre, Scale(Subtract(corner, centre), 1.5f));
        lines.push_back({centre, beyond, centre});
        lines.push_back({corner, corner, centre, corner});
    }
    for (std::size_t a = 0; a < 8; ++a) {
        for (std::size_t b = a + 1; b < 8; ++b) {
            const Vector from = volume.corners[a];
            const Vector to = volume.corners[b];
            const Vector mid = Scale(Add(from, to), 0.5f);
            lines.push_back({from, to, mid, centre});
            // Just outside a face, along an edge or a diagonal and past both its ends: the
            // crossings with the neighbouring faces still count as inside.
            const Vector overshoot = Scale(Subtract(to, from), 0.2f);
            for (const Plane& plane : volume.planes) {
                const Vector outward = Scale(plane.n, -0.5f);
                lines.push_back(
                    {Add(Subtract(from, overshoot), outward), Add(Add(to, overshoot), outward)});
            }
        }
    }
    lines.push_back({Subtract(eye, Scale(forward, 300)), Subtract(eye, Scale(forward, 100))});
    lines.push_back({Subtract(eye, Scale(forward, 100)), Add(eye, Scale(forward, 100))});
    lines.push_back({Add(eye, Scale(forward, 30000)), Add(eye, Scale(forward, 10))});
    lines.push_back({Add(eye, Scale(forward, 50)), Add(eye, Scale(forward, 50))});
    lines.push_back({centre, {kNaN, 0, 0}, centre, {kInf, -kInf, 0}, centre});
    return lines;
}

// The blocks a line keeps must bound the points of their segments, both ends included, as the
// line grows across block edges; otherwise whole blocks would be dropped or drawn unclipped.
TEST(PlayLine, BlockBoundsHoldEveryPointOfTheirSegments) {
    constexpr std::size_t kBlock = PlayLine::kBlockSegments;
    // Every point reaches past all before it, so a point left out shows in the bounds.
    PlayLine sweep;
    for (std::size_t i = 0; i < 3 * kBlock + 5; ++i) {
        const auto f = static_cast<float>(i);
        sweep.push_back({f, -2.0f * f, i % 2 == 0 ? f : -f});
    }
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kBlock,
                                   kBlock + 1, kBlock + 2, 2 * kBlock + 1, sweep.size()}) {
        SCOPED_TRACE(size);
        PlayLine line;
        for (std::size_t i = 0; i < size; ++i) {
            line.push_back(sweep[i]);
        }
        const std::size_t segments = size < 2 ? 0 : size - 1;
        ASSERT_EQ(line.Blocks(), (segments + kBlock - 1) / kBlock);
        for (std::size_t block = 0; block < line.Blocks(); ++block) {
            const std::size_t first = block * kBlock;
            const std::size_t last = std::min(segments, first + kBlock);
            const Bounds expected = BoundsOf(line.data() + first, last - first + 1);
            const Bounds& kept = line.BlockBounds(block);
            EXPECT_EQ(kept.min, expected.min) << block;
            EXPECT_EQ(kept.max, expected.max) << block;
        }
    }
    PlayLine line = sweep;
    line.clear();
    EXPECT_EQ(line.Blocks(), 0u);
    line.push_back({1, 2, 3});
    line.push_back({-1, 5, 0});
    ASSERT_EQ(line.Blocks(), 1u);
    EXPECT_EQ(line.BlockBounds(0).min, (Vector{-1, 2, 0}));
}

TEST_F(PlayLineDrawing, FastPassDrawsExactlyWhatThePlainOneDraws) {
    for (const Pose& pose : kPoses) {
        SCOPED_TRACE(pose.name);
        Aim(pose.eye, pose.rotation, pose.fov);
        const ViewVolume volume =
            ViewVolumeFor(pose.eye, pose.rotation, pose.fov, canvasSize, kViewNear, kViewFar);

        std::vector<PlayLine> finished =
            HardSegments(volume, pose.eye, AimDirection(pose.rotation));
        finished.push_back(FieldSweep(1, 5000));
        finished.push_back(Scatter(2, pose.eye, 3000));
        finished.push_back({});
        finished.push_back({pose.eye});
        const PlayLine current = FieldSweep(3, 2000);

        const Frame frame = DrawBoth(finished, current);
        EXPECT_GT(frame.lines.size(), 100u) << "a sweep that shows nothing proves nothing";
    }
}

TEST_F(PlayLineDrawing, AHostileCameraOrCanvasDrawsTheSameNothing) {
    struct Row {
        const char* name;
        Vector eye;
        Rotator rotation;
        float fov;
        Vector2 canvas;
    };
    constexpr std::int32_t kMaxAngle = std::numeric_limits<std::int32_t>::max();
    const Row rows[] = {
        {"NaN eye", {kNaN, 0, 1000}, {0, 0, 0}, 90.0f, {1920, 1080}},
        {"infinite eye", {0, kInf, 1000}, {0, 0, 0}, 90.0f, {1920, 1080}},
        {"NaN field of view", {0, -3000, 1000}, {0, 16384, 0}, kNaN, {1920, 1080}},
        {"infinite field of view", {0, -3000, 1000}, {0, 16384, 0}, kInf, {1920, 1080}},
        {"180 degree field of view", {0, -3000, 1000}, {0, 16384, 0}, 180.0f, {1920, 1080}},
        {"canvas of height 0", {0, -3000, 1000}, {0, 16384, 0}, 90.0f, {1920, 0}},
        {"empty canvas", {0, -3000, 1000}, {0, 16384, 0}, 90.0f, {0, 0}},
        {"extreme angles",
         {0, -3000, 1000},
         {kMaxAngle, -kMaxAngle - 1, kMaxAngle},
         90.0f,
         {1920, 1080}},
    };
    const std::vector<PlayLine> finished{FieldSweep(4, 3000), Scatter(5, {0, 0, 1000}, 1000)};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Aim(row.eye, row.rotation, row.fov);
        canvasSize = row.canvas;
        DrawBoth(finished);
    }
}

TEST_F(PlayLineDrawing, ReadsTheCameraOncePerFrameAndProjectsEachVisiblePointOnce) {
    Aim({0, -8000, 1800}, {-2200, 16380, 0});
    const PlayLine sweep = FieldSweep(6, 20000);
    const Frame perSegment = Draw(&DrawPlayLinesPerSegment, {sweep});
    const Frame fast = Draw(&DrawPlayLines, {sweep});
    ASSERT_GT(fast.lines.size(), 1000u);
    ASSERT_LT(fast.lines.size(), sweep.size() - 1) << "some segments must be out of view";

    for (Call read : {Call::CameraWrapper_GetLocation, Call::CameraWrapper_GetRotation,
                      Call::CameraWrapper_GetFOV, Call::CanvasWrapper_GetSize}) {
        SCOPED_TRACE(host::CallName(read));
        EXPECT_EQ(perSegment.calls.Count(read), sweep.size() - 1);
        EXPECT_EQ(fast.calls.Count(read), 1u);
    }
    EXPECT_EQ(fast.calls.Count(Call::CanvasWrapper_DrawLine), fast.lines.size());
    EXPECT_EQ(perSegment.calls.Count(Call::CanvasWrapper_ProjectF), 2 * fast.lines.size());
    // Shared ends projected once: a point more than the drawn segments only where a run of
    // them starts or is cut.
    EXPECT_LT(fast.calls.Count(Call::CanvasWrapper_ProjectF), fast.lines.size() * 21 / 20);
    EXPECT_LT(fast.calls.Total(), fast.lines.size() * 21 / 10);
}

TEST_F(PlayLineDrawing, SegmentsOutOfViewCostNoHostCall) {
    Aim({0, 0, 1000}, {0, 0, 0});
    PlayLine behind;
    for (int i = 0; i < 10000; ++i) {
        behind.push_back({-100.0f - static_cast<float>(i % 500), static_cast<float>(i), 1000});
    }
    const Frame fast = DrawBoth({behind, behind});
    EXPECT_TRUE(fast.lines.empty());
    // The camera and its null test, the colour, and the four reads of the one view volume.
    EXPECT_EQ(fast.calls.Total(), 7u);
}

TEST_F(PlayLineDrawing, WithoutSegmentsOnlyTheColourIsSet) {
    const Frame fast = DrawBoth({{}, {Vector{1, 2, 3}}}, {});
    EXPECT_EQ(fast.calls.Total(), 3u);
    EXPECT_EQ(fast.calls.Count(Call::CanvasWrapper_SetColor), 1u);
}

TEST_F(PlayLineDrawing, WithoutACameraNothingIsDrawnNorColoured) {
    world.camera.reset();
    const Frame fast = DrawBoth({FieldSweep(8, 100)});
    EXPECT_EQ(fast.calls.Count(Call::CanvasWrapper_SetColor), 0u);
    EXPECT_TRUE(fast.lines.empty());
}

} // namespace
