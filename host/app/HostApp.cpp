#include "HostApp.h"

#include "ExitStatus.h"
#include "OutputFiles.h"
#include "Printable.h"
#include "Trace.h"
#include "host/loader/PluginFault.h"
#include "host/loader/PluginLoader.h"
#include "host/scenario/Playback.h"
#include "host/scenario/Scenario.h"
#include "host/world/World.h"

#if defined(TACTORA_PNG)
#include "host/render/Renderer.h"
#include "host/render/SheetLayout.h"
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
    "                    [--frames FIRST:LAST]\n"
    "  SCENARIO.json        the replay to play (default: the built-in default replay)\n"
    "  --plugin PATH        the plugin module (default: the one beside this program)\n"
    "  --out DIR            where pictures go (default: tactora-out/)\n"
    "  --trace FILE         write every SDK call the plugin makes, as JSON Lines (- for standard\n"
    "                       output; the summary then goes to standard error)\n"
    "  --png                write DIR/frame-NNNNN.png for each snapshot and DIR/contact-sheet.png\n"
    "  --frames FIRST:LAST  play up to frame LAST; trace and picture frames FIRST to LAST only\n";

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

// A name this program gives a frame's picture: frame-NNNNN.png, at least five digits.
[[maybe_unused]] bool IsFrameFileName(const std::string& name) {
    constexpr std::string_view kStart = "frame-", kEnd = ".png";
    if (name.size() < kStart.size() + 5 + kEnd.size() || !name.starts_with(kStart) ||
        !name.ends_with(kEnd)) {
        return false;
    }
    const std::string_view digits =
        std::string_view(name).substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    std::int64_t frame = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), frame);
    return error == std::errc() && end == digits.data() + digits.size() &&
           FrameFileName(frame) == name;
}

constexpr const char* kSheetFileName = "contact-sheet.png";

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

    OutputFiles outputs;
    if (options.scenario) {
        outputs.Protect(*options.scenario);
    }
#if defined(TACTORA_PNG)
    if (options.png) {
        const std::int64_t pixels =
            std::int64_t{scenario.canvas.X} * std::int64_t{scenario.canvas.Y};
        if (pixels > render::kMaxPicturePixels) {
            throw UsageError("--png: the canvas of " + scenarioName + " is " +
                             std::to_string(scenario.canvas.X) + " x " +
                             std::to_string(scenario.canvas.Y) + ", " +
                             std::to_string(pixels * 4 >> 20) +
                             " MiB a picture; tactora-host draws pictures of up to " +
                             std::to_string(render::kMaxPicturePixels / 1000000) +
                             " million pixels (8192 x 8192)");
        }
        // The folder first: the trace may be meant to go in it.
        outputs.MakeDirectory(options.out);
        // Pictures a run names are its own: a file of such a name in the folder would be
        // replaced or, at commit, removed as an earlier run's.
        auto isPicture = [&](const fs::path& path) {
            const fs::path target = OutputFiles::Target(path);
            const std::string name = target.filename().string();
            return OutputFiles::SameFile(target.parent_path(), options.out) &&
                   (name == kSheetFileName || IsFrameFileName(name));
        };
        if (options.trace && *options.trace != "-" && isPicture(*options.trace)) {
            throw UsageError("--trace " + options.trace->string() +
                             ": the trace would be one of "
                             "the pictures this run writes in " +
                             options.out.string());
        }
        if (options.scenario && isPicture(*options.scenario)) {
            throw UsageError(options.scenario->string() +
                             ": the scenario would be replaced by "
                             "one of the pictures this run writes in " +
                             options.out.string());
        }
        outputs.PruneAtCommit(options.out, IsFrameFileName);
    }
#endif
    const bool traceToOut = options.trace && *options.trace == "-";
    std::ostream& summary = traceToOut ? io.err : io.out;
    std::unique_ptr<TraceWriter> trace;
    if (traceToOut) {
        trace = std::make_unique<TraceWriter>("standard output", io.out);
    } else if (options.trace) {
        trace = std::make_unique<TraceWriter>(*options.trace, outputs.Stage(*options.trace));
    }
    const auto snapshotCount = static_cast<std::size_t>(scenario.SnapshotsBetween(first, last));
    std::optional<std::int64_t> firstSnapshot, lastSnapshot;

    World world;
    ActiveWorldScope active(world);
    Playback playback(scenario, world);
    Canvas canvas;
#if defined(TACTORA_PNG)
    std::optional<render::Renderer> renderer;
    std::optional<render::ContactSheet> sheet;
    if (options.png) {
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

    auto plugin = std::make_unique<LoadedPlugin>(world, options.plugin);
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
        sheet->Sheet().WritePng(outputs.Stage(options.out / kSheetFileName));
    }
#endif
    if (trace) {
        world.calls.sink = nullptr;
        trace->Close();
    }
    outputs.Commit();

    const std::int64_t played = last + 1;
    summary << "Played " << played << " frames of " << scenarioName << " ("
            << WithOneDecimal(static_cast<double>(played) / scenario.fps) << " s at "
            << WithOneDecimal(scenario.fps) << " fps)";
    if (first > 0) {
        summary << "; frames " << first << " to " << last << " recorded";
    }
    summary << ".\n";
    summary << "Plugin calls: " << loadingCalls << " while loading, " << frameCalls
            << " in the frames, " << WithOneDecimal(static_cast<double>(frameCalls) / played)
            << " per frame (most: " << busiest << ", in frame " << busiestFrame << ").\n";
    if (options.png) {
        summary << "Pictures: " << snapshotCount << " frames in " << options.out.string();
        if (firstSnapshot) {
            summary << " (" << FrameFileName(*firstSnapshot) << " to "
                    << FrameFileName(*lastSnapshot) << ")";
        }
        summary << ", contact sheet " << (options.out / kSheetFileName).string() << ".\n";
    }
    if (trace) {
        summary << "Trace: " << trace->Lines() << " calls in "
                << (traceToOut ? std::string("standard output") : options.trace->string()) << ".\n";
    }
    summary.flush();
    if (!summary) {
        throw RunError(std::string(traceToOut ? "standard error" : "standard output") +
                       ": cannot write the summary");
    }
    return kExitOk;
}

} // namespace

int RunHost(const std::vector<std::string>& args, Streams io) {
    // A message starts its own line, also after a progress line, and shows no control
    // characters: it may quote a scenario's keys or a plugin's words.
    auto report = [&io](const std::string& message) {
        if (io.progress) {
            io.err << '\r' << std::string(48, ' ') << '\r';
        }
        io.err << "tactora-host: " << Printable(message) << '\n';
    };
    std::optional<Options> options;
    try {
        options = ParseArgs(args);
        if (options->help) {
            io.out << kUsage;
            return kExitOk;
        }
        return Run(*options, io);
    } catch (const UsageError& error) {
        report(error.what());
        io.err << kUsage;
        return kExitBadInput;
    } catch (const PluginFault& fault) {
        report(options->plugin.string() + ": " + fault.what());
        return kExitPluginFault;
    } catch (const ScenarioError& error) {
        report(error.what());
        return kExitBadInput;
    } catch (const LoadError& error) {
        report(error.what());
        return kExitBadInput;
    } catch (const OutputRefused& error) {
        report(error.what());
        return kExitBadInput;
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report(DescribeCurrentException());
    }
    return kExitRunFailed;
}

} // namespace host::app
