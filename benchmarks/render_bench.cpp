// The play-line render pass against the plain per-segment pass it replaces, on the same lines,
// through the stand-in host's recording canvas.
//
// A line is what a user traces over the field: the aim of a camera that follows a ball-like
// target drifting over the floor, one point per frame at 60 frames a second. BM_Render and
// BM_RenderLiteral draw lines of N segments seen from the side of the field, about half of
// them in view; BM_RenderHour and BM_RenderHourLiteral draw an hour of tracing (216000
// segments) seen by a camera looking into one corner, about a tenth in view.

#include "controllers/PlayLineDrawing.h"
#include "geometry/Aim.h"
#include "host/world/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tactora;

constexpr std::int64_t kHour = 216000;
constexpr Vector2 kCanvasSize{1920, 1080};

// Seen from the side of the field, about half a sweep in view.
constexpr host::CameraPose kSideView{{-5500, 0, 1200}, {-2600, 8000, 0}, 90.0f};
// Looking into the corner at negative x and y, about a tenth of a sweep in view.
constexpr host::CameraPose kCornerView{{-1800, -2800, 1100}, {-3200, -24000, 0}, 90.0f};

// Deterministic on every platform: mt19937's output is fixed by the standard, the standard
// distributions' are not.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    float Uniform(float low, float high) {
        return low + (high - low) * static_cast<float>(engine_() >> 8) * 0x1p-24f;
    }

private:
    std::mt19937 engine_;
};

PlayLine CameraSweep(std::size_t points, std::uint32_t seed) {
    Random random(seed);
    // The user pans across the field and back, along and across it at unrelated rates, with
    // the jitter of a hand on the mouse: any few hundred frames cover much of the field.
    constexpr double kTwoPi = 6.283185307179586;
    double phaseX = random.Uniform(0, 6.28f), phaseY = random.Uniform(0, 6.28f);
    Vector eye{0, -4000, 1300};
    PlayLine line; // grown point by point, as ExtendLine grows it
    while (line.size() < points) {
        phaseX += kTwoPi / 410.0 * (1.0 + 0.3 * random.Uniform(-1, 1));
        phaseY += kTwoPi / 670.0 * (1.0 + 0.3 * random.Uniform(-1, 1));
        const Vector target{static_cast<float>(3900.0 * std::sin(phaseX)) + random.Uniform(-8, 8),
                            static_cast<float>(4900.0 * std::sin(phaseY)) + random.Uniform(-8, 8),
                            50};
        // The camera trails behind the play and above it.
        eye.X += 0.02f * (0.5f * target.X - eye.X);
        eye.Y += 0.02f * (std::clamp(target.Y - 2500.0f, -5000.0f, 5000.0f) - eye.Y);

        const double dx = target.X - eye.X, dy = target.Y - eye.Y, dz = target.Z - eye.Z;
        const double unitsPerRadian = 32768.0 / 3.14159265358979323846;
        const Rotator aim{
            static_cast<std::int32_t>(
                std::lround(std::atan2(dz, std::hypot(dx, dy)) * unitsPerRadian)),
            static_cast<std::int32_t>(std::lround(std::atan2(dy, dx) * unitsPerRadian)), 0};
        try {
            line.push_back(IntersectRayBox(eye, AimDirection(aim), kFieldBoxMin, kFieldBoxMax));
        } catch (const RayMissesBox&) {
        }
    }
    return line;
}

// One line of the given number of segments, made once and shared by every benchmark.
const std::vector<PlayLine>& Lines(std::int64_t segments) {
    static std::map<std::int64_t, std::vector<PlayLine>> made;
    auto [it, added] = made.try_emplace(segments);
    if (added) {
        it->second.push_back(CameraSweep(static_cast<std::size_t>(segments) + 1, 2024));
    }
    return it->second;
}

using Pass = void (*)(const GameWrapper&, CanvasWrapper&, const std::vector<PlayLine>&,
                      const PlayLine&);

struct Host {
    Host() { host::SetActiveWorld(&world); }
    host::World world;
    host::PluginContext context{&world, 0};
    GameWrapper game{&context};
    host::Canvas canvas;
};

Host& TheHost() {
    static Host instance;
    return instance;
}

// One frame: the canvas is emptied, as the host does before every frame, and the pass draws.
void Frame(Host& h, Pass pass, const host::CameraPose& view, const std::vector<PlayLine>& lines) {
    h.canvas.BeginFrame(kCanvasSize, view);
    CanvasWrapper canvas(&h.canvas);
    pass(h.game, canvas, lines, {});
}

std::string ShortName(host::Call call) {
    const std::string_view name = host::CallName(call);
    return std::string(name.substr(name.find("::") + 2));
}

void Run(benchmark::State& state, Pass pass, const host::CameraPose& view, std::int64_t segments) {
    Host& h = TheHost();
    const std::vector<PlayLine>& lines = Lines(segments);
    h.world.camera->location = view.location;
    h.world.camera->rotation = view.rotation;
    h.world.camera->fov = view.fov;

    // Every frame makes the same calls: count them once, outside the timing.
    h.world.calls.ResetCounts();
    Frame(h, pass, view, lines);
    const host::CallLog& calls = h.world.calls;
    const auto visible = static_cast<double>(calls.Count(host::Call::CanvasWrapper_DrawLine));
    for (std::size_t kind = 0; kind < host::kCallKinds; ++kind) {
        if (calls.Counts()[kind] != 0) {
            state.counters[ShortName(static_cast<host::Call>(kind))] =
                static_cast<double>(calls.Counts()[kind]);
        }
    }
    state.counters["visible_segments"] = visible;
    state.counters["host_calls_per_visible_segment"] =
        visible > 0 ? static_cast<double>(calls.Total()) / visible : 0.0;
    const PlayLine& line = lines.front();
    state.counters["stored_bytes_per_point"] =
        static_cast<double>(line.StoredBytes()) / static_cast<double>(line.size());

    for (auto _ : state) {
        Frame(h, pass, view, lines);
        benchmark::ClobberMemory();
    }
}

void BM_Render(benchmark::State& state) {
    Run(state, &DrawPlayLines, kSideView, state.range(0));
}
void BM_RenderLiteral(benchmark::State& state) {
    Run(state, &DrawPlayLinesLiteral, kSideView, state.range(0));
}
void BM_RenderHour(benchmark::State& state) {
    Run(state, &DrawPlayLines, kCornerView, kHour);
}
void BM_RenderHourLiteral(benchmark::State& state) {
    Run(state, &DrawPlayLinesLiteral, kCornerView, kHour);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : {std::int64_t{1000}, std::int64_t{10000}, std::int64_t{100000}, kHour}) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Render)->Apply(Sizes);
BENCHMARK(BM_RenderLiteral)->Apply(Sizes);
BENCHMARK(BM_RenderHour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderHourLiteral)->Unit(benchmark::kMicrosecond);

// Prints the runs as usual, then how much faster each fast pass was than its plain twin, in
// wall-clock and in CPU time (the steadier of the two on a busy machine).
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    SpeedupReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                times_[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                                run.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::cout << "\nSpeed-up of the fast pass over the per-segment pass (wall, CPU):\n";
        for (const auto& [name, time] : times_) {
            const std::size_t cut = name.find("Literal");
            if (cut == std::string::npos) {
                continue;
            }
            const std::string fast = name.substr(0, cut) + name.substr(cut + 7);
            const auto found = times_.find(fast);
            if (found == times_.end() || found->second.real <= 0 || found->second.cpu <= 0) {
                continue;
            }
            std::cout << "  " << fast << ": " << time.real / found->second.real << "x, "
                      << time.cpu / found->second.cpu << "x\n";
        }
    }

private:
    struct Times {
        double real, cpu;
    };
    std::map<std::string, Times> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
