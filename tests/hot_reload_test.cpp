// Hot reload without a window: when a changed file is taken, whether a module file is whole, and
// a reload of the module or the scenario that brings the plugin back to the state it had, or
// leaves the old version running.

#include "host/frame/FrameLoop.h"
#include "host/live/ModuleWatch.h"
#include "host/live/Reload.h"
#include "host/loader/PluginLoader.h"
#include "host/outputs/Session.h"
#include "host/outputs/Trace.h"
#include "host/world/ActiveWorldScope.h"

#include "RunFolder.h"
#include "Subprocess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using host::live::FileWatch;
using host::live::ModuleFileFault;

class HotReloadFiles : public RunFolder {};

// Each step: what happens to the file at a time, then whether Poll says the change is taken.
struct WatchStep {
    double time;
    const char* write; // the file's new content; "" leaves it, "-" removes it
    bool taken;
};
struct WatchCase {
    const char* name;
    std::vector<WatchStep> steps;
    double changedAt; // ChangedAt after the last step that took a change
};

TEST_F(HotReloadFiles, AChangeIsTakenOnceTheFileHasHeldStillForTheSettleTime) {
    const std::vector<WatchCase> cases = {
        {"unchanged", {{0.0, "", false}, {1.0, "", false}}, 0.0},
        {"written once",
         {{0.0, "", false},
          {1.0, "a longer text", false},
          {1.2, "", false},
          {1.31, "", true},
          {2.0, "", false}},
         1.0},
        {"written in steps: the settle time counts from the last",
         {{0.0, "ab", false},
          {0.2, "abcd", false},
          {0.4, "abcdef", false},
          {0.65, "", false},
          {0.71, "", true}},
         0.0},
        {"removed, then written: a missing file is waited for",
         {{0.0, "-", false}, {1.0, "", false}, {2.0, "back again", false}, {2.4, "", true}},
         0.0},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = write("watched", "start");
        FileWatch watch(file, 0.3);
        for (const WatchStep& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "at " << step.time);
            if (std::string(step.write) == "-") {
                fs::remove(file);
            } else if (*step.write != '\0') {
                write("watched", step.write);
            }
            EXPECT_EQ(watch.Poll(step.time), step.taken);
            if (step.taken) {
                EXPECT_DOUBLE_EQ(watch.ChangedAt(), c.changedAt);
            }
        }
    }
}

TEST(WatchRule, AChangedFileIsTakenWholeAndRefusedOnlyOnceItHasStayedBroken) {
    using host::live::FileShape;
    using host::live::JudgeChangedFile;
    using host::live::WatchAction;
    struct Case {
        const char* name;
        double stillFor;
        FileShape shape;
        WatchAction action;
    };
    const host::live::WatchTimes times; // 0.3 s, 1.5 s, 10 s
    const std::vector<Case> cases = {
        {"whole, not yet still for the settle time", 0.29, FileShape::Whole, WatchAction::Wait},
        {"whole, still for the settle time", 0.3, FileShape::Whole, WatchAction::Take},
        {"whole, still for long", 60.0, FileShape::Whole, WatchAction::Take},
        {"empty or zeros, as a linker leaves it while it works", 0.6, FileShape::Unwritten,
         WatchAction::Wait},
        {"unwritten for a long link", 9.9, FileShape::Unwritten, WatchAction::Wait},
        {"unwritten and left so", 10.0, FileShape::Unwritten, WatchAction::Refuse},
        {"cut short, just settled", 0.3, FileShape::CutShort, WatchAction::Wait},
        {"cut short and left so", 1.5, FileShape::CutShort, WatchAction::Refuse},
        {"foreign, just settled", 0.3, FileShape::Foreign, WatchAction::Wait},
        {"foreign and left so", 1.5, FileShape::Foreign, WatchAction::Refuse},
        {"foreign, not yet settled", 0.1, FileShape::Foreign, WatchAction::Wait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JudgeChangedFile(c.stillFor, c.shape, times), c.action);
    }
}

// A module file written the way a linker writes it, polled by the window's watcher: what each
// look does with it.
TEST_F(HotReloadFiles, AModuleBeingWrittenIsWaitedForAndABrokenOneRefusedOnce) {
    using host::live::WatchAction;
    const std::string module = read(TACTORA_PLUGIN_PATH);
    struct Step {
        double time;
        std::string write; // the file's new content; "=" leaves it
        WatchAction action;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"empty, then zeros, then the module: one reload",
         {{0.0, "", WatchAction::Wait},
          {0.5, "=", WatchAction::Wait},
          {1.0, std::string(module.size() / 2, '\0'), WatchAction::Wait},
          {1.6, "=", WatchAction::Wait},
          {2.0, module, WatchAction::Wait},
          {2.31, "=", WatchAction::Take},
          {5.0, "=", WatchAction::Wait}}},
        {"cut short and left so: refused once",
         {{0.0, module.substr(0, module.size() / 2), WatchAction::Wait},
          {0.4, "=", WatchAction::Wait},
          {1.5, "=", WatchAction::Refuse},
          {3.0, "=", WatchAction::Wait}}},
        {"a text: refused once, then the module taken",
         {{0.0, "not a module\n", WatchAction::Wait},
          {1.6, "=", WatchAction::Refuse},
          {2.0, module, WatchAction::Wait},
          {2.4, "=", WatchAction::Take}}},
        {"zeros left so: refused once it has stayed so for long",
         {{0.0, std::string(4096, '\0'), WatchAction::Wait},
          {9.0, "=", WatchAction::Wait},
          {10.1, "=", WatchAction::Refuse}}},
    };
    const auto shape = [](const fs::path& file) { return host::live::CheckModuleFile(file).shape; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = write("TactoraPlugin.so", "start");
        FileWatch watch(file, 0.3);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "at " << step.time);
            if (step.write != "=") {
                write("TactoraPlugin.so", step.write);
            }
            EXPECT_EQ(watch.Look(step.time, shape, {}), step.action);
        }
    }
}

TEST_F(HotReloadFiles, AModuleFileIsWholeOnlyWhenEveryPartItsHeadersPlaceIsThere) {
    const std::string module = read(TACTORA_PLUGIN_PATH);
    ASSERT_GT(module.size(), 4096u);
    struct Case {
        const char* name;
        std::string bytes;
        const char* fault; // a part of the message; "" for a whole module
    };
    const std::vector<Case> cases = {
        {"the module as built", module, ""},
        {"the last byte missing", module.substr(0, module.size() - 1), "cut short"},
        {"half of it", module.substr(0, module.size() / 2), "cut short"},
        {"its first page", module.substr(0, 4096), "cut short"},
        {"the ELF header alone", module.substr(0, 64), "cut short"},
        {"less than a header", module.substr(0, 20), "not an ELF shared object"},
        {"empty", "", "not an ELF shared object"},
        {"a text", "not a module at all\n", "not an ELF shared object"},
        {"32-bit", module.substr(0, 4) + '\x01' + module.substr(5), "not a 64-bit"},
        {"an object file", module.substr(0, 16) + '\x01' + module.substr(17),
         "not a shared object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fault = ModuleFileFault(write("TactoraPlugin.so", c.bytes));
        if (*c.fault == '\0') {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        }
    }
    EXPECT_NE(ModuleFileFault(dir / "missing.so").find("cannot read it"), std::string::npos);
}

// What the loop's outputs are told: each frame's calls, and the host's events between frames.
class ToldOutput : public host::outputs::FrameOutput {
public:
    ToldOutput(host::CallLog& log, std::vector<std::string>& events)
        : events_(events), asking_(log) {}
    void Consume(const host::outputs::FrameRecord& frame) override {
        calls.clear();
        for (const host::TraceEntry& entry : frame.calls) {
            calls.push_back(host::outputs::TraceLine(entry));
        }
    }
    void Between(const host::outputs::BetweenFrames& between) override {
        for (const host::HostEvent& event : between.events) {
            events_.push_back(host::outputs::TraceLine(event));
        }
    }

    std::vector<std::string> calls; // of the last frame an output saw

private:
    std::vector<std::string>& events_;
    host::CallLog::Asking asking_;
};

// A short session through the real module: the crosshair on, a play line traced while the
// script's camera turns and then finished, a focus key pressed and released. Then the file is
// replaced and reloaded.
class HotReloadSession : public RunFolder {
protected:
    void SetUp() override {
        RunFolder::SetUp();
        // The private copies go to a temporary folder of the test's own, to be counted.
        if (const char* before = std::getenv("TMPDIR")) {
            tmpdirBefore = before;
        }
        temp = dir / "tmp";
        fs::create_directory(temp);
        setenv("TMPDIR", temp.c_str(), 1);
        scenario = host::ParseScenario(kScenario, "s.json");
        module = dir / "TactoraPlugin.so";
        fs::copy_file(TACTORA_PLUGIN_PATH, module);
        world.nullHandles.onCall = [](const host::NullHandleCall&) {};
        active.emplace(world);
        loop.emplace(scenario, world, canvas);
        loop->AddOutput(session);
        told.emplace(world.calls, events);
        loop->AddOutput(*told);
        host::LoadOptions options;
        options.privateCopy = true;
        plugin = std::make_unique<host::LoadedPlugin>(world, module, options);
        what.plugin = &plugin;
        what.module = module;
        what.scenario = &scenario;
        rebuilder.emplace(world, *loop, what);
    }

    void TearDown() override {
        rebuilder.reset();
        if (plugin) {
            plugin->Unload();
        }
        loop.reset();
        told.reset();
        active.reset();
        if (tmpdirBefore) {
            setenv("TMPDIR", tmpdirBefore->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        RunFolder::TearDown();
    }

    // The folders and files under the test's temporary folder.
    struct Count {
        int folders = 0;
        int files = 0;
        bool operator==(const Count&) const = default;
    };
    Count tempCount() const {
        Count count;
        for (const auto& entry : fs::recursive_directory_iterator(temp)) {
            ++(entry.is_directory() ? count.folders : count.files);
        }
        return count;
    }

    // Plays the session: frames 0 to 59 with the script's inputs and the window's. Returns the
    // calls of the last frame.
    std::vector<std::string> playSession() {
        host::frame::ScriptCursor script;
        for (std::int64_t frame = 0; frame < 60; ++frame) {
            host::frame::FrameInputs inputs;
            inputs.scriptFrom = script.Take(frame);
            if (frame == 50) {
                inputs.inputs = {{frame, host::InputKind::GameKey, "One", 0, ""}};
            } else if (frame == 51) {
                inputs.inputs = {{frame, host::InputKind::GameKey, "One", 1, ""}};
            }
            loop->Play(frame, &inputs);
        }
        return told->calls;
    }

    // Plays the frame on screen once more, as the window does while paused; returns its calls.
    std::vector<std::string> playAgain() {
        host::frame::FrameInputs inputs;
        loop->Play(59, &inputs);
        return told->calls;
    }

    static bool Mapped(const fs::path& file) {
        std::ifstream maps("/proc/self/maps");
        const std::string text{std::istreambuf_iterator<char>(maps), {}};
        return text.find(file.string()) != std::string::npos;
    }

    static constexpr const char* kScenario = R"({
      "canvas": [640, 360], "frames": 120, "fps": 60,
      "teams": [{"fontColor": [0.2, 0.4, 1, 1]}, {"fontColor": [1, 0.5, 0.1, 1]}],
      "players": [
        {"name": "Bee", "team": 0, "id": "b1", "car": [{"frame": 0, "location": [-800, -1500, 17]}]},
        {"name": "Al", "team": 1, "id": "a1", "car": [{"frame": 0, "location": [800, 1500, 17]}]}],
      "ball": [{"frame": 0, "location": [0, 0, 93]}],
      "camera": [{"frame": 0, "location": [0, -6000, 1200], "rotation": [-2000, 15000, 0]},
                 {"frame": 40, "location": [0, -6000, 1200], "rotation": [-1500, 18000, 0]},
                 {"frame": 119, "location": [0, -6000, 1200], "rotation": [-1500, 18000, 0]}],
      "inputs": [{"frame": 2, "key": "X"}, {"frame": 5, "key": "V"}, {"frame": 35, "key": "V"}]
    })";

    host::Scenario scenario;
    fs::path temp;
    std::optional<std::string> tmpdirBefore;
    fs::path module;
    host::World world;
    std::optional<host::ActiveWorldScope> active;
    host::Canvas canvas;
    std::optional<host::frame::FrameLoop> loop;
    host::outputs::SessionRecorder session;
    std::unique_ptr<host::LoadedPlugin> plugin;
    host::live::Reloadable what;
    std::optional<host::live::Rebuilder> rebuilder;
    std::optional<ToldOutput> told;
    std::vector<std::string> events;
};

TEST_F(HotReloadSession, AModuleReloadedFromACopyOfItselfDrawsWhatItDrewBefore) {
    const std::vector<std::string> before = playSession();
    const fs::path oldCopy = plugin->LoadedFrom();
    ASSERT_TRUE(Mapped(oldCopy));
    // The crosshair, the play line (yellow) and the focus key's bar are in the frame compared.
    const auto has = [&before](const std::string& part) {
        return std::any_of(before.begin(), before.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    ASSERT_TRUE(has(R"("args":[[320,172],[320,188])")) << "the crosshair";
    ASSERT_TRUE(has(R"("args":[255,255,0,255])")) << "the play line's colour";

    fs::copy_file(TACTORA_PLUGIN_PATH, module, fs::copy_options::overwrite_existing);
    const host::live::ReloadReport report = rebuilder->ReloadModule(module, session.Runs());
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(report.replayed, 60);
    EXPECT_EQ(report.upToFrame, 59);

    // The whole unload: the old copy is unmapped and gone; the new module loaded at frame -1.
    EXPECT_FALSE(Mapped(oldCopy));
    EXPECT_FALSE(fs::exists(oldCopy));
    EXPECT_NE(plugin->LoadedFrom(), oldCopy);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NE(events[0].find(R"("frame":59,"call":"Host::Unload")"), std::string::npos);
    EXPECT_NE(events[1].find(R"("frame":-1,"call":"Host::Load")"), std::string::npos);
    EXPECT_NE(events[2].find(R"("call":"Host::Replayed","args":[60])"), std::string::npos);

    EXPECT_EQ(playAgain(), before);
}

TEST_F(HotReloadSession, WithoutItsReplayTheNewModuleWouldNotDrawTheSame) {
    const std::vector<std::string> before = playSession();
    // The reload with no frames played: the test above would pass without the replay only if
    // this one drew the same.
    ASSERT_TRUE(rebuilder->ReloadModule(module, {}).ok);
    EXPECT_NE(playAgain(), before);
}

TEST_F(HotReloadSession, AModuleThatDrawsOtherwiseReplacesTheOldOneAndItsCallbacks) {
    playSession();
    fs::copy_file(TACTORA_PROBE_BASELINE_PATH, module, fs::copy_options::overwrite_existing);
    const host::live::ReloadReport report = rebuilder->ReloadModule(module, session.Runs());
    ASSERT_TRUE(report.ok) << report.error;
    // The old module's commands and draw call-back are gone with it (its binds stay, as a
    // host's key binds do); the probe draws its box.
    EXPECT_TRUE(world.notifiers.empty());
    EXPECT_EQ(world.drawables.size(), 1u);
    const std::vector<std::string> calls = playAgain();
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        R"({"frame":59,"call":"CanvasWrapper::FillBox","args":[[40,40]]})"
                        "\n"),
              calls.end());
}

// Files that do not load, or whose load or replay throws: the old module runs on, with its
// state, and the report says why.
TEST_F(HotReloadSession, AModuleThatFailsLeavesTheOldOneRunningWithItsState) {
    struct Case {
        const char* name;
        std::string bytes; // what replaces the module
        const char* fault;
        const char* error; // a part of the report's error
    };
    const std::string real = read(TACTORA_PLUGIN_PATH);
    const std::vector<Case> cases = {
        {"a foreign library", read(TACTORA_SDK_LIBRARY_PATH), nullptr, "descriptor"},
        {"a module cut short", real.substr(0, real.size() / 2), nullptr, "TactoraPlugin.so"},
        {"onLoad throws", read(TACTORA_FAULTY_PLUGIN_PATH), "onLoad:std", "boom from onLoad"},
        {"the replay's draw throws", read(TACTORA_FAULTY_PLUGIN_PATH), "draw:std",
         "boom from draw"},
    };
    const std::vector<std::string> before = playSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("TactoraPlugin.so", c.bytes);
        if (c.fault != nullptr) {
            setenv("TACTORA_FAULT", c.fault, 1);
        }
        const host::live::ReloadReport report = rebuilder->ReloadModule(module, session.Runs());
        unsetenv("TACTORA_FAULT");
        EXPECT_FALSE(report.ok);
        EXPECT_NE(report.error.find(c.error), std::string::npos) << report.error;
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(world.binds.count("V"), 1u) << "the old module's binds are back";
        EXPECT_EQ(playAgain(), before);
    }
}

// A module whose constructors or getPlugin throw past the system's loader, exit or abort ends
// only a process of its own: the old module runs on with its state, and no copy is left but
// the two the window keeps (the module running, and its bytes aside for the next reload).
TEST_F(HotReloadSession, AModuleThatEndsItsProcessWhileItLoadsLeavesTheOldOneRunning) {
    struct Case {
        const char* fault;
        const char* error; // a part of the report's error
    };
    const std::vector<Case> cases = {
        {"constructor:std", "threw while it was loaded (its constructors), past the loader: "
                            "boom from constructor"},
        {"constructor:exit", "ended the process while it was loaded (its constructors): it "
                             "called exit"},
        {"constructor:quick_exit", "it called quick_exit"},
        {"constructor:abort", "ended the process with SIGABRT while it was loaded"},
        {"constructor:segv", "ended the process with "}, // a sanitizer's status, or SIGSEGV
        {"getPlugin:exit", "ended the process in getPlugin: it called exit"},
        {"getPlugin:abort", "ended the process with SIGABRT in getPlugin"},
        {"getPlugin:std", "getPlugin threw: boom from getPlugin"},
    };
    const std::vector<std::string> before = playSession();
    const std::string faulty = read(TACTORA_FAULTY_PLUGIN_PATH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        write("TactoraPlugin.so", faulty);
        setenv("TACTORA_FAULT", c.fault, 1);
        const host::live::ReloadReport report = rebuilder->ReloadModule(module, session.Runs());
        unsetenv("TACTORA_FAULT");
        EXPECT_FALSE(report.ok);
        EXPECT_NE(report.error.find(c.error), std::string::npos) << report.error;
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(playAgain(), before);
        EXPECT_EQ(tempCount(), (Count{2, 2}));
    }
    rebuilder.reset();
    plugin->Unload();
    EXPECT_EQ(tempCount(), Count{});
}

// The private copies are made in folders of their own that no one else can write in: a link
// planted at a name a copy could be given is never written through.
TEST_F(HotReloadSession, ALinkPlantedWhereACopyCouldGoIsNeverWrittenThrough) {
    playSession();
    const fs::path victim = write("victim.txt", "the user's own file\n");
    // Names a copy could be given were they made from the process id and a count.
    for (int n = 0; n < 64; ++n) {
        for (const char* purpose : {"reload", "module"}) {
            const fs::path folder = temp / ("tactora-" + std::string(purpose) + "-" +
                                            std::to_string(getpid()) + "-" + std::to_string(n));
            fs::create_directory(folder);
            fs::create_symlink(victim, folder / "TactoraPlugin.so");
        }
    }
    const std::vector<fs::path> planted = [&] {
        std::vector<fs::path> folders;
        for (const auto& entry : fs::directory_iterator(temp)) {
            folders.push_back(entry.path());
        }
        return folders;
    }();
    for (int reload = 0; reload < 2; ++reload) {
        const host::live::ReloadReport report = rebuilder->ReloadModule(module, session.Runs());
        ASSERT_TRUE(report.ok) << report.error;
    }
    EXPECT_EQ(read(victim), "the user's own file\n");
    int own = 0;
    for (const auto& entry : fs::directory_iterator(temp)) {
        if (std::find(planted.begin(), planted.end(), entry.path()) != planted.end()) {
            EXPECT_TRUE(fs::is_symlink(entry.path() / "TactoraPlugin.so")) << entry.path();
            continue;
        }
        ++own;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(fs::symlink_status(entry.path()).permissions(), fs::perms::owner_all);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry.path() / "TactoraPlugin.so")));
    }
    EXPECT_EQ(own, 2) << "the module running, and its bytes aside";
    EXPECT_TRUE(fs::exists(plugin->LoadedFrom()));
    EXPECT_EQ(plugin->LoadedFrom().parent_path().parent_path(), temp);
}

// The module linked again by the real linker, the way a build links it, while the window's
// watcher looks at the file every 20 ms: the linker's empty and unfinished file is waited for,
// and the module reloaded once, with no error on the way.
TEST_F(HotReloadSession, ARebuildByTheRealLinkerIsWaitedForAndReloadedOnce) {
#if !defined(TACTORA_NINJA)
    GTEST_SKIP() << "the module's link line is read from Ninja's build file";
#else
    std::string command = CaptureOutput("'" TACTORA_NINJA "' -C '" TACTORA_BINARY_DIR
                                        "' -t commands TactoraPlugin | tail -n 1");
    const std::size_t output = command.find(" -o ");
    ASSERT_NE(output, std::string::npos) << command;
    const std::size_t from = output + 4, to = command.find(' ', from);
    ASSERT_EQ(fs::path(command.substr(from, to - from)).filename(), "TactoraPlugin.so") << command;
    command.replace(from, to - from, "'" + module.string() + "'");

    playSession();
    std::ostringstream log;
    what.log = &log;
    host::live::HotReload hot(world, *loop, what, host::live::kSettleSeconds);
    Subprocess linker({"/bin/sh", "-c", "cd '" TACTORA_BINARY_DIR "' && " + command},
                      dir / "link.out", dir / "link.err");
    ASSERT_GT(linker.pid, 0);
    const auto start = std::chrono::steady_clock::now();
    const auto now = [&start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::optional<int> linked;
    double linkedAt = 0.0;
    std::vector<std::string> lines;
    // Until the reload and the time a broken file would take to be refused after it, or, should
    // neither come, a generous while.
    while (now() < 300.0 && !(linked && hot.Status().reloads > 0 && now() > linkedAt + 2 * 1.5)) {
        int status = 0;
        if (!linked && waitpid(linker.pid, &status, WNOHANG) == linker.pid) {
            linker.pid = -1;
            linked = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            linkedAt = now();
        }
        if (std::optional<std::string> line = hot.Poll(now(), session.Runs())) {
            lines.push_back(*line);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(linked, std::optional<int>(0)) << read(dir / "link.err");
    ASSERT_EQ(lines.size(), 1u) << log.str();
    EXPECT_EQ(lines[0].rfind("reloaded the module", 0), 0u) << lines[0];
    EXPECT_EQ(hot.Status().reloads, 1);
    EXPECT_EQ(hot.Status().lastError, "");
    EXPECT_EQ(ModuleFileFault(module), "");
#endif
}

TEST_F(HotReloadSession, ANewScenarioIsPlayedFromTheSameFrameOrRefusedWithTheOldOneKept) {
    playSession();
    struct Case {
        const char* name;
        std::string from, to; // an edit of the scenario's text
        const char* error;    // "" when the new version is taken
    };
    const std::vector<Case> cases = {
        {"a shorter replay than the frames played", R"("frames": 120)", R"("frames": 40)",
         "has played frame 59"},
        {"another canvas", R"("canvas": [640, 360])", R"("canvas": [800, 360])", "canvas"},
        {"another frame rate", R"("fps": 60)", R"("fps": 30)", "frame rate"},
        {"the ball moved", R"("location": [0, 0, 93])", R"("location": [500, 0, 93])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = kScenario;
        text.replace(text.find(c.from), c.from.size(), c.to);
        const host::live::ReloadReport report =
            rebuilder->ReloadScenario(host::ParseScenario(text, "s.json"), session.Runs());
        EXPECT_EQ(report.ok, *c.error == '\0') << report.error;
        EXPECT_NE(report.error.find(c.error), std::string::npos) << report.error;
        playAgain();
        ASSERT_TRUE(world.ball.has_value());
        EXPECT_EQ(world.ball->X, *c.error == '\0' ? 500.0f : 0.0f);
        EXPECT_EQ(scenario.frames, 120);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(world.binds.count("V"), 1u);
    }
}

} // namespace
