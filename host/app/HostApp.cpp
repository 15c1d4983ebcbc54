#include "HostApp.h"

#include "ExitStatus.h"
#include "Trace.h"
#include "host/loader/PluginLoader.h"
#include "host/scenario/Playback.h"
#include "host/scenario/Scenario.h"
#include "host/world/World.h"

#if defined(TACTORA_PNG)
#include "host/render/Renderer.h"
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
    "                    [--frames FIRST:LAST] [--strict]\n"
    "  SCENARIO.json        the replay to play (default: the built-in default replay)\n"
    "  --plugin PATH        the plugin module (default: the one beside this program)\n"
    "  --out DIR            where pictures go (default: tactora-out/)\n"
    "  --trace FILE         write every SDK call the plugin makes, as JSON Lines\n"
    "  --png                write DIR/frame-NNNNN.png for each snapshot and DIR/contact-sheet.png\n"
    "  --frames FIRST:LAST  play up to frame LAST; trace and picture frames FIRST to LAST only\n"
    "  --strict             fail the run (exit 1) if the plugin calls through a null handle\n";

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
    bool strict = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> frames;
    bool help = false;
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
        } else if (word == "--strict") {
            options.strict = true;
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

std::string FrameFileName(std::int64_t frame) {
    char name[48];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(frame));
    return name;
}

std::string WithOneDecimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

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
    if (options.png) {
        throw RunError("--png: this tactora-host was built without Cairo and cannot draw "
                       "pictures");
    }
#endif

    Outputs outputs;
    std::unique_ptr<TraceWriter> trace;
    if (options.trace) {
        trace = std::make_unique<TraceWriter>(*options.trace, outputs.Stage(*options.trace));
    }
    const auto snapshotCount = static_cast<std::size_t>(scenario.SnapshotsBetween(first, last));
    std::optional<std::int64_t> firstSnapshot, lastSnapshot;

    World world;
    // Calls through null handles are counted and reported below, strict or not.
    world.nullHandles.onCall = [](const NullHandleCall&) {};
    ActiveWorldScope active(world);
    Playback playback(scenario, world);
    Canvas canvas;
#if defined(TACTORA_PNG)
    std::optional<render::Renderer> renderer;
    std::optional<render::ContactSheet> sheet;
    if (options.png) {
        outputs.MakeDirectory(options.out);
        renderer.emplace();
        sheet.emplace(snapshotCount, scenario.canvas);
        canvas.metrics = renderer->Metrics();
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
    const std::uint64_t loadingCalls = world.calls.Total();

    std::uint64_t busiest = 0;
    std::int64_t busiestFrame = 0;
    for (std::int64_t frame = 0; frame <= last; ++frame) {
        const std::uint64_t before = world.calls.Total();
        playback.PlayFrame(frame, canvas);
        const std::uint64_t calls = world.calls.Total() - before;
        if (frame >= first && calls > busiest) {
            busiest = calls;
            busiestFrame = frame;
        }
        if (frame >= first && scenario.IsSnapshot(frame)) {
            firstSnapshot = firstSnapshot.value_or(frame);
            lastSnapshot = frame;
#if defined(TACTORA_PNG)
            if (renderer) {
                const render::Image image = renderer->Render(world, canvas);
                image.WritePng(outputs.Stage(options.out / FrameFileName(frame)));
                sheet->Add(image, "frame " + std::to_string(frame));
            }
#endif
        }
        if (io.progress && (frame % 10 == 0 || frame == last)) {
            io.err << "\rtactora-host: frame " << frame + 1 << " of " << last + 1 << std::flush;
        }
    }
    if (io.progress) {
        io.err << "\r" << std::string(48, ' ') << "\r" << std::flush;
    }
    const std::uint64_t frameCalls = world.calls.Total() - loadingCalls;
    plugin->Unload();

#if defined(TACTORA_PNG)
    if (sheet) {
        sheet->Sheet().WritePng(outputs.Stage(options.out / "contact-sheet.png"));
    }
#endif
    if (trace) {
        world.calls.sink = nullptr;
        trace->Close();
    }
    outputs.Commit();

    const std::int64_t played = last + 1;
    io.out << "Played " << played << " frames of " << scenarioName << " ("
           << WithOneDecimal(static_cast<double>(played) / scenario.fps) << " s at "
           << WithOneDecimal(scenario.fps) << " fps)";
    if (first > 0) {
        io.out << "; frames " << first << " to " << last << " recorded";
    }
    io.out << ".\n";
    io.out << "Plugin calls: " << loadingCalls << " while loading, " << frameCalls
           << " in the frames, " << WithOneDecimal(static_cast<double>(frameCalls) / played)
           << " per frame (most: " << busiest << ", in frame " << busiestFrame << ").\n";
    if (options.png) {
        io.out << "Pictures: " << snapshotCount << " frames in " << options.out.string();
        if (firstSnapshot) {
            io.out << " (" << FrameFileName(*firstSnapshot) << " to "
                   << FrameFileName(*lastSnapshot) << ")";
        }
        io.out << ", contact sheet " << (options.out / "contact-sheet.png").string() << ".\n";
    }
    if (trace) {
        io.out << "Trace: " << trace->Lines() << " calls in " << options.trace->string() << ".\n";
    }
    if (world.nullHandles.Total() > 0) {
        io.out << "Calls through null handles: " << world.nullHandles.Total() << " ("
               << world.nullHandles.Summary() << ").\n";
        if (options.strict) {
            io.err << "tactora-host: " << options.plugin.string() << ": the plugin called through "
                   << "a null handle " << world.nullHandles.Total() << " times (--strict)\n";
            return kExitRunFailed;
        }
    }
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
