#include "HostApp.h"

#include "CommandLine.h"
#include "ExitStatus.h"
#include "FrameLoop.h"
#include "OutputFiles.h"
#include "Printable.h"
#include "Progress.h"
#include "Report.h"
#include "Trace.h"
#include "TraceFilter.h"
#include "host/loader/PluginFault.h"
#include "host/loader/PluginLoader.h"
#include "host/scenario/Scenario.h"
#include "host/scenario/Spelling.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"

#if defined(TACTORA_PNG)
#include "host/outputs/ContactSheet.h"
#include "host/outputs/Pictures.h"
#include "host/outputs/PngFrames.h"
#include "host/render/FramePainter.h"
#include "host/render/SheetLayout.h"
#endif
#if defined(TACTORA_VIDEO)
#include "host/outputs/VideoWriter.h"
#endif
#if defined(TACTORA_LIVE)
#include "host/live/LiveWindow.h"
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

#if defined(TACTORA_PNG)
// A name this program gives a frame's picture: frame-NNNNN.png, at least five digits.
bool IsFrameFileName(const std::string& name) {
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
           outputs::FrameFileName(frame) == name;
}

constexpr const char* kSheetFileName = "contact-sheet.png";
#endif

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

    if (options.check) {
        // The console commands are known once the plugin has registered them.
        World world;
        world.nullHandles.onCall = [](const NullHandleCall&) {};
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

    World world;
    // Calls through null handles are counted and reported below, strict or not.
    world.nullHandles.onCall = [](const NullHandleCall&) {};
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
        pngFrames.emplace(*pictures, snapshot, options.out, stage);
        sheet.emplace(*pictures, snapshot, snapshotCount, scenario.canvas,
                      options.out / kSheetFileName, stage);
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
        loop.onInput = [&trace, &world, first](const ScenarioInput& input) {
            if (world.frame >= first) {
                HostEvent event{world.frame, InputEventName(input.kind), {input.text}, input.note};
                if (input.kind == InputKind::GameKey) {
                    event.args.push_back(input.type);
                }
                trace->Write(event);
            }
        };
        loop.onReplay = [&trace, &world, first](bool on) {
            if (world.frame >= first) {
                trace->Write(HostEvent{world.frame, "Replay", {on}, ""});
            }
        };
    }

    auto plugin = std::make_unique<LoadedPlugin>(world, options.plugin);
    Report report(first);
    report.Loaded(world.calls.Total());
    WarnOfUnknownCommands(scenario, world, scenarioName, io.err);
    // The plugin is unloaded before the trace closes, so that the trace holds its last calls;
    // then every output is put in place together.
    const auto finish = [&] {
        plugin->Unload();
        if (trace) {
            world.calls.sink = nullptr;
            trace->Close();
        }
        outputs.Commit();
    };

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
        finish();
        return status;
    }
#endif

    ProgressLine progress(io.err, last + 1, io.progress && !options.quiet);
    for (std::int64_t frame = 0; frame <= last; ++frame) {
        const std::uint64_t calls = loop.Play(frame);
        report.Frame(frame, calls, scenario.IsSnapshot(frame));
        progress.Update(frame + 1);
    }
    progress.End();
    loop.Finish();
    finish();
    // With --strict, calls through null handles fail the run once its outputs are in place.
    const auto status = [&]() -> int {
        if (options.strict && world.nullHandles.Total() > 0) {
            io.err << "tactora-host: " << options.plugin.string() << ": the plugin called through "
                   << "a null handle " << world.nullHandles.Total() << " times (--strict)\n";
            return kExitRunFailed;
        }
        return kExitOk;
    };
    if (options.quiet) {
        return status();
    }

    Report::Files files;
    if (options.png) {
        files.pictures = options.out;
        files.pictureCount = snapshotCount;
    }
    if (trace) {
        files.trace = traceToOut ? fs::path("standard output") : *options.trace;
        files.traceBytes = trace->Bytes();
        files.traceCalls = trace->Lines() - trace->Events();
        files.traceEvents = trace->Events();
        files.tracedCalls = tracedCalls;
        files.traceFilter = options.traceCalls;
    }
    files.video = options.video;
    report.Write(summary, scenarioName, scenario.fps, files);
    if (world.nullHandles.Total() > 0) {
        summary << "Calls through null handles: " << world.nullHandles.Total() << " ("
                << world.nullHandles.Summary() << ").\n";
    }
    summary.flush();
    if (!summary) {
        throw RunError(std::string(traceToOut ? "standard error" : "standard output") +
                       ": cannot write the summary");
    }
    return status();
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
