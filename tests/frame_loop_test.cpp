// The frame loop every mode runs: the order of a frame's steps, which inputs run in it, and
// what the outputs are handed.

#include "host/frame/FrameLoop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every step of a frame in order, through call-backs registered as a plugin would.
class FrameLoopTest : public ::testing::Test, public host::outputs::FrameOutput {
protected:
    void SetUp() override {
        scenario.frames = 10;
        scenario.ticks = 2;
        scenario.canvas = {64, 48};
        host::CameraShot shot;
        shot.location = {0, 0, 500};
        scenario.camera = {{0, false, shot}};
        scenario.inputs = {{3, host::InputKind::Command, "say three", 0, ""},
                           {1, host::InputKind::Key, "V", 0, ""},
                           {3, host::InputKind::GameKey, "Two", 1, ""},
                           {5, host::InputKind::Command, "say five", 0, ""}};
        loop.emplace(scenario, world, canvas);
        loop->AddOutput(*this);
        world.notifiers.push_back(
            {1, "say",
             [this](std::vector<std::string> words) { steps.push_back("command " + words.at(1)); },
             "", 0});
        world.binds["V"] = "say vee";
        world.callerHooks.push_back(
            {1, host::kKeyPressEvent, [this](ActorWrapper, void* params, std::string) {
                 const auto* p = static_cast<const host::KeyEventParams*>(params);
                 steps.push_back("key event " + std::to_string(p->keyName) + "/" +
                                 std::to_string(p->eventType));
             }});
        world.postHooks.push_back(
            {1, host::kReplayTickEvent, [this](std::string) { steps.push_back("tick"); }});
        world.drawables.push_back({1, [this](CanvasWrapper) { steps.push_back("draw"); }});
    }

    void Consume(const host::outputs::FrameRecord& frame) override {
        steps.push_back("output " + std::to_string(frame.frame));
        std::vector<std::string> inputs;
        for (const host::ScenarioInput& input : frame.inputs) {
            inputs.push_back(host::DescribeInput(input));
        }
        records.push_back({frame.serial, frame.frame, inputs});
    }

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
    std::optional<host::frame::FrameLoop> loop;
    std::vector<std::string> steps;
    std::vector<Seen> records;
};

TEST_F(FrameLoopTest, AFrameStepsRunsItsInputsTicksDrawsThenFeedsTheOutputs) {
    loop->Play(3);
    EXPECT_EQ(steps, (std::vector<std::string>{"command three", keyEvent("Two", 1), "tick", "tick",
                                               "draw", "output 3"}));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].inputs,
              (std::vector<std::string>{"command say three", "game key Two, type 1"}));
    EXPECT_EQ(canvas.size.X, 64);
    EXPECT_EQ(world.frame, 3);
}

TEST_F(FrameLoopTest, AKeyRunsItsBindThenFiresPressAndRelease) {
    loop->Play(1);
    EXPECT_EQ(steps, (std::vector<std::string>{"command vee", keyEvent("V", 0), keyEvent("V", 1),
                                               "tick", "tick", "draw", "output 1"}));
}

TEST_F(FrameLoopTest, LiveInputsRunAfterTheScriptAndTheCameraIsSteeredBeforeBoth) {
    host::frame::FrameInputs live;
    live.scriptFrom = 2; // frames 2 and 3 of the script: a live loop that skipped frame 2
    live.inputs = {{0, host::InputKind::GameKey, "One", 0, ""}};
    live.steer = [this](host::World& w) {
        steps.push_back("steer at " + std::to_string(w.camera->location.Z));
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
    EXPECT_EQ(seen, (std::vector<std::int64_t>{4, 5}));
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "draw"), 6);
}

TEST_F(FrameLoopTest, AFramePlayedWithoutOutputsRunsItsInputsButNoOutputSeesIt) {
    host::frame::FrameInputs quiet;
    quiet.scriptFrom = 0;
    quiet.outputs = false;
    quiet.inputs = {{0, host::InputKind::Command, "say again", 0, ""}};
    loop->Play(1, &quiet);
    EXPECT_EQ(steps, (std::vector<std::string>{"command vee", keyEvent("V", 0), keyEvent("V", 1),
                                               "command again", "tick", "tick", "draw"}));
    EXPECT_TRUE(records.empty());
    loop->Play(2);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].serial, 1u) << "a frame no output saw takes no serial";
}

TEST_F(FrameLoopTest, WhileTheReplayIsOffNoTickFires) {
    scenario.replay = {{0, false}};
    loop.emplace(scenario, world, canvas);
    loop->Play(0);
    EXPECT_EQ(steps, (std::vector<std::string>{"draw"}));
}

} // namespace
