// The play-line render pass against the plain per-segment pass it replaces, on the same lines,
// through the stand-in host's recording canvas.
//
// A line is what a user traces while a replay plays: the aim of a camera that follows the
// play, one point per frame at 60 frames a second. BM_Render and BM_RenderPerSegment draw lines
// of N segments seen from the side of the field, about half of them in view; BM_RenderHour and
// BM_RenderHourPerSegment draw an hour of tracing (216000 segments) seen by a camera looking into
// one corner, about a tenth in view.
//
// Two sweeps, chosen with --sweep=match or --sweep=pan:
// - match (the default): the camera follows the ball of a real match, read at run time from
//   ../shared/data/match-3v3.csv beside the repository, or from the file TACTORA_MATCH_DATA
//   names; without the file the benchmark says so and takes the pan sweep;
// - pan: a seeded sweep across the whole field and back every few seconds, harder on the fast
//   pass since the line crosses the edges of the view far more often.

#include "controllers/PlayLineDrawing.h"
#include "geometry/Aim.h"
#include "host/canvas/EngineAngles.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"
#include "tests/SeededRandom.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tactora;

constexpr std::int64_t kHour = 216000;
constexpr Vector2 kCanvasSize{1920, 1080};

// A camera that trails behind the play and above it, aimed at a target: each frame adds the
// point where its aim meets the field box, as ExtendLine does.
class TrailingCamera {
public:
    void AimAt(Vector target, PlayLine& line) {
        eye_.X += 0.02f * (0.5f * target.X - eye_.X);
        eye_.Y += 0.02f * (std::clamp(target.Y - 2500.0f, -5000.0f, 5000.0f) - eye_.Y);
        const double dx = target.X - eye_.X, dy = target.Y - eye_.Y, dz = target.Z - eye_.Z;
        const Rotator aim{host::UnitsOfRadians(std::atan2(dz, std::hypot(dx, dy))),
                          host::UnitsOfRadians(std::atan2(dy, dx)), 0};
        try {
            line.push_back(IntersectRayBox(eye_, AimDirection(aim), kFieldBoxMin, kFieldBoxMax));
        } catch (const RayMissesBox&) {
        }
    }

private:
    Vector eye_{0, -4000, 1300};
};

// Along and across the field at unrelated rates, with the jitter of a hand on the mouse: any
// few hundred frames cover much of the field.
PlayLine PanSweep(std::size_t points, std::uint32_t seed) {
    SeededRandom random(seed);
    constexpr double kTwoPi = 6.283185307179586;
    double phaseX = random.Uniform(0, 6.28f), phaseY = random.Uniform(0, 6.28f);
    TrailingCamera camera;
    PlayLine line; // grown point by point, as ExtendLine grows it
    while (line.size() < points) {
        phaseX += kTwoPi / 410.0 * (1.0 + 0.3 * random.Uniform(-1, 1));
        phaseY += kTwoPi / 670.0 * (1.0 + 0.3 * random.Uniform(-1, 1));
        const Vector target{static_cast<float>(3900.0 * std::sin(phaseX)) + random.Uniform(-8, 8),
                            static_cast<float>(4900.0 * std::sin(phaseY)) + random.Uniform(-8, 8),
                            50};
        camera.AimAt(target, line);
    }
    return line;
}

std::string MatchDataPath() {
    const char* named = std::getenv("TACTORA_MATCH_DATA");
    return named != nullptr ? named : TACTORA_MATCH_DATA_DEFAULT;
}

// The ball's path through the match, resampled at 60 frames a second; empty without the file.
std::vector<Vector> BallTrack() {
    std::ifstream file(MatchDataPath());
    std::vector<std::pair<double, Vector>> samples;
    std::string row;
    std::getline(file, row); // the header: frame,time,kind,slot,team,x,y,z,boost
    while (std::getline(file, row)) {
        std::stringstream cells(row);
        std::string cell[8];
        for (std::string& one : cell) {
            std::getline(cells, one, ',');
        }
        if (cell[2] == "ball") {
            samples.push_back(
                {std::stod(cell[1]), {std::stof(cell[5]), std::stof(cell[6]), std::stof(cell[7])}});
        }
    }
    std::vector<Vector> track;
    if (samples.size() < 2) {
        return track;
    }
    std::size_t j = 0;
    for (double t = samples.front().first; t < samples.back().first; t += 1.0 / 60.0) {
        while (samples[j + 1].first < t) {
            ++j;
        }
        const auto& [t0, a] = samples[j];
        const auto& [t1, b] = samples[j + 1];
        const float f = t1 > t0 ? static_cast<float>((t - t0) / (t1 - t0)) : 0.0f;
        track.push_back({a.X + (b.X - a.X) * f, a.Y + (b.Y - a.Y) * f, a.Z + (b.Z - a.Z) * f});
    }
    return track;
}

// Past the match's end it plays again, mirrored across one axis or both, so that no two
// passes trace the same line.
PlayLine MatchSweep(const std::vector<Vector>& track, std::size_t points) {
    TrailingCamera camera;
    PlayLine line;
    for (std::size_t i = 0; line.size() < points; ++i) {
        const std::size_t pass = i / track.size();
        Vector ball = track[i % track.size()];
        ball.X = pass % 2 == 1 ? -ball.X : ball.X;
        ball.Y = pass % 4 >= 2 ? -ball.Y : ball.Y;
        camera.AimAt(ball, line);
    }
    return line;
}

struct Sweep {
    const char* name;
    host::CameraPose sideView;   // about half the sweep in view
    host::CameraPose cornerView; // into the corner at negative x and y, about a tenth in view
    std::vector<Vector> track;   // the ball's path, for the match sweep
};

const Sweep kPanSweep{"pan",
                      {{-5500, 0, 1200}, {-2600, 8000, 0}, 90.0f},
                      {{-1800, -2800, 1100}, {-3200, -24000, 0}, 90.0f},
                      {}};
const Sweep kMatchSweep{"match",
                        {{-5500, 0, 1200}, {-2600, 8400, 0}, 90.0f},
                        {{-1000, -1500, 1200}, {-3200, -24000, 0}, 90.0f},
                        {}};
Sweep sweep = kPanSweep;

PlayLine MakeLine(std::size_t points) {
    return sweep.track.empty() ? PanSweep(points, 2024) : MatchSweep(sweep.track, points);
}

// One line of the given number of segments, made once and shared by every benchmark.
const std::vector<PlayLine>& Lines(std::int64_t segments) {
    static std::map<std::int64_t, std::vector<PlayLine>> made;
    auto [it, added] = made.try_emplace(segments);
    if (added) {
        it->second.push_back(MakeLine(static_cast<std::size_t>(segments) + 1));
    }
    return it->second;
}

using Pass = void (*)(const GameWrapper&, CanvasWrapper&, const std::vector<PlayLine>&,
                      const PlayLine&);

struct Host {
    host::World world;
    host::ActiveWorldScope active{world};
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
    Run(state, &DrawPlayLines, sweep.sideView, state.range(0));
}
void BM_RenderPerSegment(benchmark::State& state) {
    Run(state, &DrawPlayLinesPerSegment, sweep.sideView, state.range(0));
}
void BM_RenderHour(benchmark::State& state) {
    Run(state, &DrawPlayLines, sweep.cornerView, kHour);
}
void BM_RenderHourPerSegment(benchmark::State& state) {
    Run(state, &DrawPlayLinesPerSegment, sweep.cornerView, kHour);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : {std::int64_t{1000}, std::int64_t{10000}, std::int64_t{100000}, kHour}) {
        b->Arg(n);
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Render)->Apply(Sizes);
BENCHMARK(BM_RenderPerSegment)->Apply(Sizes);
BENCHMARK(BM_RenderHour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderHourPerSegment)->Unit(benchmark::kMicrosecond);

// Prints the runs as usual, then how much faster each fast pass was than its plain twin, in
// wall-clock and in CPU time (the steadier of the two on a busy machine). With repetitions the
// medians are compared.
class SpeedupReporter : public benchmark::ConsoleReporter {
public:
    SpeedupReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.iterations > 0)) {
                times_[run.run_name.str()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::cout << "\nSpeed-up of the fast pass over the per-segment pass (wall, CPU):\n";
        for (const auto& [name, time] : times_) {
            const std::size_t cut = name.find("PerSegment");
            if (cut == std::string::npos) {
                continue;
            }
            const std::string fast = name.substr(0, cut) + name.substr(cut + 10);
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
    // Our own flag goes before Google Benchmark reads the rest.
    std::string choice = "match";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sweep=", 8) == 0) {
            choice = argv[i] + 8;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    if (choice == "match") {
        sweep = kMatchSweep;
        sweep.track = BallTrack();
        if (sweep.track.empty()) {
            std::cerr << "render_bench: no match data in " << MatchDataPath()
                      << "; using the pan sweep\n";
            choice = "pan";
        }
    } else if (choice != "pan") {
        std::cerr << "render_bench: --sweep=match or --sweep=pan\n";
        return 1;
    }
    if (choice == "pan") {
        sweep = kPanSweep;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::AddCustomContext("sweep", sweep.name);
    SpeedupReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
