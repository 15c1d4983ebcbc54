#include "HostApp.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "OutputFiles.h"
#include "Printable.h"
#include "Progress.h"
#include "Trace.h"
#include "TraceFilter.h"
#include "host/loader/PluginFault.h"
#include "host/loader/PluginLoader.h"
#include "host/scenario/Playback.h"
#include "host/scenario/Scenario.h"
#include "host/scenario/Spelling.h"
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
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace host::app {

namespace fs = std::filesystem;

namespace {

// Any other fault: reported as it stands.
class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

std::string ByteSize(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double size = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (size >= 1000.0 && unit + 1 < std::size(units)) {
        size /= 1000.0;
        ++unit;
    }
    return unit == 0 ? std::to_string(bytes) + " bytes" : WithOneDecimal(size) + " " + units[unit];
}

// The frames pictured: the command line's --snapshot and --every replace the scenario's own
// snapshots; a range without any pictures its last frame, so that a sheet is never empty.
void ChoosePictures(Scenario& scenario, const Options& options, const std::string& scenarioName,
                    std::int64_t first, std::int64_t last) {
    if (!options.snapshots.empty() || options.every) {
        std::vector<std::int64_t> frames;
        for (const std::int64_t frame : options.snapshots) {
            if (frame >= scenario.frames) {
                throw UsageError("--snapshot " + std::to_string(frame) + ": " + scenarioName +
                                 " has frames 0 to " + std::to_string(scenario.frames - 1));
            }
            frames.push_back(frame);
        }
        if (options.every) {
            for (std::int64_t frame = 0; frame < scenario.frames; frame += *options.every) {
                frames.push_back(frame);
            }
        }
        std::sort(frames.begin(), frames.end());
        frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
        scenario.snapshots = std::move(frames);
    }
    if (options.png && scenario.SnapshotsBetween(first, last) == 0) {
        if (!scenario.snapshots) {
            auto& frames = scenario.snapshots.emplace();
            for (std::int64_t frame = 0; frame < scenario.frames; ++frame) {
                if (scenario.IsSnapshot(frame)) {
                    frames.push_back(frame);
                }
            }
        }
        scenario.snapshots->insert(
            std::upper_bound(scenario.snapshots->begin(), scenario.snapshots->end(), last), last);
    }
}

// The console commands of the scenario that the plugin has not registered: one warning each.
void WarnOfUnknownCommands(const Scenario& scenario, const World& world,
                           const std::string& scenarioName, std::ostream& err) {
    std::vector<std::string> registered;
    for (const Notifier& notifier : world.notifiers) {
        registered.push_back(notifier.command);
    }
    std::vector<std::string> warned;
    for (std::size_t i = 0; i < scenario.inputs.size(); ++i) {
        const ScenarioInput& input = scenario.inputs[i];
        const std::vector<std::string> words = World::SplitCommandLine(input.text);
        if (input.kind != InputKind::Command || words.empty() ||
            std::find(registered.begin(), registered.end(), words.front()) != registered.end() ||
            std::find(warned.begin(), warned.end(), words.front()) != warned.end()) {
            continue;
        }
        warned.push_back(words.front());
        err << "tactora-host: warning: " << scenarioName << ": $.inputs[" << i
            << "].command: the plugin registered no console command \"" << words.front() << "\""
            << DidYouMean(words.front(), registered) << '\n';
    }
}

const char* InputEventName(InputKind kind) {
    switch (kind) {
    case InputKind::Key:
        return "PressKey";
    case InputKind::Command:
        return "RunCommand";
    case InputKind::GameKey:
        return "KeyEvent";
    }
    return "";
}

int Run(const Options& options, Streams io) {
    Scenario scenario = options.scenario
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
    ChoosePictures(scenario, options, scenarioName, first, last);
    for (const std::string& warning : scenario.warnings) {
        io.err << "tactora-host: warning: " << warning << '\n';
    }
#if !defined(TACTORA_PNG)
    if (options.png) {
        throw RunError("--png: this tactora-host was built without Cairo and cannot draw "
                       "pictures");
    }
#endif

    if (options.check) {
        // The console commands are known once the plugin has registered them.
        World world;
        ActiveWorldScope active(world);
        LoadedPlugin plugin(world, options.plugin);
        WarnOfUnknownCommands(scenario, world, scenarioName, io.err);
        plugin.Unload();
        if (!options.quiet) {
            io.out << scenarioName << ": no errors (" << scenario.frames << " frames, "
                   << scenario.inputs.size() << " inputs).\n";
        }
        return kExitOk;
    }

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
                             ": the trace would be one of the pictures this run writes in " +
                             options.out.string());
        }
        if (options.scenario && isPicture(*options.scenario)) {
            throw UsageError(options.scenario->string() +
                             ": the scenario would be replaced by one of the pictures this run "
                             "writes in " +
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
    const TraceFilter filter =
        options.traceCalls.empty() ? TraceFilter() : TraceFilter(options.traceCalls);
    std::uint64_t tracedCalls = 0; // before the filter
    if (trace) {
        world.calls.sink = [&trace, &world, &filter, &tracedCalls, first](const TraceEntry& entry) {
            if (world.frame < 0 || world.frame >= first) {
                ++tracedCalls;
                if (filter.Keeps(entry.call)) {
                    trace->Write(entry);
                }
            }
        };
        // The host's own doings, kept whatever the filter, so that effects can be read next
        // to their cause.
        playback.onInput = [&trace, &world, first](const ScenarioInput& input) {
            if (world.frame >= first) {
                HostEvent event{world.frame, InputEventName(input.kind), {input.text}, input.note};
                if (input.kind == InputKind::GameKey) {
                    event.args.push_back(input.type);
                }
                trace->Write(event);
            }
        };
        playback.onReplay = [&trace, &world, first](bool on) {
            if (world.frame >= first) {
                trace->Write(HostEvent{world.frame, "Replay", {on}, ""});
            }
        };
    }

    auto plugin = std::make_unique<LoadedPlugin>(world, options.plugin);
    const std::uint64_t loadingCalls = world.calls.Total();
    WarnOfUnknownCommands(scenario, world, scenarioName, io.err);

    ProgressLine progress(io.err, last + 1, io.progress && !options.quiet);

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
        progress.Update(frame + 1);
    }
    progress.End();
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
    if (options.quiet) {
        return kExitOk;
    }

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
        const std::uint64_t kept = trace->Lines() - trace->Events();
        summary << "Trace: " << ByteSize(trace->Bytes()) << " in "
                << (traceToOut ? std::string("standard output") : options.trace->string()) << ": "
                << kept << " calls";
        if (!options.traceCalls.empty()) {
            summary << " of " << tracedCalls << " (--trace-calls " << options.traceCalls << ")";
        }
        summary << " and " << trace->Events() << " host events.\n";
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
    // The progress line is wiped as Run unwinds, so a message starts its own line. A message
    // shows no control characters: it may quote a scenario's keys or a plugin's words.
    auto report = [&io](const std::string& message) {
        io.err << "tactora-host: " << Printable(message) << '\n';
    };
    fs::path plugin;
    try {
        const CommandLine line = ParseCommandLine(args, io.out);
        if (line.exit) {
            return *line.exit;
        }
        plugin = line.options.plugin;
        return Run(line.options, io);
    } catch (const UsageError& error) {
        report(error.what());
        io.err << kUsageHint;
        return kExitBadInput;
    } catch (const PluginFault& fault) {
        report(plugin.string() + ": " + fault.what());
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
