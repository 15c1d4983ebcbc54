// Checks the play lines' geometry on random cameras, canvases and segments:
//
// - ClipSegment's result lies on the input segment and inside the view volume, both within
//   kTolerance world units; it is nothing only when no part of the segment lies inside the
//   volume by more than kTolerance. The reference is an exact clip of the segment against the
//   same six planes, shrunk by kTolerance, in double precision.
// - The optimised render pass issues exactly the DrawLine calls of the per-segment one.
//
// Cameras, canvases and points are kept to sizes a replay can have (coordinates within 2^15,
// a field of view of 1 to 170 degrees) for the first check. The second check also takes any
// float, NaN and infinities included: both passes must agree whatever the host hands over.

#include "ByteReader.h"
#include "controllers/PlayLineDrawing.h"
#include "geometry/Clip.h"
#include "geometry/ViewVolume.h"
#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using tactora::Segment;
using tactora::ViewVolume;

constexpr float kTolerance = 2.0f;
constexpr float kReach = 32768.0f;

// A value in [low, high] from four input bytes.
float Between(ByteReader& in, float low, float high) {
    const double unit = static_cast<double>(in.Raw<std::uint32_t>()) / 4294967295.0;
    return static_cast<float>(low + (static_cast<double>(high) - low) * unit);
}

struct Camera {
    Vector eye;
    Rotator rotation;
    float fov;
    Vector2 canvas;
};

[[noreturn]] void Fail(const char* what, const Camera& camera, const Segment& segment) {
    const auto d = [](float value) { return static_cast<double>(value); };
    std::fprintf(stderr,
                 "%s\neye (%.9g, %.9g, %.9g) rotation (%d, %d, %d) fov %.9g canvas %d x %d\n"
                 "segment (%.9g, %.9g, %.9g) to (%.9g, %.9g, %.9g)\n",
                 what, d(camera.eye.X), d(camera.eye.Y), d(camera.eye.Z), camera.rotation.Pitch,
                 camera.rotation.Yaw, camera.rotation.Roll, d(camera.fov), camera.canvas.X,
                 camera.canvas.Y, d(segment.start.X), d(segment.start.Y), d(segment.start.Z),
                 d(segment.end.X), d(segment.end.Y), d(segment.end.Z));
    std::abort();
}

Camera SaneCamera(ByteReader& in) {
    Camera camera;
    camera.eye = {Between(in, -kReach, kReach), Between(in, -kReach, kReach),
                  Between(in, -kReach, kReach)};
    camera.rotation = {in.Int(), in.Int(), in.Int()};
    camera.fov = Between(in, 1.0f, 170.0f);
    camera.canvas = {1 + in.Raw<std::uint16_t>() % 8192, 1 + in.Raw<std::uint16_t>() % 8192};
    return camera;
}

Camera WildCamera(ByteReader& in) {
    return {{in.Float(), in.Float(), in.Float()},
            {in.Int(), in.Int(), in.Int()},
            in.Float(),
            {in.Int(), in.Int()}};
}

// A point anywhere within reach, near the eye, along the line of sight, or near the last one.
Vector SanePoint(ByteReader& in, const Camera& camera, const Vector& forward, const Vector& last) {
    auto offset = [&](float span) {
        return Vector{Between(in, -span, span), Between(in, -span, span), Between(in, -span, span)};
    };
    auto plus = [](Vector a, Vector b) { return Vector{a.X + b.X, a.Y + b.Y, a.Z + b.Z}; };
    switch (in.Byte() % 5) {
    case 0:
        return offset(kReach);
    case 1:
        return plus(camera.eye, offset(200.0f));
    case 2: {
        static constexpr float kDistances[] = {0.0f,     -50.0f,   -1.0f,    1.0f,
                                               49.999f,  50.0f,    50.001f,  100.0f,
                                               19999.0f, 20000.0f, 20001.0f, 30000.0f};
        const std::uint8_t pick = in.Byte();
        const float distance = pick < std::size(kDistances) * 8
                                   ? kDistances[pick % std::size(kDistances)]
                                   : Between(in, -kReach, kReach);
        const Vector along{forward.X * distance, forward.Y * distance, forward.Z * distance};
        return plus(plus(camera.eye, along), offset(in.Bool() ? 1.0f : 100.0f));
    }
    case 3:
        return plus(last, offset(in.Bool() ? 0.01f : 50.0f));
    default:
        return last;
    }
}

Vector ForwardOf(const Camera& camera) {
    return tactora::RotateVector(tactora::RotatorToQuat(camera.rotation), {1.0f, 0.0f, 0.0f});
}

ViewVolume VolumeOf(const Camera& camera) {
    return tactora::ViewVolumeFor(camera.eye, camera.rotation, camera.fov, camera.canvas,
                                  tactora::kViewNear, tactora::kViewFar);
}

struct Interval {
    double from = 0.0;
    double to = 1.0;
    bool Empty() const { return !(to > from); }
};

double PlaneValue(const tactora::Plane& plane, double x, double y, double z) {
    return static_cast<double>(plane.n.X) * x + static_cast<double>(plane.n.Y) * y +
           static_cast<double>(plane.n.Z) * z + static_cast<double>(plane.d);
}

// The parameters t in [0, 1] at which start + t (end - start) lies inside every plane by more
// than the margin.
Interval DeepInside(const Segment& segment, const ViewVolume& volume, double margin) {
    const double sx = segment.start.X, sy = segment.start.Y, sz = segment.start.Z;
    const double dx = static_cast<double>(segment.end.X) - sx,
                 dy = static_cast<double>(segment.end.Y) - sy,
                 dz = static_cast<double>(segment.end.Z) - sz;
    Interval inside;
    for (const auto& plane : volume.planes) {
        const double at0 = PlaneValue(plane, sx, sy, sz) - margin;
        const double slope = PlaneValue(plane, sx + dx, sy + dy, sz + dz) - margin - at0;
        if (slope == 0.0) {
            if (!(at0 > 0.0)) {
                return {1.0, 0.0};
            }
            continue;
        }
        const double crossing = -at0 / slope;
        if (slope > 0.0) {
            inside.from = std::max(inside.from, crossing);
        } else {
            inside.to = std::min(inside.to, crossing);
        }
    }
    return inside;
}

double DistanceToSegment(const Segment& segment, const Vector& point) {
    const double sx = segment.start.X, sy = segment.start.Y, sz = segment.start.Z;
    const double dx = static_cast<double>(segment.end.X) - sx,
                 dy = static_cast<double>(segment.end.Y) - sy,
                 dz = static_cast<double>(segment.end.Z) - sz;
    const double px = static_cast<double>(point.X) - sx, py = static_cast<double>(point.Y) - sy,
                 pz = static_cast<double>(point.Z) - sz;
    const double length2 = dx * dx + dy * dy + dz * dz;
    const double t =
        length2 > 0.0 ? std::clamp((px * dx + py * dy + pz * dz) / length2, 0.0, 1.0) : 0.0;
    const double ex = px - t * dx, ey = py - t * dy, ez = pz - t * dz;
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

bool InsideWithin(const ViewVolume& volume, const Vector& point, double tolerance) {
    return std::all_of(volume.planes.begin(), volume.planes.end(), [&](const auto& plane) {
        return PlaneValue(plane, point.X, point.Y, point.Z) >= -tolerance;
    });
}

void CheckClip(const Camera& camera, const Segment& segment, const ViewVolume& volume) {
    const std::optional<Segment> clipped = tactora::ClipSegment(segment, volume);
    if (!clipped) {
        if (!DeepInside(segment, volume, kTolerance).Empty()) {
            Fail("ClipSegment gave nothing for a segment that enters the volume", camera, segment);
        }
        return;
    }
    for (const Vector& end : {clipped->start, clipped->end}) {
        if (!(DistanceToSegment(segment, end) <= kTolerance)) {
            Fail("ClipSegment gave a point off the segment", camera, segment);
        }
        if (!InsideWithin(volume, end, kTolerance)) {
            Fail("ClipSegment gave a point outside the volume", camera, segment);
        }
    }
}

// The DrawLine calls of one pass, as bits, so that NaN compares equal to itself.
std::vector<std::uint32_t> DrawnLines(const host::World& world, const Camera& camera,
                                      const std::vector<tactora::PlayLine>& finished,
                                      const tactora::PlayLine& current, bool perSegment) {
    host::PluginContext context{const_cast<host::World*>(&world), 1};
    const GameWrapper game(&context);
    host::Canvas canvas;
    canvas.BeginFrame(camera.canvas, world.CameraPoseNow());
    CanvasWrapper wrapper(&canvas);
    if (perSegment) {
        tactora::DrawPlayLinesPerSegment(game, wrapper, finished, current);
    } else {
        tactora::DrawPlayLines(game, wrapper, finished, current);
    }
    std::vector<std::uint32_t> bits;
    for (const auto& line : canvas.OpsOf<host::op::DrawLineF>()) {
        const float values[] = {line.start.X, line.start.Y, line.end.X, line.end.Y};
        for (const float value : values) {
            std::uint32_t word;
            std::memcpy(&word, &value, sizeof word);
            bits.push_back(word);
        }
    }
    return bits;
}

void CheckPasses(ByteReader& in, const Camera& camera, bool wild) {
    host::World world;
    world.camera->location = camera.eye;
    world.camera->rotation = camera.rotation;
    world.camera->fov = camera.fov;

    const Vector forward = ForwardOf(camera);
    std::vector<tactora::PlayLine> lines(1 + in.Byte() % 4);
    Vector last = camera.eye;
    for (auto& line : lines) {
        // Mostly short lines; now and then one long enough to fill several of the fast pass's
        // blocks.
        std::size_t points = in.Byte() % 64;
        if (points == 63) {
            points = 64 + in.Raw<std::uint16_t>() % 700;
        }
        for (std::size_t i = 0; i < points && !in.Done(); ++i) {
            last = wild && in.Byte() % 8 == 0 ? Vector{in.Float(), in.Float(), in.Float()}
                                              : SanePoint(in, camera, forward, last);
            line.push_back(last);
        }
    }
    const tactora::PlayLine current = lines.back();
    lines.pop_back();

    if (DrawnLines(world, camera, lines, current, false) !=
        DrawnLines(world, camera, lines, current, true)) {
        std::fprintf(stderr, "the optimised pass drew other lines than the per-segment one\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const bool wild = in.Byte() % 4 == 0;
    const Camera camera = wild ? WildCamera(in) : SaneCamera(in);
    const ViewVolume volume = VolumeOf(camera);
    const Vector forward = ForwardOf(camera);

    if (wild) {
        // Anything goes here: only the sanitizers judge.
        const Segment segment{{in.Float(), in.Float(), in.Float()},
                              {in.Float(), in.Float(), in.Float()}};
        static_cast<void>(tactora::ClipSegment(segment, volume));
    } else {
        const Vector start = SanePoint(in, camera, forward, camera.eye);
        const Vector end = SanePoint(in, camera, forward, start);
        CheckClip(camera, {start, end}, volume);
    }
    CheckPasses(in, camera, wild);
    return 0;
}
