// The game's number keys on the loaded plugin: which key focuses which player, the Fly key,
// and the exact camera calls and synthetic clicks each one makes.

#include "HostFixture.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// From the car and ball cameras a player key only moves the focus; from the free camera, or a name
// that matches neither exactly, it also sets the fly mode and sends clicks.
constexpr const char* kFreeCamera = "CameraState_ReplayFly_TA";
constexpr const char* kCarCamera = "CameraState_Car_TA";
constexpr const char* kBallCamera = "CameraState_BallCam_TA";

// A key event in a replay opens with these two calls, as the index of "One" is looked up anew for
// each event. Outside a replay the sequence stops after the first.
const Names kLookup{"GameWrapper::IsInReplay", "GameWrapper::GetFNameIndexByString"};
// Without a camera a key's calls end after this pair.
const Names kCamera{"GameWrapper::GetCamera", "ActorWrapper::IsNull"};

Names Join(std::initializer_list<Names> parts) {
    Names joined;
    for (const Names& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

Names Repeat(const std::string& name, std::size_t times) {
    return Names(times, name);
}

// Six SendInput calls are three right clicks, a press and a release each, so this list and
// kRightClicks must change together. Join copies kLookup and kCamera while the globals are
// initialised, so both must stay defined above.
const Names kRefocus =
    Join({kLookup,
          kCamera,
          {"CameraWrapper::GetCameraState", "CameraWrapper::SetFlyCamBallTargetMode",
           "CameraWrapper::SetFocusActor"},
          Repeat("SendInput", 6)});
const Names kFocusOnly =
    Join({kLookup, kCamera, {"CameraWrapper::GetCameraState", "CameraWrapper::SetFocusActor"}});
// There is no GetCameraState here: the Fly key acts the same whatever the camera's state.
const Names kFly =
    Join({kLookup, kCamera, {"CameraWrapper::SetFlyCamBallTargetMode"}, Repeat("SendInput", 2)});

const std::vector<DWORD> kRightClicks{MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP,
                                      MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP,
                                      MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP};
const std::vector<DWORD> kLeftClick{MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};

// A replay of three players whose roster is Bob, bob (team 0), Amy (team 1).
class FocusKeys : public HostFixture {
protected:
    // The cars join as bob, Amy, Bob, which is not the roster's order, so a test that expects Bob
    // on "One" shows that keys follow the roster. Bob joins last so that a later test can remove
    // him with pop_back.
    void SetUp() override {
        HostFixture::SetUp();
        world.AddTeam({0.1f, 0.3f, 1.0f, 1.0f});
        world.AddTeam({1.0f, 0.5f, 0.1f, 1.0f});
        world.AddCar("bob", "b", 0, {}, std::nullopt);
        world.AddCar("Amy", "a", 1, {}, std::nullopt);
        world.AddCar("Bob", "B", 0, {}, std::nullopt);
    }

    // A camera that follows nobody, and nothing recorded yet.
    void resetCamera(const std::string& state) {
        // This writes through world.camera, so a test that has removed the camera must call
        // startTrace itself instead.
        world.camera->state = state;
        world.camera->focusActor.clear();
        world.camera->flyBallTarget = false;
        world.inputLog.clear();
        startTrace();
    }

    // Sends a raw name index, for keys that have no entry in the name table.
    void fire(std::int32_t keyIndex, std::uint8_t eventType) {
        world.FireKeyEvent(keyIndex, eventType);
    }

    // Arguments and results are dropped, so comparing two lists checks which calls were made, how
    // often and in what order.
    Names calls() const {
        Names names;
        for (const auto& entry : trace) {
            names.emplace_back(host::CallName(entry.call));
        }
        return names;
    }

    // The button flags of the clicks sent, after checking that each call sent one plain mouse
    // record.
    std::vector<DWORD> clicks() const {
        for (const auto& entry : trace) {
            if (entry.call == host::Call::SendInput) {
                // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used
                // in a function that returns one.
                EXPECT_EQ(entry.result, TracedInt(1)) << "one record per call";
            }
        }
        std::vector<DWORD> flags;
        // With no movement and no extra data, a record is a bare button change at the pointer's
        // current place.
        for (const INPUT& input : world.inputLog) {
            EXPECT_EQ(input.type, INPUT_MOUSE);
            EXPECT_EQ(input.mi.dx, 0);
            EXPECT_EQ(input.mi.dy, 0);
            EXPECT_EQ(input.mi.mouseData, 0u);
            EXPECT_EQ(input.mi.time, 0u);
            EXPECT_EQ(input.mi.dwExtraInfo, 0u);
            flags.push_back(input.mi.dwFlags);
        }
        return flags;
    }
};

// The calls and clicks point at lists of namespace scope, which outlive the tests; a temporary
// would leave them dangling.
struct KeyCase {
    const char* name;
    const char* key;
    std::uint8_t eventType;
    const char* cameraState;
    const Names* calls;
    const char* focus; // the camera's focus actor afterwards
    bool flyMode;
    const std::vector<DWORD>* clicks;
};

const std::vector<DWORD> kNoClicks;
// A key without effect still costs the lookup, so doing nothing means exactly these two calls and
// no camera call.
const Names kNoAction = kLookup;

// Three players take "One" to "Three", which makes "Four" the Fly key. Event type 0 is a press, 1
// a release and 2 a repeat: player keys act on 0 alone, while the Fly key acts on 0, 1 and even
// 255.
const KeyCase kKeyCases[] = {
    {"PlayerKeyFromTheFreeCamera", "One", 0, kFreeCamera, &kRefocus, "Player_B", true,
     &kRightClicks},
    {"PlayerKeyFromTheCarCamera", "Two", 0, kCarCamera, &kFocusOnly, "Player_b", false, &kNoClicks},
    {"PlayerKeyFromTheBallCamera", "Three", 0, kBallCamera, &kFocusOnly, "Player_a", false,
     &kNoClicks},
    {"StateNamesMatchExactly", "Three", 0, "CameraState_Car_TA_", &kRefocus, "Player_a", true,
     &kRightClicks},
    {"PlayerKeyReleased", "One", 1, kCarCamera, &kNoAction, "", false, &kNoClicks},
    {"PlayerKeyRepeated", "Two", 2, kFreeCamera, &kNoAction, "", false, &kNoClicks},
    {"FlyKeyPressed", "Four", 0, kCarCamera, &kFly, "", true, &kLeftClick},
    {"FlyKeyReleased", "Four", 1, kFreeCamera, &kFly, "", true, &kLeftClick},
    {"FlyKeyWithAnOddEventType", "Four", 255, kCarCamera, &kFly, "", true, &kLeftClick},
    {"KeyPastTheFlyKey", "Five", 0, kFreeCamera, &kNoAction, "", false, &kNoClicks},
    {"KeyBeforeOne", "Zero", 0, kFreeCamera, &kNoAction, "", false, &kNoClicks},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in KeyCase's namespace. It
// makes a failure show the row's name instead of its raw bytes.
void PrintTo(const KeyCase& row, std::ostream* out) {
    *out << row.name;
}

class KeyPress : public FocusKeys, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyPress, MakesTheCameraCallsAndClicksOfItsClass) {
    const KeyCase& row = GetParam();
    // The tick lets the plugin read the roster; the reset comes after it so that the tick's own
    // calls stay out of the compared trace.
    tick();
    resetCamera(row.cameraState);
    gameKey(row.key, row.eventType);

    EXPECT_EQ(calls(), *row.calls);
    EXPECT_EQ(clicks(), *row.clicks);
    EXPECT_EQ(world.camera->focusActor, row.focus);
    EXPECT_EQ(world.camera->flyBallTarget, row.flyMode);
}

// GoogleTest wants unique names of letters and digits here, which is why the rows' names have no
// spaces.
std::string KeyRowName(const ::testing::TestParamInfo<KeyCase>& row) {
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyPress, ::testing::ValuesIn(kKeyCases), KeyRowName);

// No roster has been read yet, so there are zero players and the slot after the last one is the
// first key. "Two" then lies past the Fly key.
TEST_F(FocusKeys, BeforeAnyTickOneIsTheFlyKey) {
    resetCamera(kFreeCamera);
    gameKey("One", 0);
    EXPECT_EQ(calls(), kFly);
    EXPECT_EQ(clicks(), kLeftClick);

    resetCamera(kCarCamera);
    gameKey("Two", 0);
    EXPECT_EQ(calls(), kNoAction);
}

TEST_F(FocusKeys, TheFlyKeyActsOnPressAndOnRelease) {
    tick();
    resetCamera(kCarCamera);
    pressKey("Four");
    // pressKey sends a press and a release, and each makes the full Fly sequence.
    EXPECT_EQ(calls(), Join({kFly, kFly}));
    std::vector<DWORD> twice = kLeftClick;
    twice.insert(twice.end(), kLeftClick.begin(), kLeftClick.end());
    EXPECT_EQ(clicks(), twice);
}

TEST_F(FocusKeys, OutsideAReplayNoKeyActs) {
    tick();
    world.inReplay = false;
    for (const char* key : {"One", "Three", "Four"}) {
        SCOPED_TRACE(key);
        resetCamera(kFreeCamera);
        pressKey(key);
        // Two events, one call each: the replay check comes before the name lookup and ends the
        // handling.
        EXPECT_EQ(calls(), Repeat("GameWrapper::IsInReplay", 2));
        EXPECT_TRUE(world.inputLog.empty());
        EXPECT_FALSE(world.camera->flyBallTarget);
    }
}

TEST_F(FocusKeys, WithoutACameraTheKeyEndsQuietly) {
    tick();
    world.camera.reset();
    for (const char* key : {"One", "Four"}) {
        SCOPED_TRACE(key);
        // Only the trace is restarted, since resetCamera needs a camera to write to.
        startTrace();
        gameKey(key, 0);
        EXPECT_EQ(calls(), Join({kLookup, kCamera}));
        EXPECT_TRUE(world.inputLog.empty());
    }
}

TEST_F(FocusKeys, ParameterBlocksAreReadSafely) {
    tick();

    resetCamera(kCarCamera);
    world.FireCallerEvent(host::kKeyPressEvent, nullptr);
    EXPECT_EQ(calls(), kNoAction) << "no block, no key";

    // The game's block at an odd address: the fields are still read at offsets 4 and 12.
    alignas(8) unsigned char buffer[1 + sizeof(host::KeyEventParams)] = {};
    host::KeyEventParams params;
    params.keyName = world.NameIndex("Two");
    params.eventType = 0;
    // Copied as bytes, because storing through a KeyEventParams pointer at this address would be a
    // misaligned access. The buffer's alignment of 8 guarantees that one byte further is odd.
    std::memcpy(buffer + 1, &params, sizeof params);
    resetCamera(kCarCamera);
    world.FireCallerEvent(host::kKeyPressEvent, buffer + 1);
    EXPECT_EQ(world.camera->focusActor, "Player_b");
}

// Where the game's name table puts "One" must not matter, even at the ends of the index range.
TEST_F(FocusKeys, NumberKeysFollowOneWhereverItIs) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    enum Outcome { Slot0, Slot2, Fly, Nothing };
    struct Press {
        std::int32_t index;
        Outcome outcome;
    };
    struct Row {
        const char* name;
        std::int32_t one;
        std::vector<Press> presses;
    };
    // A key's slot is its index minus that of "One", and the difference must not wrap. With "One"
    // at kMax, kMin + 2 would wrap to slot 3, the Fly key; with "One" at kMin, kMax is far above
    // and not slot -1. In the negative row, -3 is slot 2 (Amy), -2 is slot 3 (Fly) and -6 lies
    // before the first key.
    const Row rows[] = {
        {"at the top", kMax, {{kMax, Slot0}, {kMax - 1, Nothing}, {kMin + 2, Nothing}}},
        {"at the bottom",
         kMin,
         {{kMin, Slot0}, {kMin + 2, Slot2}, {kMin + 3, Fly}, {kMax, Nothing}}},
        {"negative", -5, {{-5, Slot0}, {-3, Slot2}, {-2, Fly}, {-6, Nothing}, {0, Nothing}}},
    };
    tick();
    for (const Row& row : rows) {
        // No tick follows, because the index is looked up on the key event itself.
        world.names["One"] = row.one;
        for (const Press& press : row.presses) {
            SCOPED_TRACE(std::string(row.name) + ", key " + std::to_string(press.index));
            // The car camera keeps player keys free of clicks, so a click can only come from the
            // Fly key.
            resetCamera(kCarCamera);
            fire(press.index, 0);
            const char* focus = press.outcome == Slot0   ? "Player_B"
                                : press.outcome == Slot2 ? "Player_a"
                                                         : "";
            EXPECT_EQ(world.camera->focusActor, focus);
            EXPECT_EQ(world.camera->flyBallTarget, press.outcome == Fly);
            EXPECT_EQ(clicks(), press.outcome == Fly ? kLeftClick : kNoClicks);
        }
    }
}

TEST_F(FocusKeys, ANameTableWithoutOneStartsTheKeysAtTheUnknownIndex) {
    tick();
    world.names.erase("One");
    // The lookup of a missing name yields this index, so index 0 becomes the first player's key.
    // "Two" keeps its own entry, which is no longer next to the start.
    world.unknownNameIndex = 0;
    resetCamera(kCarCamera);
    fire(0, 0);
    EXPECT_EQ(world.camera->focusActor, "Player_B");
    resetCamera(kCarCamera);
    gameKey("Two", 0);
    EXPECT_EQ(calls(), kNoAction);
}

TEST_F(FocusKeys, TheFlyKeyFollowsTheCurrentRoster) {
    tick();
    resetCamera(kCarCamera);
    gameKey("Four", 0);
    EXPECT_TRUE(world.camera->flyBallTarget);

    // Bob leaves: Amy becomes the second player and "Three" the Fly key.
    world.replay->cars->items.pop_back();
    // The plugin sees the change of roster on this tick. Two players are left, bob and Amy, so the
    // Fly key moves from slot 3 to slot 2 and "Four" falls past it.
    tick();
    resetCamera(kCarCamera);
    gameKey("Two", 0);
    EXPECT_EQ(world.camera->focusActor, "Player_a");
    resetCamera(kCarCamera);
    gameKey("Three", 0);
    EXPECT_TRUE(world.camera->flyBallTarget);
    resetCamera(kCarCamera);
    gameKey("Four", 0);
    EXPECT_EQ(calls(), kNoAction);

    // A team-5 player takes no number.
    world.AddCar("Cal", "c", 5, {}, std::nullopt);
    tick();
    resetCamera(kCarCamera);
    gameKey("Three", 0);
    // Had Cal been counted, "Three" would be his key and the fly mode would stay off.
    EXPECT_TRUE(world.camera->flyBallTarget);
}

// Three players and seven more make ten, but only the first eight get a key. "Eight" is slot 7,
// Zed7; "Nine" would be Zed8's and is the Fly key instead, so Zed8 and Zed9 have none.
TEST_F(FocusKeys, WithTenPlayersNineIsTheFlyKey) {
    for (char id = '3'; id <= '9'; ++id) {
        world.AddCar(std::string("Zed") + id, std::string(1, id), 1, {}, std::nullopt);
    }
    tick();
    resetCamera(kCarCamera);
    gameKey("Eight", 0);
    EXPECT_EQ(world.camera->focusActor, "Player_7") << "Bob, bob, Amy, Zed3 .. Zed9";
    resetCamera(kCarCamera);
    gameKey("Nine", 0);
    EXPECT_EQ(calls(), kFly);
}

} // namespace
