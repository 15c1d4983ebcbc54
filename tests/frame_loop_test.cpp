// The frame loop every mode runs: the order of a frame's steps, which inputs run in it, and
// what the outputs are handed.

#include "host/frame/FrameLoop.h"
#include "host/loader/PluginFault.h"
#include "host/outputs/Session.h"
#include "host/world/ActiveWorldScope.h"
#include "sdk/wrappers.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records every step of a frame in order, through call-backs registered as a plugin would.
class FrameLoopTest : public ::testing::Test, public host::outputs::FrameOutput {
protected:
    // Each step of a frame appends one entry to steps, so comparing that vector checks both what
    // ran and in what order. Two ticks a frame give two "tick" entries.
    void SetUp() override {
        scenario.frames = 10;
        scenario.ticks = 2;
        scenario.canvas = {64, 48};
        host::CameraShot shot;
        // The height of 500 is what the steering test reads back, to show that the scripted camera
        // was set first.
        shot.location = {0, 0, 500};
        scenario.camera = {{0, false, shot}};
        // Listed out of frame order on purpose of the checks: the two inputs of frame 3 are apart
        // in the list, yet both belong to that frame and run in the order listed, the command
        // before the game key.
        scenario.inputs = {{3, host::InputKind::Command, "say three", 0, ""},
                           {1, host::InputKind::Key, "V", 0, ""},
                           {3, host::InputKind::GameKey, "Two", 1, ""},
                           {5, host::InputKind::Command, "say five", 0, ""}};
        loop.emplace(scenario, world, canvas);
        loop->AddOutput(*this);
        // The words include the command's own name, so "say three" records words.at(1), "three". A
        // "say" without a word would throw from at.
        world.notifiers.push_back(
            {1, "say",
             [this](std::vector<std::string> words) { steps.push_back("command " + words.at(1)); },
             "", 0});
        // "command vee" in steps can therefore come only from the bind of V, not from a command in
        // the script.
        world.binds["V"] = "say vee";
        world.callerHooks.push_back(
            {1, host::kKeyPressEvent, [this](ActorWrapper, void* params, std::string) {
                 // The parameters arrive untyped; the cast holds because this hook is registered
                 // for the key press event alone. The key is a name index, which keyEvent looks up
                 // the same way for the expected text.
                 const auto* p = static_cast<const host::KeyEventParams*>(params);
                 steps.push_back("key event " + std::to_string(p->keyName) + "/" +
                                 std::to_string(p->eventType));
             }});
        world.postHooks.push_back(
            {1, host::kReplayTickEvent, [this](std::string) { steps.push_back("tick"); }});
        world.drawables.push_back({1, [this](CanvasWrapper) { steps.push_back("draw"); }});
    }

    // Copies what the tests need and turns the inputs into text, so that records does not depend
    // on the frame once the call returns.
    void Consume(const host::outputs::FrameRecord& frame) override {
        steps.push_back("output " + std::to_string(frame.frame));
        std::vector<std::string> inputs;
        for (const host::ScenarioInput& input : frame.inputs) {
            inputs.push_back(host::DescribeInput(input));
        }
        records.push_back({frame.serial, frame.frame, inputs});
    }

    // Gives the text the key hook records. Type 0 is a press and type 1 a release, as the bind
    // test shows for V.
    std::string keyEvent(const char* name, int type) const {
        return "key event " + std::to_string(world.NameIndex(name)) + "/" + std::to_string(type);
    }

    struct Seen {
        std::uint64_t serial;
        std::int64_t frame;
        std::vector<std::string> inputs;
    };

    host::Scenario scenario;
    host::World world;
    host::Canvas canvas;
    // Declared after the scenario, world and canvas it is built from, so it is destroyed before
    // them. It is optional because SetUp has to fill the scenario first, and one test builds it
    // anew.
    std::optional<host::frame::FrameLoop> loop;
    std::vector<std::string> steps;
    std::vector<Seen> records;
};

TEST_F(FrameLoopTest, AFrameStepsRunsItsInputsTicksDrawsThenFeedsTheOutputs) {
    // Frame 3 is played without the frames before it. With no inputs passed, the script runs for
    // this frame alone: the key of frame 1 does not appear.
    loop->Play(3);
    EXPECT_EQ(steps, (std::vector<std::string>{"command three", keyEvent("Two", 1), "tick", "tick",
                                               "draw", "output 3"}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].inputs,
              (std::vector<std::string>{"command say three", "game key Two, type 1"}));
    // Playing the frame also sizes the canvas from the scenario and moves the world to the frame
    // played.
    EXPECT_EQ(canvas.size.X, 64);
    EXPECT_EQ(world.frame, 3);
}

TEST_F(FrameLoopTest, AKeyRunsItsBindThenFiresPressAndRelease) {
    loop->Play(1);
    // The bind's command comes before both key events, and a single scripted key gives a press and
    // a release. A game key differs: it states its type and fires one event.
    EXPECT_EQ(steps, (std::vector<std::string>{"command vee", keyEvent("V", 0), keyEvent("V", 1),
                                               "tick", "tick", "draw", "output 1"}));
}

TEST_F(FrameLoopTest, LiveInputsRunAfterTheScriptAndTheCameraIsSteeredBeforeBoth) {
    host::frame::FrameInputs live;
    live.scriptFrom = 2; // frames 2 and 3 of the script: a live loop that skipped frame 2
    // Its frame number is 0 although it runs in frame 3: a live input belongs to the frame it is
    // passed to.
    live.inputs = {{0, host::InputKind::GameKey, "One", 0, ""}};
    // The recorded height shows that the scripted camera is already in the world when the steering
    // is asked. Returning nothing means no pose of its own for this frame.
    live.steer = [this](host::World& w) -> std::optional<host::CameraPose> {
        steps.push_back("steer at " + std::to_string(w.camera->location.Z));
        return std::nullopt;
    };
    loop->Play(3, &live);
    EXPECT_EQ(steps,
              (std::vector<std::string>{"steer at 500.000000", "command three", keyEvent("Two", 1),
                                        keyEvent("One", 0), "tick", "tick", "draw", "output 3"}));
    EXPECT_EQ(records.back().inputs,
              (std::vector<std::string>{"command say three", "game key Two, type 1",
                                        "game key One, type 0"}));

    // Without a script range no scripted input runs, however often the frame plays.
    steps.clear();
    live.scriptFrom.reset();
    loop->Play(5, &live);
    loop->Play(5, &live);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "command five"), 0);
    EXPECT_EQ(records.back().inputs, (std::vector<std::string>{"game key One, type 0"}));
    // Record 0 is frame 3; records 1 and 2 are the two plays of frame 5, alike except for the
    // serial.
    EXPECT_NE(records[1].serial, records[2].serial) << "a replayed frame is a new frame";
}

TEST_F(FrameLoopTest, OutputsSeeOnlyTheRecordedFramesButTheReplayStillPlays) {
    loop->RecordFrom(4);
    for (std::int64_t frame = 0; frame < 6; ++frame) {
        loop->Play(frame);
    }
    std::vector<std::int64_t> seen;
    for (const Seen& record : records) {
        seen.push_back(record.frame);
    }
    // Frames 0 to 3 are played but not handed over, while the draw call-back below still counts
    // six frames.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "draw"), 6);
}

TEST_F(FrameLoopTest, AFramePlayedWithoutOutputsRunsItsInputsButNoOutputSeesIt) {
    host::frame::FrameInputs quiet;
    // The range 0 to 1 takes in the key of frame 1, so the script runs here along with the extra
    // command, which follows it.
    quiet.scriptFrom = 0;
    quiet.outputs = false;
    quiet.inputs = {{0, host::InputKind::Command, "say again", 0, ""}};
    loop->Play(1, &quiet);
    EXPECT_EQ(steps, (std::vector<std::string>{"command vee", keyEvent("V", 0), keyEvent("V", 1),
                                               "command again", "tick", "tick", "draw"}));
    EXPECT_TRUE(records.empty());
    loop->Play(2);
    ASSERT_EQ(records.size(), 1u);
    // Serials start at 1 and number the frames handed to outputs, not the frames played: frame 2
    // is the second play but the first one seen.
    EXPECT_EQ(records[0].serial, 1u) << "a frame no output saw takes no serial";
}

TEST_F(FrameLoopTest, ATimelineRunsTheScriptOnceThenEachRunsInputsAndCamera) {
    const host::CameraPose flown{{10, 20, 30}, {-100, 200, 0}, 75.0f};
    // A run is a start frame, a count, a step, its inputs and its camera. {2, 2, 0} is frame 2
    // twice, so the four frames played are 3, 2, 2 and 5.
    const std::vector<host::PlayedRun> runs = {
        {3, 1, 1, {}, std::nullopt},
        {2, 2, 0, {}, std::nullopt}, // back to frame 2, paused: the script does not run again
        {5, 1, 1, {{5, host::InputKind::Command, "say extra", 0, ""}}, flown}};
    std::vector<std::int64_t> played;
    host::frame::TimelineHooks hooks;
    // Called after a frame is played, which shows the real order of frames, replays included.
    hooks.after = [&](std::int64_t frame, std::uint64_t) { played.push_back(frame); };
    host::frame::PlayTimeline(*loop, runs, true, host::kMaxPlayedFrames, hooks);
    EXPECT_EQ(played, (std::vector<std::int64_t>{3, 2, 2, 5}));
    // Starting at frame 3 catches up on the script from the beginning, so the key of frame 1 runs
    // too. Going back to 2 must not run it again, and reaching 5 runs what is still due.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "command vee"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "command three"), 1);
    const auto five = std::find(steps.begin(), steps.end(), "command five");
    // Must stop the test here, since the next line reads the step after this one.
    ASSERT_NE(five, steps.end());
    EXPECT_EQ(*(five + 1), "command extra") << "a run's inputs follow the script's";
    ASSERT_TRUE(world.camera);
    // The last run's pose is still in the world once the timeline ends, in place of the scripted
    // camera at height 500.
    EXPECT_EQ(world.camera->location.Y, 20.0f);
    EXPECT_EQ(world.camera->rotation.Yaw, 200);
    EXPECT_EQ(world.camera->fov, 75.0f);
}

TEST_F(FrameLoopTest, ARecordedSessionSavedAndReadBackIsTheTimelinePlayed) {
    host::outputs::SessionRecorder recorder;
    loop->AddOutput(recorder);
    host::frame::ScriptCursor script;
    // Values such as 0.1f and 1e-7f have no exact short decimal form, so they come back equal only
    // if the document writes enough digits.
    const host::CameraPose flown{{0.1f, -2999.7f, 1e-7f}, {-1500, 16384, 3}, 90.0f};
    struct Step {
        std::int64_t frame;
        std::vector<host::ScenarioInput> inputs;
        std::optional<host::CameraPose> camera;
    };
    // The session holds the shapes a run can take: forward by one, paused on 2, a single frame
    // with an input, forward by two under a flown camera, and a jump back from 9 to 0.
    const std::vector<Step> session = {
        {0, {}, {}},
        {1, {}, {}},
        {2, {}, {}},
        {2, {}, {}},
        {2, {}, {}},
        {1, {{0, host::InputKind::GameKey, "One", 0, "from the live window"}}, {}},
        {1, {{0, host::InputKind::GameKey, "One", 1, ""}}, {}},
        {3, {}, flown},
        {5, {}, flown},
        {7, {}, flown},
        {9, {}, {}},
        {0, {}, {}}};
    for (const Step& step : session) {
        host::frame::FrameInputs inputs;
        // One cursor lives through the whole session, because which scripted frames are still due
        // depends on what was taken before. A cursor made anew for each step would lose that.
        inputs.scriptFrom = script.Take(step.frame);
        inputs.inputs = step.inputs;
        const std::optional<host::CameraPose> camera = step.camera;
        // The pose is captured by value, so the steering does not refer to the step; without a
        // camera it returns nothing.
        inputs.steer = [camera](host::World&) { return camera; };
        loop->Play(step.frame, &inputs);
    }
    // The fixture and the recorder are both outputs of the loop; replayed and paused frames count
    // as well, 12 in all.
    EXPECT_EQ(recorder.Frames(), static_cast<std::int64_t>(session.size()));

    // The text saved over has a "played" list of its own, frame 4. It must be replaced and not
    // added to: 4 is absent from the frames expected below. Its "inputs" are kept.
    const std::string document =
        host::outputs::SessionDocument(R"({"frames": 10, "inputs": [{"frame": 1, "key": "V"}],
                                           "played": [{"frame": 4}]})",
                                       recorder.Runs(), host::TextMetricsKind::Fixed);
    const host::Scenario read = host::ParseScenario(document, "session.json");
    ASSERT_TRUE(read.played);
    std::vector<std::int64_t> frames;
    std::vector<std::string> inputs;
    for (const host::PlayedRun& run : *read.played) {
        // Expands a run as frame + i * step. From 3 with step 2 and count 3 come 3, 5 and 7; a
        // pause has step 0; the last run, 9 then 0, is count 2 with step -9.
        for (std::int64_t i = 0; i < run.count; ++i) {
            frames.push_back(run.frame + i * run.step);
        }
        for (const host::ScenarioInput& input : run.inputs) {
            // The note is put after the description, so an input without one ends in a space, as
            // in "type 1 " below. Scripted inputs are not in the runs; the two live ones are.
            inputs.push_back(host::DescribeInput(input) + " " + input.note);
        }
        if (run.camera) {
            // Compared with EXPECT_EQ and not a tolerance, since a replay has to see the very same
            // camera.
            EXPECT_EQ(run.camera->location.X, flown.location.X) << "exactly, not nearly";
            EXPECT_EQ(run.camera->location.Y, flown.location.Y);
            EXPECT_EQ(run.camera->location.Z, flown.location.Z);
            EXPECT_EQ(run.camera->rotation.Roll, 3);
        }
    }
    EXPECT_EQ(frames, (std::vector<std::int64_t>{0, 1, 2, 2, 2, 1, 1, 3, 5, 7, 9, 0}));
    EXPECT_EQ(inputs, (std::vector<std::string>{"game key One, type 0 from the live window",
                                                "game key One, type 1 "}));
    EXPECT_EQ(read.inputs.size(), 1u) << "the scenario's own inputs stay";
    EXPECT_EQ(read.played->size(), 6u) << "runs: 0-2, 2 paused, 1, 1, 3-7 flown, 9 and 0";
}

// A session states the metrics its live run measured text with, over whatever the scenario's
// text said (the file may have been changed while the window ran).
TEST_F(FrameLoopTest, ASavedSessionKeepsTheTextMetricsItsRunUsed) {
    struct Case {
        const char* name;
        const char* scenario;
        host::TextMetricsKind used;
    };
    // The two last rows state a kind that contradicts the one used, once after and once before
    // another member, so replacing it is tried at both places in the text.
    const Case cases[] = {
        {"fixed, not said", R"({"frames": 3})", host::TextMetricsKind::Fixed},
        {"font, not said", R"({"frames": 3})", host::TextMetricsKind::Font},
        {"font, said fixed", R"({"frames": 3, "textMetrics": "fixed"})",
         host::TextMetricsKind::Font},
        {"fixed, said font", R"({"textMetrics": "font", "frames": 3})",
         host::TextMetricsKind::Fixed},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string document = host::outputs::SessionDocument(
            row.scenario, {host::PlayedRun{0, 3, 1, {}, {}}}, row.used);
        EXPECT_EQ(host::ParseScenario(document, "session.json").textMetrics, row.used);
        // The first and the last occurrence are the same one, so the key is not there twice: a
        // second entry beside the scenario's own would make rfind larger than find.
        EXPECT_EQ(document.find("textMetrics"), document.rfind("textMetrics")) << document;
    }
}

TEST_F(FrameLoopTest, WhileTheReplayIsOffNoTickFires) {
    // The loop is built again after the replay is turned off from frame 0. The new loop has no
    // outputs, which is why "draw" stands alone, without an "output 0"; the call-backs stay, as
    // they belong to the world.
    scenario.replay = {{0, false}};
    loop.emplace(scenario, world, canvas);
    loop->Play(0);
    EXPECT_EQ(steps, (std::vector<std::string>{"draw"}));
}

// A loop whose call-backs call the SDK as a plugin does, and whose one output writes down what
// it is told: each frame's calls with the host's events among them, and what came between.
struct CallsRig : host::outputs::FrameOutput {
    CallsRig() {
        scenario.frames = 10;
        scenario.ticks = 1;
        scenario.canvas = {64, 48};
        host::CameraShot shot;
        shot.location = {0, 0, 500};
        scenario.camera = {{0, false, shot}};
        // The replay is on from frame 0 and off from frame 3, so playing frame 3 tells a
        // Host::Replay event and playing 0 or 2 does not.
        scenario.replay = {{0, true}, {3, false}};
        scenario.inputs = {{2, host::InputKind::Command, "probe", 0, ""},
                           {2, host::InputKind::GameKey, "Two", 1, ""}};
        // A handler that does nothing, because the call-backs below call wrappers built with no
        // object behind them.
        world.nullHandles.onCall = [](const host::NullHandleCall&) {};
        loop.emplace(scenario, world, canvas);
        loop->AddOutput(*this);
        // Each kind of call-back makes a different SDK call, so the log shows which one ran:
        // BoostWrapper for the command, ActorWrapper for the key, the canvas calls for the
        // drawing.
        world.notifiers.push_back(
            {1, "probe", [](std::vector<std::string>) { BoostWrapper().IsNull(); }, "", 0});
        world.callerHooks.push_back({1, host::kKeyPressEvent, [](ActorWrapper, void*, std::string) {
                                         ActorWrapper().IsNull();
                                     }});
        world.drawables.push_back({1, [this](CanvasWrapper drawn) {
                                       drawn.SetColor(255, 0, 0, 255);
                                       // Thrown between the two canvas calls, so a failed frame
                                       // has SetColor in its log and no DrawLine.
                                       if (failDraw) {
                                           throw std::runtime_error("boom");
                                       }
                                       drawn.DrawLine(Vector2F{0, 0}, Vector2F{8, 8});
                                   }});
    }

    void Consume(const host::outputs::FrameRecord& frame) override {
        told.push_back("frame " + std::to_string(frame.frame) + ": " +
                       Merged(frame.calls, frame.events));
    }
    void Between(const host::outputs::BetweenFrames& between) override {
        told.push_back("between: " + Merged(between.calls, between.events));
    }

    // The calls, NAME@FRAME, with each event, Host::NAME, at its place.
    static std::string Merged(std::span<const host::TraceEntry> calls,
                              std::span<const host::HostEvent> events) {
        std::string text;
        const auto add = [&text](const std::string& part) {
            text += (text.empty() ? "" : ", ") + part;
        };
        std::size_t event = 0;
        // An event's at is the number of calls made before it. With RunCommand at 0 and KeyEvent
        // at 1, the text is RunCommand, call 0, KeyEvent, call 1. The loop goes one past the last
        // call so that an event after all of them is still written.
        for (std::size_t i = 0; i <= calls.size(); ++i) {
            // Several events may share a place and keep their order; with no calls recorded they
            // are all at 0.
            for (; event < events.size() && events[event].at == i; ++event) {
                add("Host::" + events[event].name);
            }
            if (i < calls.size()) {
                add(std::string(host::CallName(calls[i].call)) + "@" +
                    std::to_string(calls[i].frame));
            }
        }
        // An event out of order or beyond the calls is never reached by the loop; the marker makes
        // the comparison fail instead of dropping it silently.
        if (event != events.size()) {
            add("(an event past the calls)");
        }
        return text;
    }

    host::Scenario scenario;
    host::World world;
    // Declared after the world, so it starts once the world exists and ends before the world is
    // destroyed. The wrapper calls in the tests are given no world themselves.
    host::ActiveWorldScope active{world};
    host::Canvas canvas;
    std::optional<host::frame::FrameLoop> loop;
    bool failDraw = false;
    std::vector<std::string> told;
};

TEST(FrameCalls, TheOutputsAreToldEachCallOnceInOrderWithTheHostsEventsAmongThem) {
    struct Row {
        const char* name;
        bool asked; // some reader asks the call log for the calls
        std::function<void(CallsRig&)> play;
        std::vector<std::string> told;
    };
    // The end of two rows' expected text; the number after @ is the frame the call was made in.
    const std::string drawn = "CanvasWrapper::SetColor@2, CanvasWrapper::DrawLine@2";
    const Row rows[] = {
        {"a frame's calls with its inputs where they ran",
         true,
         [](CallsRig& rig) { rig.loop->Play(2); },
         {"frame 2: Host::RunCommand, BoostWrapper::IsNull@2, Host::KeyEvent, "
          "ActorWrapper::IsNull@2, " +
          drawn}},
        {"nobody asks: the inputs and no calls",
         false,
         [](CallsRig& rig) { rig.loop->Play(2); },
         {"frame 2: Host::RunCommand, Host::KeyEvent"}},
        {"the replay flag turning off, before the frame's calls",
         true,
         [](CallsRig& rig) { rig.loop->Play(3); },
         {"frame 3: Host::Replay, CanvasWrapper::SetColor@3, CanvasWrapper::DrawLine@3"}},
        {"calls before the first frame (loading) go out before it",
         true,
         [](CallsRig& rig) {
             // No frame has been played yet, so the call is stamped -1 and told by Between before
             // frame 0 is consumed.
             BoostWrapper().IsNull();
             rig.loop->Play(0);
         },
         {"between: BoostWrapper::IsNull@-1",
          "frame 0: CanvasWrapper::SetColor@0, CanvasWrapper::DrawLine@0"}},
        {"each host event after the calls made before it, and nothing twice",
         true,
         [](CallsRig& rig) {
             rig.loop->Play(0);
             // Made after frame 0 has been handed over, so it keeps that frame's number but goes
             // into a between, ahead of the event announced next.
             BoostWrapper().IsNull();
             rig.loop->Announce({0, "Unload", {std::string("m.so")}, ""});
             ActorWrapper().IsNull();
             rig.loop->Announce({-1, "Load", {std::string("m.so")}, ""});
             // Load has already been told by its own Announce, so nothing is left and no empty
             // between is added. Replayed, which no HandOver follows, is told as well.
             rig.loop->HandOver();
             rig.loop->Announce({-1, "Replayed", {std::int64_t{1}}, ""});
         },
         {"frame 0: CanvasWrapper::SetColor@0, CanvasWrapper::DrawLine@0",
          "between: BoostWrapper::IsNull@0, Host::Unload",
          "between: ActorWrapper::IsNull@0, Host::Load", "between: Host::Replayed"}},
        {"a frame no output sees is neither told nor recorded",
         true,
         [](CallsRig& rig) {
             host::frame::FrameInputs quiet;
             quiet.scriptFrom = 2;
             quiet.outputs = false;
             rig.loop->Play(2, &quiet);
             // Checked before the next frame, so that the quiet frame's calls are known to be
             // dropped at once and not kept for frame 0.
             EXPECT_TRUE(rig.world.calls.Recorded().empty());
             rig.loop->Play(0);
         },
         {"frame 0: CanvasWrapper::SetColor@0, CanvasWrapper::DrawLine@0"}},
        {"a frame cut short by a fault: what it did up to the fault",
         true,
         [](CallsRig& rig) {
             rig.failDraw = true;
             // The plain runtime_error leaves the loop as a PluginFault. The frame never reaches
             // Consume, so its calls wait until HandOver tells them as a between, not as frame 2.
             EXPECT_THROW(rig.loop->Play(2), host::PluginFault);
             rig.loop->HandOver();
         },
         {"between: Host::RunCommand, BoostWrapper::IsNull@2, Host::KeyEvent, "
          "ActorWrapper::IsNull@2, CanvasWrapper::SetColor@2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallsRig rig;
        // Declared after the rig, so it is released before the call log it refers to. Where it
        // stays empty, calls are counted but none is handed over.
        std::optional<host::CallLog::Asking> asking;
        if (row.asked) {
            asking.emplace(rig.world.calls);
        }
        row.play(rig);
        EXPECT_EQ(rig.told, row.told);
        EXPECT_GT(rig.world.calls.Total(), 0u) << "counted whoever asks";
    }
}

} // namespace
