#pragma once

// Hot reload: a new build of the plugin module, or a new version of the scenario, replaces the
// one running while the window stays open, and the plugin is brought back to the state it had
// by playing the session's frames so far again without outputs.
//
// A reload takes the old module through its whole unload (call-backs dropped, onUnload,
// deleteMe, unmapped), starts the frame loop over, loads the module from a private copy (a
// build may overwrite the file, and the system's loader would hand back the old code for a file
// it has seen), and replays. When the new module does not load, or its load or the replay
// throws, the bytes of the old module, copied aside before it was unloaded, are loaded again
// and replayed: the old module runs on with its state and the reload reports the error. The old
// module is unloaded first because two modules in one world would share its binds and commands.

#include "ModuleWatch.h"
#include "host/frame/FrameLoop.h"
#include "host/loader/PluginLoader.h"
#include "host/loader/PrivateCopy.h"
#include "host/scenario/Scenario.h"
#include "host/world/World.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace host::live {

// What the window reloads: set up by the program, which owns them.
struct Reloadable {
    std::unique_ptr<LoadedPlugin>* plugin = nullptr; // the module running; a reload replaces it
    std::filesystem::path module;                    // its file, watched
    Scenario* scenario = nullptr; // the scenario played; a reload of its file replaces it in place
    std::optional<std::filesystem::path> scenarioFile; // watched when given
    std::string scenarioName;                          // for messages
    std::ostream* log = nullptr;                       // one line a reload (standard error)
};

// What the last reload did, and took.
struct ReloadReport {
    bool ok = false;
    std::string error;           // when not ok: why the old version runs on
    std::string unloadFault;     // what the old module threw while it unloaded, if anything
    double waitSeconds = 0.0;    // from the file's first change until it held still and whole
    double loadSeconds = 0.0;    // the old module's unload and the new one's load
    double replaySeconds = 0.0;  // the session's frames played again
    std::int64_t replayed = 0;   // frames
    std::int64_t upToFrame = -1; // the replay frame on screen
};

// Reloads the module, or the scenario, and rebuilds the plugin's state: the part without a
// window, which tests and the benchmark drive directly.
class Rebuilder {
public:
    Rebuilder(World& world, frame::FrameLoop& loop, const Reloadable& what);
    ~Rebuilder();
    Rebuilder(const Rebuilder&) = delete;
    Rebuilder& operator=(const Rebuilder&) = delete;

    // Loads `module` in place of the module running and replays `runs` without outputs. A file
    // that is not a whole module (ModuleFileFault) is refused before anything is touched.
    ReloadReport ReloadModule(const std::filesystem::path& module,
                              const std::vector<PlayedRun>& runs);
    // Plays `scenario` in place of the scenario played: the module running is loaded again from
    // its own bytes and replays `runs` in the new scenario. Refused, with the old one kept, when
    // the runs play frames it does not have or its canvas or frame rate differ (the window is
    // made for them).
    ReloadReport ReloadScenario(Scenario scenario, const std::vector<PlayedRun>& runs);

private:
    ReloadReport Rebuild(const std::filesystem::path& module, std::optional<Scenario> scenario,
                         const std::vector<PlayedRun>& runs);
    // Restarts the loop, loads the module and replays the runs, with the outputs told of the
    // load and not shown the replay. Throws what the load or the replay throws.
    void LoadAndReplay(const std::filesystem::path& module, const std::vector<PlayedRun>& runs,
                       ReloadReport& report, const char* note, bool inChildFirst);
    // Tells the loop's outputs (the trace: Host::Unload, ...) of what the reload does.
    void Announce(const char* name, std::vector<TraceValue> args, std::int64_t frame,
                  std::string note = "") const;
    std::filesystem::path KeepAside(const LoadedPlugin& plugin);

    World& world_;
    frame::FrameLoop& loop_;
    const Reloadable& what_;
    std::unique_ptr<PrivateFolder> aside_; // a folder of this process's own for the old module's
                                           // bytes
};

// The last frame of a list of runs, or -1 for none.
std::int64_t LastFrame(const std::vector<PlayedRun>& runs);

// What the inspector shows of the module and its reloads.
struct ModuleStatus {
    std::filesystem::path module;
    FileStamp loaded; // the file as it was when the module running was loaded from it
    int reloads = 0;  // that succeeded
    std::optional<std::time_t> lastReload;
    ReloadReport last; // the last attempt, whichever way it went
    std::string lastError;
};

// The window's side of hot reload: watches the module's and the scenario's files and reloads
// what changed, between two frames; F5 reloads the module at once.
class HotReload {
public:
    // A file is taken once it has held still for `settle` seconds; a module only once it is
    // whole (a broken one is refused once it has stayed so: JudgeChangedFile).
    HotReload(World& world, frame::FrameLoop& loop, const Reloadable& what, double settle);

    // Between frames, as often as the window likes (the files are looked at every 50 ms):
    // reloads what changed and returns what the console says of it, or nothing.
    std::optional<std::string> Poll(double now, const std::vector<PlayedRun>& runs);
    // The module again from its file, now.
    std::string ReloadModuleNow(const std::vector<PlayedRun>& runs);

    const ModuleStatus& Status() const { return status_; }
    // Counts the scenario's reloads: the window reads the new one's frames when it changes.
    int ScenarioVersion() const { return scenarioVersion_; }
    // The scenario's document now, which a saved session keeps; empty until a reload of it.
    const std::string& ScenarioText() const { return scenarioText_; }

private:
    std::string ModuleChanged(double waited, const std::vector<PlayedRun>& runs);
    std::string ScenarioChanged(double waited, const std::vector<PlayedRun>& runs);
    std::string Note(const std::string& what, const ReloadReport& report);

    const Reloadable& what_;
    Rebuilder rebuilder_;
    FileWatch moduleWatch_;
    std::optional<FileWatch> scenarioWatch_;
    ModuleStatus status_;
    double settle_;
    double lastLook_ = -1.0;
    int scenarioVersion_ = 0;
    std::string scenarioText_;
};

} // namespace host::live
