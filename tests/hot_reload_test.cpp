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

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
        RunFolder::TearDown();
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
