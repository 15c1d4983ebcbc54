// The scenario parser on its own: what a file's fields become, the defaults of the fields left
// out, the nulls that stand for null handles, and the message for each kind of bad input.

#include "host/scenario/Scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using host::ParseScenario;
using host::Scenario;
using host::ScenarioError;
using ::testing::StartsWith;
using ::testing::ThrowsMessage;

// Feeds short JSON texts to ParseScenario and checks either the Scenario that comes back, field by
// field, or the start of the ScenarioError it throws. This helper passes the name "s.json", which
// is why the messages in kErrors begin with it; the last test calls ParseScenario directly with
// the built-in text and name. The tests share no state, since each parses its own text. Bad inputs
// sit in one table that a single test walks, so a new kind of error needs a row and no new test.
Scenario Parse(const std::string& text) {
    return ParseScenario(text, "s.json");
}

TEST(ScenarioParser, FieldsLeftOutTakeTheirDefaults) {
    // An empty object is refused for lacking frames, as kErrors shows, so this is about the
    // smallest text that parses, and every other value checked here is a default.
    const Scenario scenario = Parse(R"({"frames": 10})");
    EXPECT_EQ(scenario.frames, 10);
    EXPECT_EQ(scenario.canvas, (Vector2{1280, 720}));
    EXPECT_EQ(scenario.fps, 60.0);
    EXPECT_EQ(scenario.ticks, 1);
    EXPECT_EQ(scenario.textMetrics, host::TextMetricsKind::Fixed);
    EXPECT_TRUE(scenario.replay.empty());
    // Left out and null differ for teams and players: left out gives a list that is there but
    // empty, null gives no list at all. The assertion ends the test before the arrow reads an
    // optional without a value.
    ASSERT_TRUE(scenario.teams.has_value());
    EXPECT_TRUE(scenario.teams->empty());
    ASSERT_TRUE(scenario.players.has_value());
    EXPECT_TRUE(scenario.players->empty());
    EXPECT_TRUE(scenario.ball.empty());
    EXPECT_TRUE(scenario.inputs.empty());
    EXPECT_FALSE(scenario.snapshots.has_value());
    // One camera keyframe at frame 0 with the documented defaults.
    ASSERT_EQ(scenario.camera.size(), 1u);
    const host::CameraKey& camera = scenario.camera[0];
    EXPECT_EQ(camera.frame, 0);
    EXPECT_FALSE(camera.null);
    EXPECT_EQ(camera.shot.location, (Vector{0, -7000, 1500}));
    EXPECT_EQ(camera.shot.rotation, (Rotator{-1800, 16384, 0}));
    EXPECT_EQ(camera.shot.fov, 90.0f);
    EXPECT_EQ(camera.shot.state, "CameraState_ReplayFly_TA");
    EXPECT_EQ(camera.shot.focus, "");
}

TEST(ScenarioParser, NullsStandForNullHandles) {
    const Scenario scenario =
        Parse(R"({"frames": 5, "teams": null, "players": null, "camera": null, "ball": null})");
    EXPECT_FALSE(scenario.teams.has_value());
    EXPECT_FALSE(scenario.players.has_value());
    // The camera is a plain list and needs no optional: left out it holds one default keyframe, so
    // an empty list is free to mean null. For the ball, null and left out both end as an empty
    // list.
    EXPECT_TRUE(scenario.camera.empty()) << "never a camera";
    EXPECT_TRUE(scenario.ball.empty());
}

TEST(ScenarioParser, ReadsPlayersCamerasAndInputs) {
    const Scenario scenario = Parse(R"({
        "canvas": [640, 480], "frames": 120, "fps": 30, "ticks": 2,
        "teams": [{"fontColor": [0.25, 0.5, 1, 1]}, {}],
        "players": [
            {"name": "Aster", "team": 1, "id": "1001", "car": [
                {"frame": 0, "location": [1, 2, 3], "boost": 0.5},
                {"frame": 60, "location": [4, 5, 6], "boost": null}]},
            {"car": null},
            {"name": "Dune", "id": "1004", "pri": null, "car": [{"frame": 0, "location": [0, 0, 17]}]}
        ],
        "camera": [{"frame": 0, "location": [10, 20, 30], "rotation": [-100, 200, 3], "fov": 75,
                    "focus": "Player_1001"},
                   {"frame": 50, "null": true},
                   {"frame": 60, "state": "CameraState_Car_TA"}],
        "ball": [{"frame": 0, "location": [0, 0, 93]}],
        "replay": [{"frame": 0, "on": true}, {"frame": 100, "on": false}],
        "inputs": [{"frame": 10, "key": "V"}, {"frame": 30, "command": "set_camera_side orange"},
                   {"frame": 40, "gameKey": "Two", "type": 1}],
        "snapshots": [90, 0, 90]
    })");
    EXPECT_EQ(scenario.canvas, (Vector2{640, 480}));
    EXPECT_EQ(scenario.fps, 30.0);
    EXPECT_EQ(scenario.ticks, 2);
    // Sizes are asserted rather than expected, so that a short list ends the test here instead of
    // being indexed past its end.
    ASSERT_EQ(scenario.teams->size(), 2u);
    EXPECT_EQ((*scenario.teams)[0], (LinearColor{0.25f, 0.5f, 1.0f, 1.0f}));
    EXPECT_EQ((*scenario.teams)[1], (LinearColor{1.0f, 1.0f, 1.0f, 1.0f})) << "white by default";

    ASSERT_EQ(scenario.players->size(), 3u);
    const host::ScriptedPlayer& aster = (*scenario.players)[0];
    EXPECT_EQ(aster.name, "Aster");
    EXPECT_EQ(aster.id, "1001");
    EXPECT_EQ(aster.team, 1);
    ASSERT_EQ(aster.car.size(), 2u);
    EXPECT_EQ(aster.car[0].location, (Vector{1, 2, 3}));
    EXPECT_EQ(aster.car[0].boost, 0.5f);
    EXPECT_EQ(aster.car[1].frame, 60);
    EXPECT_FALSE(aster.car[1].boost.has_value()) << "no boost component from frame 60";
    // A null car or pri becomes a flag on the player, who keeps his place in the list; players
    // after him do not move up.
    EXPECT_TRUE((*scenario.players)[1].nullCar);
    EXPECT_TRUE((*scenario.players)[2].nullPri);
    // Comparing an optional with a number fails when it is empty, so this also shows that a boost
    // is present. Left out at the first keyframe means 0, while an explicit null, as in Aster's
    // second keyframe, means none.
    EXPECT_EQ((*scenario.players)[2].car[0].boost, 0.0f) << "0 at the first keyframe";

    ASSERT_EQ(scenario.camera.size(), 3u);
    EXPECT_EQ(scenario.camera[0].shot.rotation, (Rotator{-100, 200, 3}));
    EXPECT_EQ(scenario.camera[0].shot.fov, 75.0f);
    EXPECT_EQ(scenario.camera[0].shot.focus, "Player_1001");
    // The null keyframe at frame 50 states no location, yet the one at frame 60 still has the (10,
    // 20, 30) of frame 0. A null entry therefore does not wipe what later keyframes inherit.
    EXPECT_TRUE(scenario.camera[1].null);
    // A field left out carries on from the keyframe before.
    EXPECT_EQ(scenario.camera[2].shot.location, (Vector{10, 20, 30}));
    EXPECT_EQ(scenario.camera[2].shot.state, "CameraState_Car_TA");

    ASSERT_EQ(scenario.inputs.size(), 3u);
    // An input's kind follows from which field it carries: key, command or gameKey. The value of a
    // key or command lands in text, and a gameKey brings its event type as well.
    EXPECT_EQ(scenario.inputs[0].kind, host::InputKind::Key);
    EXPECT_EQ(scenario.inputs[0].text, "V");
    EXPECT_EQ(scenario.inputs[1].kind, host::InputKind::Command);
    EXPECT_EQ(scenario.inputs[1].text, "set_camera_side orange");
    EXPECT_EQ(scenario.inputs[2].kind, host::InputKind::GameKey);
    EXPECT_EQ(scenario.inputs[2].type, 1);
    ASSERT_EQ(scenario.replay.size(), 2u);
    EXPECT_FALSE(scenario.replay[1].on);
    EXPECT_EQ(scenario.snapshots, (std::vector<std::int64_t>{0, 90})) << "sorted, once each";
}

TEST(ScenarioParser, SnapshotsEveryThirtiethFrameOrAsListed) {
    const Scenario every = Parse(R"({"frames": 100})");
    EXPECT_TRUE(every.IsSnapshot(0));
    EXPECT_TRUE(every.IsSnapshot(90));
    EXPECT_FALSE(every.IsSnapshot(45));
    EXPECT_FALSE(every.IsSnapshot(120)) << "past the last frame";
    // Both ends of the range count. From 0 to 99 the snapshots are 0, 30, 60 and 90, which makes
    // 4; from 31 to 89 only 60 is left; a range that ends before it starts gives 0, not a negative
    // number.
    EXPECT_EQ(every.SnapshotsBetween(0, 99), 4);
    EXPECT_EQ(every.SnapshotsBetween(31, 89), 1);
    EXPECT_EQ(every.SnapshotsBetween(50, 40), 0);

    const Scenario listed = Parse(R"({"frames": 100, "snapshots": [5, 50]})");
    // A list replaces the rule of every thirtieth frame and does not add to it, so 30 is no
    // snapshot here. Between 0 and 49 only 5 counts, as 50 lies just past the end.
    EXPECT_TRUE(listed.IsSnapshot(5));
    EXPECT_FALSE(listed.IsSnapshot(30));
    EXPECT_EQ(listed.SnapshotsBetween(0, 49), 1);
}

struct ErrorRow {
    const char* name;
    const char* text;
    const char* message; // how the message starts; a hint may follow
};

// Columns count from 1 and name the character where parsing stopped: in the first row the closing
// brace is the twelfth. Paths start at $ for the whole document and grow by .field and [index],
// with indexes from 0.
const ErrorRow kErrors[] = {
    {"malformed JSON", R"({"frames": })",
     "s.json: malformed JSON: parse error at line 1, column 12"},
    {"not an object", "[1]", "s.json: $: expected an object, found an array"},
    {"frames left out", "{}", R"(s.json: $: missing field "frames")"},
    {"frames as a text", R"({"frames": "ten"})",
     "s.json: $.frames: expected an integer, found a text"},
    {"unknown field", R"({"frames": 1, "snapshot": []})",
     R"(s.json: $: unknown field "snapshot" (did you mean "snapshots"?))"},
    {"a comment", "{\"frames\": 1 // one frame\n}",
     "s.json: malformed JSON: parse error at line 1, column 14: JSON has no comments; remove the "
     "comment"},
    {"a block comment", "{/* a play */ \"frames\": 1}",
     "s.json: malformed JSON: parse error at line 1, column 2: JSON has no comments"},
    {"a trailing comma in an object", "{\"frames\": 1,\n }",
     "s.json: malformed JSON: parse error at line 2, column 2: remove the trailing comma before "
     "'}'"},
    {"a trailing comma in a list", R"({"frames": 9, "snapshots": [1, 2, ]})",
     "s.json: malformed JSON: parse error at line 1, column 35: remove the trailing comma before "
     "']'"},
    {"text metrics of another kind", R"({"frames": 1, "textMetrics": "Font"})",
     R"(s.json: $.textMetrics: expected "fixed" or "font", found "Font")"},
    {"text metrics as a flag", R"({"frames": 1, "textMetrics": true})",
     "s.json: $.textMetrics: expected a text, found a boolean"},
    {"short location", R"({"frames": 1, "players": [{"car": [{"frame": 0, "location": [1, 2]}]}]})",
     "s.json: $.players[0].car[0].location: expected an array of 3 numbers, found an array"},
    {"keyframes out of order", R"({"frames": 9, "camera": [{"frame": 5}, {"frame": 2}]})",
     "s.json: $.camera[1].frame: keyframes must come in increasing frame order"},
    {"unknown input", R"({"frames": 1, "inputs": [{"frame": 0, "mouse": 1}]})",
     R"(s.json: $.inputs[0]: unknown input kind "mouse")"},
    {"game key without a type", R"({"frames": 1, "inputs": [{"frame": 0, "gameKey": "Two"}]})",
     R"(s.json: $.inputs[0]: a gameKey input needs its event "type")"},
};

TEST(ScenarioParser, BadInputNamesTheFileThePathAndTheFault) {
    for (const ErrorRow& row : kErrors) {
        SCOPED_TRACE(row.name);
        // The matcher fails when nothing is thrown or the exception is of another type, not only
        // when the text differs. Comparing the start alone lets a row leave out a hint that
        // follows.
        EXPECT_THAT([&] { Parse(row.text); },
                    ThrowsMessage<ScenarioError>(StartsWith(row.message)));
    }
}

TEST(ScenarioParser, TheBuiltInReplayParses) {
    const Scenario scenario =
        ParseScenario(host::DefaultScenarioText(), host::kDefaultScenarioName);
    // Only the broad shape is checked, so the built-in replay can be edited without touching this
    // test as long as it keeps some frames and at least one player.
    EXPECT_GT(scenario.frames, 0);
    ASSERT_TRUE(scenario.players.has_value());
    EXPECT_FALSE(scenario.players->empty());
}

} // namespace
