#include "HostApp.h"

#include "FrameLoop.h"
#include "Report.h"
#include "Trace.h"
#include "host/loader/PluginLoader.h"
#include "host/scenario/Scenario.h"
#include "host/world/World.h"

#if defined(TACTORA_PNG)
#include "host/outputs/ContactSheet.h"
#include "host/outputs/Pictures.h"
#include "host/outputs/PngFrames.h"
#include "host/render/FramePainter.h"
#endif
#if defined(TACTORA_VIDEO)
#include "host/outputs/VideoWriter.h"
#endif
#if defined(TACTORA_LIVE)
#include "host/live/LiveWindow.h"
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace host::app {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
constexpr const char* kPluginFile = "TactoraPlugin.dll";
#else
constexpr const char* kPluginFile = "TactoraPlugin.so";
#endif

constexpr const char* kUsage =
    "usage: tactora-host [SCENARIO.json] [--plugin PATH] [--out DIR] [--trace FILE] [--png]\n"
    "                    [--frames FIRST:LAST] [--video FILE.mp4] [--captions]\n"
    "                    [--live [--benchmark N] [--benchmark-hour]]\n"
    "  SCENARIO.json        the replay to play (default: the built-in default replay)\n"
    "  --plugin PATH        the plugin module (default: the one beside this program)\n"
    "  --out DIR            where pictures go (default: tactora-out/)\n"
    "  --trace FILE         write every SDK call the plugin makes, as JSON Lines\n"
    "  --png                write DIR/frame-NNNNN.png for each snapshot and DIR/contact-sheet.png\n"
    "  --frames FIRST:LAST  play up to frame LAST; trace and picture frames FIRST to LAST only\n"
    "  --video FILE.mp4     encode every frame into an H.264 video at the replay's frame rate\n"
    "  --captions           write the frame, its time and the inputs that ran in a corner of\n"
    "                       each picture and video frame\n"
    "  --live               play the replay in a window, in real time and looping, and take\n"
    "                       keys and mouse as the game would (F9 records to DIR)\n"
    "  --benchmark N        with --live: time N frames, print the split, and quit\n"
    "  --benchmark-hour     with --live: first trace an hour of play lines, then time frames\n"
    "                       that look into the corner holding them (600 unless --benchmark)\n";

// A fault in the command line: reported with the usage.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Any other fault: reported as it stands.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::optional<fs::path> scenario;
    fs::path plugin;
    fs::path out = "tactora-out";
    std::optional<fs::path> trace;
    bool png = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> frames;
    bool help = false;
    std::optional<fs::path> video;
    bool captions = false;
    bool live = false;
    std::int64_t benchmark = 0; // with --live: frames to time, then quit
    bool benchmarkHour = false;
};

fs::path ProgramPath(const std::vector<std::string>& args) {
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    if (length > 0 && length < 32768) {
        return fs::path(std::wstring(buffer, length));
    }
#else
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        return self;
    }
#endif
    return fs::absolute(args.empty() ? fs::path("tactora-host") : fs::path(args.front()));
}

std::optional<std::int64_t> ParseFrame(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || text.empty()) {
        return std::nullopt;
    }
    return value;
}

Options ParseArgs(const std::vector<std::string>& args) {
    Options options;
    options.plugin = ProgramPath(args).parent_path() / kPluginFile;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) {
                throw UsageError(word + " needs a value");
            }
            return args[++i];
        };
        if (word == "--help" || word == "-h") {
            options.help = true;
        } else if (word == "--png") {
            options.png = true;
        } else if (word == "--video") {
            options.video = value();
        } else if (word == "--captions") {
            options.captions = true;
        } else if (word == "--live") {
            options.live = true;
        } else if (word == "--benchmark") {
            const std::string& count = value();
            const auto frames = ParseFrame(count);
            if (!frames || *frames == 0) {
                throw UsageError("--benchmark " + count + ": expected a number of frames above 0");
            }
            options.benchmark = *frames;
        } else if (word == "--benchmark-hour") {
            options.benchmarkHour = true;
        } else if (word == "--plugin") {
            options.plugin = value();
        } else if (word == "--out") {
            options.out = value();
        } else if (word == "--trace") {
            options.trace = value();
        } else if (word == "--frames") {
            const std::string& range = value();
            const auto colon = range.find(':');
            const auto first = ParseFrame(std::string_view(range).substr(0, colon));
            const auto last = colon == std::string::npos
                                  ? std::nullopt
                                  : ParseFrame(std::string_view(range).substr(colon + 1));
            if (!first || !last || *first > *last) {
                throw UsageError("--frames " + range +
                                 ": expected FIRST:LAST, two frame numbers with FIRST <= LAST");
            }
            options.frames.emplace(*first, *last);
        } else if (word.starts_with("-") && word != "-") {
            throw UsageError("unknown option " + word);
        } else if (options.scenario) {
            throw UsageError("more than one scenario: " + options.scenario->string() + " and " +
                             word);
        } else {
            options.scenario = word;
        }
    }
    return options;
}

// The files of a run: written under a staging name and renamed into place when the run has
// succeeded. A run that fails removes what it staged and the folders it made.
class Outputs {
public:
    Outputs() = default;
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    ~Outputs() {
        if (!committed_) {
            Abort();
        }
    }

    void MakeDirectory(const fs::path& directory) {
        std::vector<fs::path> missing;
        std::error_code error;
        for (fs::path at = directory; !at.empty() && !fs::exists(at, error);
             at = at.parent_path()) {
            missing.push_back(at);
            if (at == at.parent_path()) {
                break;
            }
        }
        if (!fs::create_directories(directory, error) && error) {
            throw RunError(directory.string() + ": cannot make the folder: " + error.message());
        }
        if (!fs::is_directory(directory, error)) {
            throw RunError(directory.string() + ": cannot make the folder: a file of that name "
                                                "is in the way");
        }
        made_.insert(made_.end(), missing.begin(), missing.end()); // deepest first
    }

    // The name to write a file under until the run has succeeded.
    fs::path Stage(const fs::path& final) {
        fs::path partial = final;
        partial += ".partial";
        staged_.emplace_back(final, partial);
        return partial;
    }

    void Commit() {
        for (const auto& [final, partial] : staged_) {
            std::error_code error;
            fs::rename(partial, final, error);
            if (error) {
                throw RunError(final.string() + ": cannot write the file: " + error.message());
            }
        }
        committed_ = true;
    }

private:
    void Abort() {
        std::error_code error;
        for (const auto& [final, partial] : staged_) {
            fs::remove(partial, error);
        }
        for (const fs::path& directory : made_) {
            fs::remove(directory, error); // only while empty
        }
    }

    std::vector<std::pair<fs::path, fs::path>> staged_;
    std::vector<fs::path> made_;
    bool committed_ = false;
};

// The world the SDK answers from, for as long as a run lasts.
class ActiveWorldScope {
public:
    explicit ActiveWorldScope(World& world) { SetActiveWorld(&world); }
    ~ActiveWorldScope() { SetActiveWorld(nullptr); }
    ActiveWorldScope(const ActiveWorldScope&) = delete;
    ActiveWorldScope& operator=(const ActiveWorldScope&) = delete;
};

int Run(const Options& options, Streams io) {
    const Scenario scenario = options.scenario
                                  ? LoadScenarioFile(*options.scenario)
                                  : ParseScenario(DefaultScenarioText(), kDefaultScenarioName);
    const std::string scenarioName =
        options.scenario ? options.scenario->string() : std::string(kDefaultScenarioName);

    std::int64_t first = 0;
    std::int64_t last = scenario.frames - 1;
    if (options.frames) {
        std::tie(first, last) = *options.frames;
        if (last >= scenario.frames) {
            throw UsageError("--frames " + std::to_string(first) + ":" + std::to_string(last) +
                             ": " + scenarioName + " has frames 0 to " +
                             std::to_string(scenario.frames - 1));
        }
    }
#if !defined(TACTORA_PNG)
    if (options.png || options.captions) {
        throw RunError(std::string(options.png ? "--png" : "--captions") +
                       ": this tactora-host was built without Cairo and cannot draw pictures");
    }
#endif
#if !defined(TACTORA_VIDEO)
    if (options.video) {
        throw RunError("--video: this tactora-host was built without FFmpeg and cannot write "
                       "videos");
    }
#endif
#if !defined(TACTORA_LIVE)
    if (options.live) {
        throw RunError("--live: this tactora-host was built without SDL2 and cannot open a "
                       "window");
    }
#endif
    if ((options.benchmark > 0 || options.benchmarkHour) && !options.live) {
        throw UsageError("--benchmark times the live window: it needs --live");
    }
    if (options.live && (options.video || options.png || options.frames)) {
        throw UsageError("--live plays the replay in a window: --png, --video and --frames "
                         "are for runs without one");
    }

    Outputs outputs;
    std::unique_ptr<TraceWriter> trace;
    if (options.trace) {
        trace = std::make_unique<TraceWriter>(*options.trace, outputs.Stage(*options.trace));
    }
    const auto snapshotCount = static_cast<std::size_t>(scenario.SnapshotsBetween(first, last));

    World world;
    ActiveWorldScope active(world);
    Canvas canvas;
    FrameLoop loop(scenario, world, canvas);
    loop.RecordFrom(first);
#if defined(TACTORA_PNG)
    const outputs::StageFile stage = [&outputs](const fs::path& final) {
        return outputs.Stage(final);
    };
    const outputs::FrameFilter snapshot = [&scenario](std::int64_t frame) {
        return scenario.IsSnapshot(frame);
    };
    std::optional<render::FramePainter> painter;
    std::optional<outputs::Pictures> pictures;
    std::optional<outputs::PngFrames> pngFrames;
    std::optional<outputs::ContactSheetOutput> sheet;
    if (options.png || options.video || options.live) {
        painter.emplace();
        pictures.emplace(*painter, options.captions);
        canvas.metrics = painter->Metrics();
    }
    if (options.png) {
        outputs.MakeDirectory(options.out);
        pngFrames.emplace(*pictures, snapshot, options.out, stage);
        sheet.emplace(*pictures, snapshot, snapshotCount, scenario.canvas,
                      options.out / "contact-sheet.png", stage);
        loop.AddOutput(*pngFrames);
        loop.AddOutput(*sheet);
    }
#endif
#if defined(TACTORA_VIDEO)
    std::optional<outputs::VideoOutput> video;
    if (options.video) {
        video.emplace(*pictures, *options.video, stage, scenario.canvas, scenario.fps);
        loop.AddOutput(*video);
    }
#endif
    if (trace) {
        world.calls.sink = [&trace, &world, first](const TraceEntry& entry) {
            if (world.frame < 0 || world.frame >= first) {
                trace->Write(entry);
            }
        };
    }

    std::unique_ptr<LoadedPlugin> plugin;
    try {
        plugin = std::make_unique<LoadedPlugin>(world, options.plugin);
    } catch (const LoadError& error) {
        throw RunError(error.what());
    }
    Report report(first);
    report.Loaded(world.calls.Total());

#if defined(TACTORA_LIVE)
    if (options.live) {
        live::LiveSettings settings;
        settings.benchmarkFrames = options.benchmark;
        settings.benchmarkHour = options.benchmarkHour;
        if (options.benchmarkHour && options.benchmark == 0) {
            settings.benchmarkFrames = 600;
        }
        settings.recordings = options.out;
        const int status = live::RunLiveWindow(loop, world, *pictures, settings, io.out);
        plugin->Unload();
        if (trace) {
            world.calls.sink = nullptr;
            trace->Close();
        }
        outputs.Commit();
        return status;
    }
#endif

    for (std::int64_t frame = 0; frame <= last; ++frame) {
        const std::uint64_t calls = loop.Play(frame);
        report.Frame(frame, calls, scenario.IsSnapshot(frame));
        if (io.progress && (frame % 10 == 0 || frame == last)) {
            io.err << "\rtactora-host: frame " << frame + 1 << " of " << last + 1 << std::flush;
        }
    }
    if (io.progress) {
        io.err << "\r" << std::string(48, ' ') << "\r" << std::flush;
    }
    plugin->Unload();
    loop.Finish();
    if (trace) {
        world.calls.sink = nullptr;
        trace->Close();
    }
    outputs.Commit();

    Report::Files files;
    if (options.png) {
        files.pictures = options.out;
        files.pictureCount = snapshotCount;
    }
    if (trace) {
        files.trace = options.trace;
        files.traceLines = trace->Lines();
    }
    files.video = options.video;
    report.Write(io.out, scenarioName, scenario.fps, files);
    return 0;
}

} // namespace

int RunHost(const std::vector<std::string>& args, Streams io) {
    // A message starts its own line, also after a progress line.
    auto endProgress = [&io] {
        if (io.progress) {
            io.err << '\r' << std::string(48, ' ') << '\r';
        }
    };
    try {
        const Options options = ParseArgs(args);
        if (options.help) {
            io.out << kUsage;
            return 0;
        }
        return Run(options, io);
    } catch (const UsageError& error) {
        endProgress();
        io.err << "tactora-host: " << error.what() << '\n' << kUsage;
    } catch (const std::exception& error) {
        endProgress();
        io.err << "tactora-host: " << error.what() << '\n';
    }
    return 2;
}

} // namespace host::app
