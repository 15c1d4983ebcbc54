// Hot reload of the live window, without the window: the plugin module reloaded and its state
// rebuilt for a two-minute session, in its parts (waiting for a rewritten file to be whole, the
// unload and load, the replay), and what recording a session adds to a frame.
//
// The session: the built-in replay looped for 7 200 frames (two minutes at 60 frames a second)
// with the camera flown by hand all along, as a user traces play lines: the crosshair on, a
// focus key pressed and released, a play line traced for a minute (3 600 points) and finished.
// A flown camera makes every frame a run of its own in the session, the largest a session of
// that length gets.

#include "host/canvas/HourCamera.h"
#include "host/frame/FrameLoop.h"
#include "host/live/ModuleWatch.h"
#include "host/live/Reload.h"
#include "host/loader/PluginLoader.h"
#include "host/outputs/Session.h"
#include "host/world/ActiveWorldScope.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::CameraPose;
using host::InputKind;
using host::PlayedRun;

constexpr std::int64_t kSessionFrames = 7200;

// The camera of the hour's benchmark (HourCamera.h).
CameraPose Flown(std::int64_t frame) {
    return host::HourCameraAt(frame);
}

std::vector<PlayedRun> TwoMinuteSession(std::int64_t replayFrames) {
    std::vector<PlayedRun> runs;
    for (std::int64_t i = 0; i < kSessionFrames; ++i) {
        PlayedRun run;
        run.frame = i % replayFrames;
        run.camera = Flown(i);
        const auto input = [&](InputKind kind, const char* text, std::uint8_t type = 0) {
            run.inputs.push_back({run.frame, kind, text, type, ""});
        };
        if (i == 30) {
            input(InputKind::Command, "show_crosshair");
        } else if (i == 60) {
            input(InputKind::GameKey, "One", 0);
        } else if (i == 62) {
            input(InputKind::GameKey, "One", 1);
        } else if (i == 600 || i == 600 + 3600) {
            input(InputKind::Key, "V");
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

// A world playing the built-in replay through a private copy of the module, after the session.
class Session {
public:
    Session()
        : folder_(fs::temp_directory_path() /
                  ("tactora-reload-bench-" + std::to_string(::getpid()))),
          scenario_(host::ParseScenario(host::DefaultScenarioText(), "default")) {
        fs::create_directories(folder_);
        module_ = folder_ / fs::path(TACTORA_PLUGIN_PATH).filename();
        fs::copy_file(TACTORA_PLUGIN_PATH, module_, fs::copy_options::overwrite_existing);
        world_.nullHandles.onCall = [](const host::NullHandleCall&) {};
        active_.emplace(world_);
        loop_.emplace(scenario_, world_, canvas_);
        host::LoadOptions options;
        options.privateCopy = true;
        plugin_ = std::make_unique<host::LoadedPlugin>(world_, module_, options);
        what_.plugin = &plugin_;
        what_.module = module_;
        what_.scenario = &scenario_;
        rebuilder_.emplace(world_, *loop_, what_);
        runs_ = TwoMinuteSession(scenario_.frames);
        host::frame::PlayTimeline(*loop_, runs_, false);
    }
    ~Session() {
        rebuilder_.reset();
        plugin_->Unload();
        loop_.reset();
        active_.reset();
        fs::remove_all(folder_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    host::live::ReloadReport Reload() { return rebuilder_->ReloadModule(module_, runs_); }
    const fs::path& Module() const { return module_; }

private:
    fs::path folder_;
    host::Scenario scenario_;
    fs::path module_;
    host::World world_;
    std::optional<host::ActiveWorldScope> active_;
    host::Canvas canvas_;
    std::optional<host::frame::FrameLoop> loop_;
    std::unique_ptr<host::LoadedPlugin> plugin_;
    host::live::Reloadable what_;
    std::optional<host::live::Rebuilder> rebuilder_;
    std::vector<PlayedRun> runs_;
};

// The old module unloaded, the new one loaded from a private copy and the 7 200 frames replayed
// without outputs: the time from the file taken to the window playing on.
void BM_ReloadTwoMinuteSession(benchmark::State& state) {
    Session session;
    double load = 0.0, replay = 0.0;
    for (auto _ : state) {
        const host::live::ReloadReport report = session.Reload();
        if (!report.ok) {
            state.SkipWithError(report.error.c_str());
            return;
        }
        load += report.loadSeconds;
        replay += report.replaySeconds;
    }
    const auto perIteration = benchmark::Counter::kAvgIterations;
    state.counters["load_ms"] = benchmark::Counter(load * 1e3, perIteration);
    state.counters["replay_ms"] = benchmark::Counter(replay * 1e3, perIteration);
}
BENCHMARK(BM_ReloadTwoMinuteSession)->Unit(benchmark::kMillisecond)->UseRealTime();

// The wait for a file: the module written again, then polled as the window polls it (every
// frame, at 60 a second) until it has held still for the settle time and reads as whole.
void BM_WaitForWholeModule(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("tactora-wait-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path module = folder / "TactoraPlugin.so";
    fs::copy_file(TACTORA_PLUGIN_PATH, module, fs::copy_options::overwrite_existing);
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    host::live::FileWatch watch(module, host::live::kSettleSeconds);
    for (auto _ : state) {
        fs::copy_file(TACTORA_PLUGIN_PATH, module, fs::copy_options::overwrite_existing);
        while (!watch.Poll(now())) {
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
        }
        if (!host::live::ModuleFileFault(module).empty()) {
            state.SkipWithError("the module does not read as whole");
            break;
        }
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_WaitForWholeModule)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What the session recorder adds to a frame: a still camera extends the last run, a flown one
// starts a run each frame.
void BM_RecordSessionFrame(benchmark::State& state) {
    const bool flown = state.range(0) != 0;
    host::World world;
    host::Canvas canvas;
    host::outputs::SessionRecorder recorder;
    std::int64_t frame = 0;
    for (auto _ : state) {
        const host::outputs::FrameRecord record{static_cast<std::uint64_t>(frame),
                                                frame % 480,
                                                0.0,
                                                {},
                                                world,
                                                canvas,
                                                0,
                                                flown ? std::optional<CameraPose>(Flown(frame))
                                                      : std::nullopt};
        recorder.Consume(record);
        ++frame;
    }
    benchmark::DoNotOptimize(recorder.Runs().size());
}
BENCHMARK(BM_RecordSessionFrame)->ArgName("flown")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
