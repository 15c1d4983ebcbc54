// An hour of play-line drawing at 60 frames a second. The plugin, loaded into the stand-in
// host, traces one point a frame for 216 000 frames while the camera circles the field and
// sweeps its aim; then a frame with all those points in the world is timed, the camera still
// moving, and the memory the plugin holds is measured: the heap that unloading it gives back.
//
// The hour itself is played with a field of view of a tenth of a degree, so that its frames,
// which cull almost every segment, take seconds rather than the hour: the points depend only
// on where the camera aims, not on how wide it sees. The timed frames see 90 degrees.

#include "host/canvas/Canvas.h"
#include "host/canvas/HourCamera.h"
#include "host/loader/PluginLoader.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr int kFramesPerSecond = 60;
constexpr int kHourOfFrames = 3600 * kFramesPerSecond;
constexpr Vector2 kCanvas{1920, 1080};

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The hour's camera (HourCamera.h).
void PlaceCamera(host::Camera& camera, int frame) {
    const host::CameraPose pose = host::HourCameraAt(frame);
    camera.location = pose.location;
    camera.rotation = pose.rotation;
}

void BM_FrameAfterAnHourOfDrawing(benchmark::State& state) {
    host::World world;
    host::ActiveWorldScope active(world);
    world.AddTeam({0.2f, 0.4f, 1.0f, 1.0f});
    world.AddTeam({1.0f, 0.5f, 0.1f, 1.0f});
    for (int i = 0; i < 6; ++i) {
        world.AddCar("Player" + std::to_string(i), "Id" + std::to_string(i),
                     static_cast<std::uint8_t>(i % 2), {-2000.0f + 800.0f * i, 0.0f, 17.0f},
                     0.1f * static_cast<float>(i));
    }
    host::LoadOptions options;
    options.checkLeaksOnUnload = false;
    host::LoadedPlugin plugin(world, TACTORA_PLUGIN_PATH, options);
    host::Canvas canvas;

    world.RunCommand("draw_line");
    world.camera->fov = 0.1f;
    int frame = 0;
    for (; frame < kHourOfFrames; ++frame) {
        world.frame = frame;
        PlaceCamera(*world.camera, frame);
        world.Tick();
        world.DrawFrame(canvas, kCanvas);
    }

    world.camera->fov = 90.0f;
    std::size_t segments = 0;
    for (auto _ : state) {
        world.frame = frame;
        PlaceCamera(*world.camera, frame++);
        world.Tick();
        world.DrawFrame(canvas, kCanvas);
        segments += canvas.OpsOf<host::op::DrawLineF>().size();
    }

    canvas = host::Canvas(); // the draw list's storage given back
    const std::size_t loaded = HeapInUse();
    plugin.Unload();
    const std::size_t unloaded = HeapInUse();

    state.counters["points"] = static_cast<double>(frame);
    state.counters["segments_drawn_per_frame"] =
        static_cast<double>(segments) / static_cast<double>(state.iterations());
    state.counters["plugin_heap_MiB"] = static_cast<double>(loaded - unloaded) / (1024.0 * 1024.0);
}

// One call plays the hour; a fixed count of timed frames keeps it to one call.
BENCHMARK(BM_FrameAfterAnHourOfDrawing)->Iterations(600)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
