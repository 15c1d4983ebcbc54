// The game's camera in a scripted replay: keyframes, what a plugin asks of it, and the chase
// camera on a focused player.

#include "host/scenario/Playback.h"
#include "host/scenario/Scenario.h"
#include "host/world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Each test plays a JSON scenario into its own world: play() parses it and builds the playback,
// at() moves to a frame, and the checks read the camera and cars from the world. Members are
// destroyed in reverse order, so the playback goes first, while its scenario and world still
// exist.
class ScriptedCamera : public ::testing::Test {
protected:
    void play(const std::string& json) {
        scenario = host::ParseScenario(json, "test.json");
        playback = std::make_unique<host::Playback>(scenario, world);
    }
    // Needs play() first, as playback is null until then.
    void at(std::int64_t frame) { playback->MoveTo(frame); }
    // Wraps whatever camera the world holds at the moment of the call. A null keyframe can take
    // that camera away, so ask again after at() instead of keeping the wrapper.
    CameraWrapper camera() { return CameraWrapper(world.camera.get()); }

    host::World world;
    host::Scenario scenario;
    std::unique_ptr<host::Playback> playback;
};

TEST_F(ScriptedCamera, KeyframesInterpolateAndTheLastOneNamesStateAndFocus) {
    play(R"({"frames": 20, "camera": [
        {"frame": 0, "location": [0, 0, 100], "rotation": [0, 0, 0], "fov": 90,
         "state": "A", "focus": "x"},
        {"frame": 10, "location": [100, 200, 300], "rotation": [1001, -3, 7], "fov": 70,
         "state": "B", "focus": "y"}]})");
    // Halfway between the keyframes: a Y of 0 and 200 gives 100, and a pitch of 1001 halves to
    // 500.5, which rounds to 501.
    at(5);
    EXPECT_EQ(world.camera->location, (Vector{50, 100, 200}));
    EXPECT_EQ(world.camera->rotation, (Rotator{501, -2, 4})); // halves rounded away from zero
    EXPECT_FLOAT_EQ(world.camera->fov, 80.0f);
    // Names cannot be blended, so the earlier keyframe's stand until the next one is reached.
    EXPECT_EQ(world.camera->state, "A");
    EXPECT_EQ(world.camera->focusActor, "x");
    at(10);
    EXPECT_EQ(world.camera->state, "B");
    at(15);
    EXPECT_EQ(world.camera->location, (Vector{100, 200, 300})) << "the last keyframe holds";
}

TEST_F(ScriptedCamera, WhatThePluginSetsHoldsUntilTheNextKeyframe) {
    play(R"({"frames": 20, "camera": [
        {"frame": 0, "location": [0, 0, 100], "rotation": [0, 0, 0], "state": "A"},
        {"frame": 10, "location": [1000, 0, 100], "rotation": [0, 1000, 0], "state": "B"}]})");
    at(2);
    camera().SetLocation({-5, -5, 500});
    camera().SetFlyCamBallTargetMode();
    at(3);
    // Left to the script, frame 8 would have X and yaw both at 800.
    at(8);
    EXPECT_EQ(world.camera->location, (Vector{-5, -5, 500}));
    // The plugin set no rotation, so the yaw stays where the script had brought it by frame 2:
    // 1000 * 2 / 10 = 200.
    EXPECT_EQ(world.camera->rotation, (Rotator{0, 200, 0})) << "the fly camera is free";
    EXPECT_EQ(world.camera->state, "CameraState_ReplayFly_TA");
    at(10);
    EXPECT_EQ(world.camera->location, (Vector{1000, 0, 100}));
    EXPECT_EQ(world.camera->state, "B");

    // No keyframe comes after frame 10, so nothing in the script takes this rotation back.
    camera().SetRotation({-100, 0, 0});
    at(11);
    EXPECT_EQ(world.camera->rotation, (Rotator{-100, 0, 0}));
    EXPECT_EQ(world.camera->state, "B") << "only the rotation was asked for";
}

// The car drives 100 units a frame along Y toward a resting ball. The camera's only keyframe is at
// frame 0, so no later one ends what a test asks of it.
constexpr const char* kChase = R"({"frames": 20,
    "players": [{"name": "Bee", "team": 0, "id": "b1", "car": [
        {"frame": 0, "location": [0, 0, 17]}, {"frame": 10, "location": [0, 1000, 17]}]}],
    "ball": [{"frame": 0, "location": [0, 3000, 93]}],
    "camera": [{"frame": 0, "location": [0, -6000, 1500], "state": "CameraState_ReplayFly_TA"}]})";

TEST_F(ScriptedCamera, AFocusedPlayerIsFollowedAndTheFlyModeLetsGo) {
    play(kChase);
    at(1);
    EXPECT_TRUE(camera().SetFocusActor("Player_b1"));
    at(2);
    EXPECT_EQ(world.camera->state, "CameraState_BallCam_TA");
    const Vector car = world.replay->cars->items[0]->location;
    // Behind the car on the line from the ball, looking down the field at it.
    EXPECT_NEAR(world.camera->location.X, car.X, 1.0f);
    EXPECT_NEAR(world.camera->location.Y, car.Y - 360.0f, 1.0f);
    EXPECT_GT(world.camera->location.Z, car.Z);
    EXPECT_EQ(world.camera->rotation.Yaw, 16384);

    at(6);
    // Six frames at 100 units put the car at Y 600, and the camera trails it by the same 360 as
    // before.
    EXPECT_NEAR(world.camera->location.Y, 600.0f - 360.0f, 1.0f) << "it keeps following";

    camera().SetFlyCamBallTargetMode();
    at(7);
    // The car drives another 200 units from frame 7 to frame 9, so a camera still following it
    // would move.
    const Vector freed = world.camera->location;
    at(9);
    EXPECT_EQ(world.camera->location, freed);
    EXPECT_EQ(world.camera->state, "CameraState_ReplayFly_TA");
    EXPECT_EQ(world.camera->focusActor, "");
}

TEST_F(ScriptedCamera, TheCarCameraLooksAlongTheCarsWay) {
    play(kChase);
    // A camera already in this state keeps it when it gains a focus, while the fly state in the
    // test above gives way to the ball camera.
    world.camera->state = "CameraState_Car_TA";
    camera().SetFocusActor("Player_b1");
    at(3);
    EXPECT_EQ(world.camera->state, "CameraState_Car_TA");
    EXPECT_EQ(world.camera->rotation.Yaw, 16384);
    EXPECT_LT(world.camera->rotation.Pitch, 0);
}

TEST_F(ScriptedCamera, AFocusOnNobodyHandsTheCameraBackToTheScript) {
    play(kChase);
    camera().SetFocusActor("Player_b1");
    at(1);
    camera().SetFocusActor("Player_unknown");
    at(2);
    EXPECT_EQ(world.camera->state, "CameraState_ReplayFly_TA");
    EXPECT_EQ(world.camera->location, (Vector{0, -6000, 1500}));
}

TEST_F(ScriptedCamera, ANullKeyframeTakesTheCameraAwayUntilTheNext) {
    play(R"({"frames": 20, "camera": [
        {"frame": 0, "location": [0, 0, 100]},
        {"frame": 3, "null": true},
        {"frame": 6, "location": [10, 0, 100]}]})");
    at(2);
    ASSERT_NE(world.camera, nullptr);
    EXPECT_EQ(world.camera->location, (Vector{0, 0, 100})) << "no way to move toward null";
    // The null keyframe at 3 holds until frame 6, so camera() would wrap a null pointer here.
    at(4);
    EXPECT_EQ(world.camera, nullptr);
    at(6);
    ASSERT_NE(world.camera, nullptr);
    EXPECT_EQ(world.camera->location, (Vector{10, 0, 100}));
}

TEST_F(ScriptedCamera, CarsMoveBetweenKeyframesAndLoseTheirBoostWhereItIsNull) {
    play(R"({"frames": 20, "players": [
        {"name": "Bee", "id": "b1", "car": [
            {"frame": 0, "location": [0, 0, 17], "boost": 0.2},
            {"frame": 10, "location": [100, 0, 17], "boost": 0.6},
            {"frame": 12, "location": [100, 0, 17], "boost": null}]},
        {"car": null},
        {"pri": null, "car": [{"frame": 0, "location": [5, 5, 17]}]}]})");
    const auto& cars = world.replay->cars->items;
    // A null car still takes its slot, so the indexes below follow the order of the players.
    ASSERT_EQ(cars.size(), 3u);
    at(5);
    // Bound at frame 5 and read again after the move to frame 12, so the playback has to update
    // this car in place.
    const auto& bee = static_cast<const host::Car&>(*cars[0]);
    EXPECT_EQ(bee.location, (Vector{50, 0, 17}));
    ASSERT_TRUE(bee.boost);
    EXPECT_FLOAT_EQ(bee.boost->amount, 0.4f);
    EXPECT_FLOAT_EQ(bee.heading, 0.0f);
    at(12);
    EXPECT_FALSE(bee.boost);
    EXPECT_EQ(cars[1], nullptr);
    EXPECT_EQ(static_cast<const host::Car&>(*cars[2]).pri, nullptr);
}

} // namespace
