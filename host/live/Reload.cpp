/*
 * Replaces the running module or scenario and plays the session's runs again to bring the plugin's
 * state back. HotReload watches the files and, on a change, hands the work to its Rebuilder, then
 * records the outcome in the status that the inspector reads. Both reload paths of the Rebuilder
 * check what they can first and then meet in Rebuild, which empties the plugin slot, loads and
 * replays, and on a throw puts the old scenario and module back. The Reloadable is held by
 * reference throughout, so it must outlive both objects.
 */
#include "Reload.h"

#include "host/loader/PluginFault.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace host::live {

namespace {

// The steady clock keeps a change of the system's time out of the durations.
double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The highest frame a list of runs plays, or -1.
std::int64_t HighestFrame(const std::vector<PlayedRun>& runs) {
    std::int64_t highest = -1;
    for (const PlayedRun& run : runs) {
        // Both ends of a run are weighed, since a step below zero makes its first frame the
        // highest: frame 10, count 3, step -2 plays 10, 8, 6.
        highest = std::max({highest, run.frame, run.frame + (run.count - 1) * run.step});
    }
    return highest;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

} // namespace

// Where the session stands now, which need not be the highest frame it has played: the last run
// may have started further back.
std::int64_t LastFrame(const std::vector<PlayedRun>& runs) {
    if (runs.empty()) {
        return -1;
    }
    const PlayedRun& run = runs.back();
    return run.frame + (run.count - 1) * run.step;
}

Rebuilder::Rebuilder(World& world, frame::FrameLoop& loop, const Reloadable& what)
    : world_(world), loop_(loop), what_(what) {}

Rebuilder::~Rebuilder() = default;

void Rebuilder::Announce(const char* name, std::vector<TraceValue> args, std::int64_t frame,
                         std::string note) const {
    loop_.Announce(HostEvent{frame, name, std::move(args), std::move(note)});
}

std::filesystem::path Rebuilder::KeepAside(const LoadedPlugin& plugin) {
    // The folder is made at the first reload and kept for later ones. The bytes come from the file
    // the plugin was loaded from, as the watched file may already hold the new build.
    if (!aside_) {
        aside_ = std::make_unique<PrivateFolder>("reload");
    }
    return aside_->Copy(plugin.LoadedFrom(), plugin.LoadedFrom().filename());
}

// The plugin slot must be empty on entry: the assignment below builds the new plugin before it
// would destroy an old one, and the two would overlap. If the load throws, the slot stays empty;
// if the replay throws, it holds the new module, which the caller has to unload.
void Rebuilder::LoadAndReplay(const std::filesystem::path& module,
                              const std::vector<PlayedRun>& runs, ReloadReport& report,
                              const char* note, bool inChildFirst) {
    auto start = std::chrono::steady_clock::now();
    loop_.Restart();
    Announce("Load", {what_.module.string()}, world_.frame, note);
    LoadOptions options;
    options.privateCopy = true;
    // A new module's constructors and getPlugin could end the process from inside the system's
    // loader, where nothing can catch it; they run in a child first.
    options.loadInChildFirst = inChildFirst;
    *what_.plugin = std::make_unique<LoadedPlugin>(world_, module, options);
    // Added, not assigned, because Rebuild has already put the time of the old module's unload
    // here.
    report.loadSeconds += Since(start);

    // The replay's frames reach no output: they were traced, recorded and shown when they were
    // played first.
    start = std::chrono::steady_clock::now();
    frame::PlayTimeline(loop_, runs, false);
    report.replaySeconds = Since(start);
    report.replayed = 0;
    for (const PlayedRun& run : runs) {
        report.replayed += run.count;
    }
    Announce("Replayed", {report.replayed}, world_.frame);
}

// An empty `module` means the running one again, from the bytes kept aside, and a scenario of
// nullopt leaves the one played in place. Failures of the load and replay come back in the report.
ReloadReport Rebuilder::Rebuild(const std::filesystem::path& module,
                                std::optional<Scenario> scenario,
                                const std::vector<PlayedRun>& runs) {
    ReloadReport report;
    report.upToFrame = LastFrame(runs);
    std::unique_ptr<LoadedPlugin>& slot = *what_.plugin;
    const auto start = std::chrono::steady_clock::now();
    std::filesystem::path previous;
    // The slot can be empty when an earlier reload failed and its fallback failed too. A module
    // can still be loaded then, with no earlier bytes to fall back on.
    if (slot) {
        try {
            previous = KeepAside(*slot);
        } catch (const std::exception& error) {
            report.error =
                std::string("cannot keep the running module's bytes aside: ") + error.what();
            return report; // nothing touched
        }
        Announce("Unload", {what_.module.string()}, world_.frame);
        try {
            slot->Unload();
        } catch (const std::exception& error) {
            // Unloaded all the same; the new module may well be the fix.
            report.unloadFault = error.what();
        }
        // Emptied whether or not the unload threw, as LoadAndReplay needs.
        slot.reset();
    }
    report.loadSeconds = Since(start);
    const std::filesystem::path& source = module.empty() ? previous : module;
    std::optional<Scenario> old;
    if (scenario) {
        // Swapped in before the load, so that the module's start and the replay both run in the
        // new scenario; the old one is kept for the way back.
        old = std::exchange(*what_.scenario, std::move(*scenario));
    }
    try {
        if (source.empty()) {
            throw std::runtime_error("no module runs to load again");
        }
        // Only a module given by path goes through the child first. The bytes kept aside have
        // already been loaded in this process.
        LoadAndReplay(source, runs, report, "", !module.empty());
        report.ok = true;
        return report;
    } catch (...) {
        report.error = DescribeCurrentException();
    }
    if (slot) {
        try {
            slot->Unload(); // the new module loaded but its replay threw
        } catch (const std::exception&) {
            // already reported: the replay's fault is the reason
        }
        slot.reset();
    }
    // The old scenario goes back before the old module is loaded again, or that module would
    // replay the session in the scenario that has just failed.
    if (old) {
        *what_.scenario = std::move(*old);
    }
    if (!previous.empty()) {
        // A report of its own, so that the caller still gets ok as false and the failed attempt's
        // error and times, even when the fallback works.
        ReloadReport again;
        try {
            LoadAndReplay(previous, runs, again, "the module that ran before, again", false);
        } catch (...) {
            slot.reset();
            report.error +=
                "; the previous module did not load again either: " + DescribeCurrentException();
        }
    }
    return report;
}

ReloadReport Rebuilder::ReloadModule(const std::filesystem::path& module,
                                     const std::vector<PlayedRun>& runs) {
    // The system's loader maps a module cut short without a word, and the process would fault
    // on the first page that is not there.
    if (const std::string fault = ModuleFileFault(module); !fault.empty()) {
        ReloadReport report;
        report.upToFrame = LastFrame(runs);
        report.error = module.string() + ": " + fault;
        return report;
    }
    return Rebuild(module, std::nullopt, runs);
}

ReloadReport Rebuilder::ReloadScenario(Scenario scenario, const std::vector<PlayedRun>& runs) {
    const Scenario& now = *what_.scenario;
    std::string refusal;
    if (scenario.canvas.X != now.canvas.X || scenario.canvas.Y != now.canvas.Y) {
        refusal = "its canvas is " + std::to_string(scenario.canvas.X) + " x " +
                  std::to_string(scenario.canvas.Y) + ", the window's " +
                  std::to_string(now.canvas.X) + " x " + std::to_string(now.canvas.Y) +
                  "; start the window again for another size";
    } else if (scenario.fps != now.fps) {
        // The highest frame is asked for, not the last, because the replay passes through all the
        // runs. A scenario of 300 frames has 0 to 299, so a session that has played frame 300 is
        // refused; with no runs the highest is -1.
        refusal = "its frame rate differs from the window's; start the window again for another";
    } else if (const std::int64_t highest = HighestFrame(runs); highest >= scenario.frames) {
        refusal = "the session has played frame " + std::to_string(highest) +
                  ", and the new version has frames 0 to " + std::to_string(scenario.frames - 1);
    }
    if (!refusal.empty()) {
        ReloadReport report;
        report.upToFrame = LastFrame(runs);
        report.error = refusal;
        return report;
    }
    // The empty path keeps a scenario reload from picking up a module file that a build may be
    // writing.
    return Rebuild({}, std::move(scenario), runs);
}

HotReload::HotReload(World& world, frame::FrameLoop& loop, const Reloadable& what, double settle)
    : what_(what), rebuilder_(world, loop, what), moduleWatch_(what.module, settle),
      settle_(settle) {
    status_.module = what.module;
    // The file's stamp at this moment stands for the running module, so this object is to be made
    // before a new build can change the file.
    status_.loaded = moduleWatch_.Known();
    if (what.scenarioFile) {
        scenarioWatch_.emplace(*what.scenarioFile, settle);
    }
}

std::optional<std::string> HotReload::Poll(double now, const std::vector<PlayedRun>& runs) {
    constexpr double kLookEvery = 0.05;
    // lastLook_ starts below zero, which lets the first call through. After a look at 1.00 s a
    // call at 1.03 returns at once and one at 1.06 looks again.
    if (lastLook_ >= 0.0 && now - lastLook_ < kLookEvery) {
        return std::nullopt;
    }
    lastLook_ = now;
    WatchTimes times;
    times.settle = settle_;
    const WatchAction module = moduleWatch_.Look(
        now, [](const std::filesystem::path& file) { return CheckModuleFile(file).shape; }, times);
    // At most one reload a call, the module's first. The scenario's watch is not polled on this
    // path, so its change is still there for a later look.
    if (module != WatchAction::Wait) {
        // A refused file is told by the reload, which refuses it before anything is touched.
        return ModuleChanged(now - moduleWatch_.ChangedAt(), runs);
    }
    if (scenarioWatch_ && scenarioWatch_->Poll(now)) {
        return ScenarioChanged(now - scenarioWatch_->ChangedAt(), runs);
    }
    return std::nullopt;
}

std::string HotReload::ReloadModuleNow(const std::vector<PlayedRun>& runs) {
    // Marks the file's version now as known, so the next looks do not reload the same change
    // again, and ModuleChanged reads this stamp.
    moduleWatch_.Know();
    return ModuleChanged(0.0, runs);
}

std::string HotReload::ModuleChanged(double waited, const std::vector<PlayedRun>& runs) {
    // Copied before the reload, so a build that writes the file meanwhile does not pass for the
    // one loaded. After a failure status_.loaded keeps the stamp it had.
    const FileStamp stamp = moduleWatch_.Known();
    ReloadReport report = rebuilder_.ReloadModule(what_.module, runs);
    report.waitSeconds = waited;
    if (report.ok) {
        status_.loaded = stamp;
    }
    return Note("the module " + what_.module.string(), report);
}

std::string HotReload::ScenarioChanged(double waited, const std::vector<PlayedRun>& runs) {
    const std::filesystem::path& file = *what_.scenarioFile;
    ReloadReport report;
    std::string text;
    try {
        text = ReadScenarioText(file);
        // Reading and parsing come before the Rebuilder is called, so a file that cannot be read
        // or parsed ends in the report with the running module untouched.
        report = rebuilder_.ReloadScenario(ParseScenario(text, what_.scenarioName), runs);
    } catch (const std::exception& error) {
        report.upToFrame = LastFrame(runs);
        report.error = error.what();
    }
    report.waitSeconds = waited;
    if (report.ok) {
        // Moves only on success, together with the text, so a window comparing versions reads the
        // frames again only for a scenario that is really played.
        ++scenarioVersion_;
        scenarioText_ = std::move(text);
    }
    return Note("the scenario " + what_.scenarioName, report);
}

std::string HotReload::Note(const std::string& what, const ReloadReport& report) {
    status_.last = report;
    std::string line;
    if (report.ok) {
        // Module and scenario reloads share this count. It goes up before the line is built, so
        // the first success reads "reload 1".
        ++status_.reloads;
        status_.lastReload = std::time(nullptr);
        status_.lastError.clear();
        line = "reloaded " + what + " (reload " + std::to_string(status_.reloads) + "): waited " +
               Seconds(report.waitSeconds) + ", loaded in " + Seconds(report.loadSeconds) +
               ", replayed " + std::to_string(report.replayed) + " frames to frame " +
               std::to_string(report.upToFrame) + " in " + Seconds(report.replaySeconds);
        if (!report.unloadFault.empty()) {
            line += " (the old module's unload: " + report.unloadFault + ")";
        }
    } else {
        status_.lastError = report.error;
        line = "did not reload " + what + ", the previous version runs on: " + report.error;
    }
    if (what_.log != nullptr) {
        *what_.log << "tactora-host: " << line << std::endl;
    }
    return line;
}

} // namespace host::live
