#include "HostApp.h"

#include "CommandLine.h"
#include "CompareRun.h"
#include "ExitStatus.h"
#include "OutputFiles.h"
#include "Printable.h"
#include "Progress.h"
#include "Report.h"
#include "StagedOutputs.h"
#include "StopSignals.h"
#include "TraceFilter.h"
#include "host/frame/FrameLoop.h"
#include "host/loader/PluginFault.h"
#include "host/loader/PluginLoader.h"
#include "host/outputs/Session.h"
#include "host/outputs/Trace.h"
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
#include <array>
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

constexpr auto kReplace = OutputFiles::Links::Replace;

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

// One run of the program, in its steps: read the scenario, make sure this build can do what
// is asked, prepare the files, build the world, the frame loop and its outputs, load the
// plugin, play (in the window or not), then put the files in place and report.
class HostRun {
public:
    HostRun(const Options& options, Streams io) : options_(options), io_(io) {}
    // A run cut short unloads the plugin as it unwinds: its last calls still reach the trace
    // (standard output keeps them).
    ~HostRun() {
        plugin_.reset();
        if (loop_) {
            try {
                loop_->HandOver();
            } catch (...) { // NOLINT(bugprone-empty-catch): the run has failed already
            }
        }
    }
    HostRun(const HostRun&) = delete;
    HostRun& operator=(const HostRun&) = delete;

    int Run() {
        ReadScenario();
        RefuseWhatThisBuildLacks();
        if (options_.check) {
            return Check();
        }
        if (options_.compare) {
            // Two modules, two worlds, two frame loops in lock-step.
            return RunComparison(options_, scenario_, scenarioName_, first_, last_, io_);
        }
        PrepareFiles();
        OpenTrace();
        BuildWorld();
        WireTrace();
        BuildOutputs();
        LoadPlugin();
        if (options_.live) {
            const int status = PlayLive();
            Finish();
            return status;
        }
        Play();
        Finish();
        return Summarize();
    }

private:
    // The scenario, the range of frames recorded, the frames pictured and the scenario's
    // warnings.
    void ReadScenario() {
        scenarioName_ =
            options_.scenario ? options_.scenario->string() : std::string(kDefaultScenarioName);
        scenarioText_ = options_.scenario ? ReadScenarioText(*options_.scenario)
                                          : std::string(DefaultScenarioText());
        scenario_ = ParseScenario(scenarioText_, scenarioName_);
        first_ = 0;
        last_ = scenario_.frames - 1;
        if (options_.frames && scenario_.played && !options_.live) {
            throw UsageError("--frames: " + scenarioName_ +
                             " is a saved session; it plays its frames as they were played");
        }
        if (options_.frames) {
            std::tie(first_, last_) = *options_.frames;
            if (last_ >= scenario_.frames) {
                throw UsageError("--frames " + std::to_string(first_) + ":" +
                                 std::to_string(last_) + ": " + scenarioName_ +
                                 " has frames 0 to " + std::to_string(scenario_.frames - 1));
            }
        }
        ChoosePictures(scenario_, options_, scenarioName_, first_, last_);
        if (scenario_.played && !options_.live) {
            PictureTimeline();
        }
        for (const std::string& warning : scenario_.warnings) {
            io_.err << "tactora-host: warning: " << warning << '\n';
        }
    }

    // A session pictures each snapshot frame the first time it is played, and its last frame
    // played when it plays none.
    void PictureTimeline() {
        std::vector<bool> seen(static_cast<std::size_t>(scenario_.frames), false);
        timelineSnapshots_ = 0;
        std::int64_t lastPlayed = 0;
        for (const PlayedRun& run : *scenario_.played) {
            const std::int64_t distinct = run.step == 0 ? 1 : run.count;
            for (std::int64_t i = 0; i < distinct; ++i) {
                lastPlayed = run.frame + i * run.step;
                if (!seen[static_cast<std::size_t>(lastPlayed)]) {
                    seen[static_cast<std::size_t>(lastPlayed)] = true;
                    timelineSnapshots_ += scenario_.IsSnapshot(lastPlayed) ? 1 : 0;
                }
            }
        }
        if (options_.png && timelineSnapshots_ == 0) {
            auto& frames = scenario_.snapshots.emplace();
            frames.push_back(lastPlayed);
            timelineSnapshots_ = 1;
        }
        pictured_.assign(static_cast<std::size_t>(scenario_.frames), false);
    }

    // Whether the frame being played is pictured.
    bool Pictured(std::int64_t frame) const {
        return scenario_.IsSnapshot(frame) && (!scenario_.played || firstTime_);
    }

    void RefuseWhatThisBuildLacks() const {
#if !defined(TACTORA_PNG)
        if (scenario_.textMetrics == TextMetricsKind::Font) {
            throw RunError(scenarioName_ +
                           ": \"textMetrics\": \"font\" measures text with the pictures' font; "
                           "this tactora-host was built without Cairo and has no font");
        }
        if (options_.png || options_.captions) {
            throw RunError(std::string(options_.png ? "--png" : "--captions") +
                           ": this tactora-host was built without Cairo and cannot draw pictures");
        }
#endif
#if defined(TACTORA_VIDEO)
        // Refused before anything plays, as --png refuses a canvas too large to draw.
        if (const std::string fault =
                outputs::VideoSizeFault(scenario_.canvas.X, scenario_.canvas.Y);
            options_.video && !fault.empty()) {
            throw UsageError("--video: the canvas of " + scenarioName_ + " is " +
                             std::to_string(scenario_.canvas.X) + " x " +
                             std::to_string(scenario_.canvas.Y) + "; " + fault);
        }
#else
        if (options_.video) {
            throw RunError("--video: this tactora-host was built without FFmpeg and cannot "
                           "write videos");
        }
#endif
#if !defined(TACTORA_LIVE)
        if (options_.live) {
            throw RunError("--live: this tactora-host was built without SDL2 and cannot open a "
                           "window");
        }
#endif
    }

    // --check: the scenario is read; its console commands are known once the plugin has
    // registered them.
    int Check() {
        World world;
        world.nullHandles.onCall = [](const NullHandleCall&) {};
        ActiveWorldScope active(world);
        LoadedPlugin plugin(world, options_.plugin);
        WarnOfUnknownCommands(scenario_, world, scenarioName_, io_.err);
        plugin.Unload();
        if (!options_.quiet) {
            io_.out << scenarioName_ << ": no errors (" << scenario_.frames << " frames, "
                    << scenario_.inputs.size() << " inputs).\n";
        }
        return kExitOk;
    }

    // The files this run may write and those it must leave alone.
    void PrepareFiles() {
        if (options_.scenario) {
            files_.Protect(*options_.scenario);
        }
        files_.Protect(options_.plugin);
        // The window's session is an output like the others: refused where they are, and its
        // place made sure of before the window opens rather than when it closes.
        if (options_.record) {
            recordStaged_ = files_.Stage(*options_.record);
        }
#if defined(TACTORA_PNG)
        if (!options_.png) {
            return;
        }
        const std::int64_t pixels =
            std::int64_t{scenario_.canvas.X} * std::int64_t{scenario_.canvas.Y};
        if (pixels > render::kMaxPicturePixels) {
            throw UsageError("--png: the canvas of " + scenarioName_ + " is " +
                             std::to_string(scenario_.canvas.X) + " x " +
                             std::to_string(scenario_.canvas.Y) + ", " +
                             std::to_string(pixels * 4 >> 20) +
                             " MiB a picture; tactora-host draws pictures of up to " +
                             std::to_string(render::kMaxPicturePixels / 1000000) +
                             " million pixels (8192 x 8192)");
        }
        // The folder first: the trace may be meant to go in it.
        files_.MakeDirectory(options_.out);
        // Pictures a run names are its own: a file of such a name in the folder would be
        // replaced or, at commit, removed as an earlier run's.
        // By its name or by where it leads.
        auto isPicture = [&](const fs::path& path) {
            return std::ranges::any_of(
                std::array{OutputFiles::Target(path), OutputFiles::Target(path, kReplace)},
                [&](const fs::path& target) {
                    const std::string name = target.filename().string();
                    return OutputFiles::SameFile(target.parent_path(), options_.out) &&
                           (name == kSheetFileName || IsFrameFileName(name));
                });
        };
        for (const auto& [option, path] :
             {std::pair{"--trace", options_.trace}, std::pair{"--video", options_.video}}) {
            if (path && *path != "-" && isPicture(*path)) {
                throw UsageError(std::string(option) + " " + path->string() + ": the " +
                                 (option[2] == 't' ? "trace" : "video") +
                                 " would be one of the pictures this run writes in " +
                                 options_.out.string());
            }
        }
        if (options_.scenario && isPicture(*options_.scenario)) {
            throw UsageError(options_.scenario->string() +
                             ": the scenario would be replaced by one of the pictures this run "
                             "writes in " +
                             options_.out.string());
        }
        files_.PruneAtCommit(options_.out, IsFrameFileName);
#endif
    }

    void OpenTrace() {
        traceToOut_ = options_.trace && *options_.trace == "-";
        if (traceToOut_) {
            trace_ = std::make_unique<outputs::TraceWriter>("standard output", io_.out);
        } else if (options_.trace) {
            trace_ = std::make_unique<outputs::TraceWriter>(*options_.trace,
                                                            files_.Stage(*options_.trace));
        }
    }

    void BuildWorld() {
        // Calls through null handles are counted and reported at the end, strict or not.
        world_.nullHandles.onCall = [](const NullHandleCall&) {};
        active_.emplace(world_);
        loop_.emplace(scenario_, world_, canvas_);
        loop_->RecordFrom(first_);
    }

    // The outputs the options ask for, each a consumer of the frame loop's frames.
    void BuildOutputs() {
#if defined(TACTORA_PNG)
        const outputs::StageFile stage = [this](const fs::path& final) {
            return files_.Stage(final);
        };
        // A link at a picture's name in --out is replaced, never written through.
        const outputs::StageFile stagePicture = [this](const fs::path& final) {
            return files_.Stage(final, kReplace);
        };
        const outputs::FrameFilter snapshot = [this](std::int64_t frame) {
            return Pictured(frame);
        };
        // The scenario chooses how text is measured, so that what the plugin is answered does
        // not depend on which outputs the run writes.
        const bool font = scenario_.textMetrics == TextMetricsKind::Font;
        if (options_.png || options_.video || options_.live || font) {
            painter_.emplace();
            pictures_.emplace(*painter_, options_.captions);
        }
        if (font) {
            canvas_.metrics = painter_->Metrics();
        }
        if (options_.png) {
            pngFrames_.emplace(*pictures_, snapshot, options_.out, stagePicture);
            sheet_.emplace(*pictures_, snapshot, SnapshotCount(), scenario_.canvas,
                           options_.out / kSheetFileName, stagePicture);
            loop_->AddOutput(*pngFrames_);
            loop_->AddOutput(*sheet_);
        }
#endif
#if defined(TACTORA_VIDEO)
        if (options_.video) {
            const outputs::VideoSettings settings{*outputs::VideoFormatOf(*options_.video),
                                                  options_.videoQuality};
            video_.emplace(*pictures_, *options_.video, stage, scenario_.canvas, scenario_.fps,
                           settings);
            loop_->AddOutput(*video_);
        }
#endif
    }

    // The trace takes every SDK call of the recorded frames, and the host's own doings, kept
    // whatever the filter, so that effects can be read next to their cause. It is the first
    // output: a frame whose other outputs fail is still in it.
    void WireTrace() {
        if (!trace_) {
            return;
        }
        if (!options_.traceCalls.empty()) {
            filter_ = TraceFilter(options_.traceCalls);
        }
        // The fixed metrics go without saying; a trace measured with the font says so first.
        if (scenario_.textMetrics == TextMetricsKind::Font) {
            trace_->Write(
                HostEvent{-1, "TextMetrics", {TextMetricsName(scenario_.textMetrics)}, ""});
        }
        traceOutput_.emplace(*trace_, world_.calls, first_,
                             [this](Call call) { return filter_.Keeps(call); });
        loop_->AddOutput(*traceOutput_);
    }

    void LoadPlugin() {
        // The window reloads the module when its file changes: the module runs from a copy of
        // its own, so that a build can write the file meanwhile.
        LoadOptions load;
        load.privateCopy = options_.live;
        try {
            plugin_ = std::make_unique<LoadedPlugin>(world_, options_.plugin, load);
        } catch (...) {
            loop_->HandOver(); // the calls up to the fault
            throw;
        }
        report_.emplace(first_);
        report_->Loaded(world_.calls.Total());
        WarnOfUnknownCommands(scenario_, world_, scenarioName_, io_.err);
    }

    int PlayLive() {
#if defined(TACTORA_LIVE)
        live::LiveSettings settings;
        settings.recordingFiles = [] { return std::make_unique<StagedOutputs>(); };
        settings.endProcess = [] { EndNow(kExitRunFailed); };
        settings.err = &io_.err;
        settings.benchmarkFrames = options_.benchmark;
        settings.benchmarkHour = options_.benchmarkHour;
        if (options_.benchmarkHour && options_.benchmark == 0) {
            settings.benchmarkFrames = 600;
        }
        settings.recordings = options_.out;
        settings.record = options_.record;
        std::optional<StopOffer> offer;
        if (options_.record) {
            settings.writeRecord = [this](const std::string& document) {
                outputs::WriteSession(recordStaged_, document, *options_.record);
            };
            settings.keepRecordNow = [this] { files_.Detach(*options_.record)->Commit(); };
            // A stop goes through the window, which keeps the session before the process ends.
            offer.emplace();
            settings.stopAsked = [] { return TakeStop(); };
            settings.stop = [] { StopNow(); };
        }
        settings.scenarioText = scenarioText_;
        settings.textMetrics = scenario_.textMetrics;
        if (options_.benchmark == 0 && !options_.benchmarkHour) {
            live::Reloadable& reload = settings.reload;
            reload.plugin = &plugin_;
            reload.module = options_.plugin;
            reload.scenario = &scenario_;
            reload.scenarioFile = options_.scenario;
            reload.scenarioName = scenarioName_;
            reload.log = &io_.err;
        }
        return live::RunLiveWindow(*loop_, world_, *pictures_, settings, io_.out);
#else
        return kExitOk; // refused before
#endif
    }

    void Play() {
        if (scenario_.played) {
            PlaySession();
            return;
        }
        ProgressLine progress(io_.err, last_ + 1, io_.progress && !options_.quiet);
        for (std::int64_t frame = 0; frame <= last_; ++frame) {
            const std::uint64_t calls = loop_->Play(frame);
            report_->Frame(frame, calls, scenario_.IsSnapshot(frame));
            progress.Update(frame + 1);
        }
        progress.End();
        loop_->Finish();
    }

    // A saved session: its frames as they were played in the window.
    void PlaySession() {
        std::int64_t total = 0;
        for (const PlayedRun& run : *scenario_.played) {
            total += run.count;
        }
        ProgressLine progress(io_.err, total, io_.progress && !options_.quiet);
        std::int64_t played = 0;
        frame::TimelineHooks hooks;
        hooks.before = [this](std::int64_t frame) {
            firstTime_ = !pictured_[static_cast<std::size_t>(frame)];
            pictured_[static_cast<std::size_t>(frame)] = true;
        };
        hooks.after = [&](std::int64_t frame, std::uint64_t calls) {
            report_->Frame(frame, calls, Pictured(frame));
            progress.Update(++played);
        };
        frame::PlayTimeline(*loop_, *scenario_.played, true, kMaxPlayedFrames, hooks);
        progress.End();
        loop_->Finish();
    }

    // The plugin is unloaded before the trace closes, so that the trace holds its last calls;
    // then every output is put in place together.
    void Finish() {
        if (plugin_) { // a failed reload in the window may leave none
            try {
                plugin_->Unload();
            } catch (...) {
                loop_->HandOver(); // the calls up to the fault
                throw;
            }
        }
        loop_->HandOver();
        if (trace_) {
            trace_->Close();
        }
        files_.Commit(
            [this](const std::string& wait) { io_.err << "tactora-host: " << wait << '\n'; });
    }

    // The summary, and with --strict the run fails once its outputs are in place if the plugin
    // called through null handles.
    int Summarize() {
        const auto status = [&]() -> int {
            if (options_.strict && world_.nullHandles.Total() > 0) {
                io_.err << "tactora-host: " << options_.plugin.string()
                        << ": the plugin called through a null handle "
                        << world_.nullHandles.Total() << " times (--strict)\n";
                return kExitRunFailed;
            }
            return kExitOk;
        };
        if (options_.quiet) {
            return status();
        }
        std::ostream& summary = traceToOut_ ? io_.err : io_.out;
        Report::Files files;
        if (options_.png) {
            files.pictures = options_.out;
            files.pictureCount = SnapshotCount();
        }
        if (trace_) {
            files.trace = traceToOut_ ? fs::path("standard output") : *options_.trace;
            files.traceBytes = trace_->Bytes();
            files.traceCalls = trace_->Lines() - trace_->Events();
            files.traceEvents = trace_->Events();
            files.tracedCalls = traceOutput_->Calls();
            files.traceFilter = options_.traceCalls;
        }
        files.video = options_.video;
        report_->Write(summary, options_.scenario ? scenarioName_ : "the " + scenarioName_,
                       scenario_.fps, files);
        if (world_.nullHandles.Total() > 0) {
            summary << "Calls through null handles: " << world_.nullHandles.Total() << " ("
                    << world_.nullHandles.Summary() << ").\n";
        }
        summary.flush();
        if (!summary) {
            throw RunError(std::string(traceToOut_ ? "standard error" : "standard output") +
                           ": cannot write the summary (the outputs are in place)");
        }
        return status();
    }

    std::size_t SnapshotCount() const {
        if (scenario_.played && !options_.live) {
            return static_cast<std::size_t>(timelineSnapshots_);
        }
        return static_cast<std::size_t>(scenario_.SnapshotsBetween(first_, last_));
    }

    const Options& options_;
    Streams io_;
    Scenario scenario_;
    std::string scenarioName_;
    std::string scenarioText_; // the document, which a saved session keeps
    std::int64_t timelineSnapshots_ = 0;
    std::vector<bool> pictured_; // a session's frames pictured so far
    bool firstTime_ = true;      // the frame being played is played for the first time
    std::int64_t first_ = 0, last_ = 0;

    OutputFiles files_;
    fs::path recordStaged_; // where the window writes --record's session until the commit
    bool traceToOut_ = false;
    std::unique_ptr<outputs::TraceWriter> trace_;
    TraceFilter filter_;

    World world_;
    std::optional<ActiveWorldScope> active_;
    Canvas canvas_;
    std::optional<frame::FrameLoop> loop_;
    std::optional<outputs::TraceOutput> traceOutput_; // asks world_ for its calls
#if defined(TACTORA_PNG)
    std::optional<render::FramePainter> painter_;
    std::optional<outputs::Pictures> pictures_;
    std::optional<outputs::PngFrames> pngFrames_;
    std::optional<outputs::ContactSheetOutput> sheet_;
#endif
#if defined(TACTORA_VIDEO)
    std::optional<outputs::VideoOutput> video_;
#endif
    std::unique_ptr<LoadedPlugin> plugin_;
    std::optional<Report> report_;
};

} // namespace

int RunHost(const std::vector<std::string>& args, Streams io) {
    // The progress line is wiped as Run unwinds, so a message starts its own line. A message
    // shows no control characters: it may quote a scenario's keys or a plugin's words.
    auto report = [&io](const std::string& message) {
        io.err << "tactora-host: " << Printable(message) << '\n';
    };
    fs::path plugin;
    const RunScope running; // exit() from here on is the plugin's doing
    try {
        const CommandLine line = ParseCommandLine(args, io.out);
        if (line.exit) {
            return *line.exit;
        }
        plugin = line.options.plugin;
        return HostRun(line.options, io).Run();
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
#if defined(TACTORA_LIVE)
    } catch (const live::NoDisplayError& error) {
        report(error.what());
        return kExitBadInput;
#endif
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report(DescribeCurrentException());
    }
    return kExitRunFailed;
}

} // namespace host::app
