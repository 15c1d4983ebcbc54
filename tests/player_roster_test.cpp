// The roster a replay tick builds: its order, the focus slots and the player hints. These run
// the controller's own code (the static core) on a test-owned plugin object, so that the hints'
// keys, labels, colours and groups can be read directly.

#include "controllers/CameraFocusController.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"
#include "plugin/Tactora.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr LinearColor kBlue{0.1f, 0.3f, 1.0f, 1.0f};
constexpr LinearColor kOrange{1.0f, 0.5f, 0.1f, 1.0f};
// The colour given to the player the camera follows, in place of the team's own.
constexpr LinearColor kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr LinearColor kFlyColor{0.15f, 0.15f, 0.15f, 1.0f};

// In the checks below, a player's slot holds "Player_" followed by this id, and the camera's
// focusActor is matched against the same text.
struct Player {
    std::string name;
    std::string id;
    std::uint8_t team;
};

// A hint as the bar shows it: key, label, team group.
struct Shown {
    std::string key;
    std::string label;
    std::int32_t group;
    friend bool operator==(const Shown&, const Shown&) = default;
    // Labels are cut to 16 bytes here because some rows use names of 5000, which would swamp a
    // failure message. The comparison itself still uses the full label.
    friend std::ostream& operator<<(std::ostream& out, const Shown& hint) {
        return out << '{' << hint.key << ", " << hint.label.substr(0, 16) << ", " << hint.group
                   << '}';
    }
};

// Runs the controller directly against a test world. The tests add players, call OnReplayTick()
// and then read the slots and hints it leaves in shared static state.
class RosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The slots and hints are static and outlive each test, so they are emptied before and
        // after; otherwise one test's players could show up in the next.
        tactora::focusSlots.fill({});
        tactora::playerHints.clear();
        plugin.gameHandle = std::make_shared<GameWrapper>(&context);
        // The order gives the team numbers: blue is team 0 and orange is team 1.
        world.AddTeam(kBlue);
        world.AddTeam(kOrange);
    }
    void TearDown() override {
        tactora::focusSlots.fill({});
        tactora::playerHints.clear();
    }

    void addPlayers(const std::vector<Player>& players) {
        for (const Player& player : players) {
            world.AddCar(player.name, player.id, player.team, {}, std::nullopt);
        }
    }

    // Leaves out colour and flag, which are checked separately, so the rosters can be written as
    // short rows.
    static std::vector<Shown> shown() {
        std::vector<Shown> result;
        for (const auto& hint : tactora::playerHints) {
            result.push_back({hint.key, hint.label, hint.group});
        }
        return result;
    }

    // The filled slots, which are always the first ones.
    static std::vector<std::string> slots() {
        std::vector<std::string> result;
        for (const auto& slot : tactora::focusSlots) {
            if (!slot.empty()) {
                result.push_back(slot);
            }
        }
        // Proves that the filled slots have no gap. With "x", "", "y" two names are collected, and
        // the check from index 2 on then meets "y" and fails.
        for (std::size_t i = result.size(); i < tactora::focusSlots.size(); ++i) {
            EXPECT_EQ(tactora::focusSlots[i], "") << "slot " << i << " after a filled one";
        }
        return result;
    }

    // Members are destroyed in reverse order, so the world, which the scope and the context point
    // to, has to stay first. Likewise the plugin must be declared before the controller that holds
    // its address.
    host::World world;
    host::ActiveWorldScope active{world};
    host::PluginContext context{&world, 1};
    tactora::Tactora plugin;
    tactora::CameraFocusController focus{&plugin};
};

struct RosterCase {
    const char* name;
    std::vector<Player> cars; // in the replay's car order
    std::vector<Shown> hints; // the Fly hint last
    std::vector<std::string> slots;
};

// Gives P9 down to P0, so that the limit of eight must be applied after sorting. Sorted first, P0
// to P7 remain; cutting the car order first would keep P2 to P9.
std::vector<Player> TenPlayersInReverse() {
    std::vector<Player> players;
    for (char digit = '9'; digit >= '0'; --digit) {
        players.push_back({std::string("P") + digit, std::string(1, digit), 0});
    }
    return players;
}

// Must stay above the table that uses it: within one source file, such objects are initialised in
// the order they are defined.
const std::string kLong(5000, 'a');

// The rows fix the order: team 0 before team 1, then names by unsigned byte value, so "Bob" comes
// before "bob" and "\xC3" after "z". Equal names keep their car order. Keys count on across the
// teams and Fly takes the next one: in the first row Amy is first by name but gets key 3, being on
// team 1, and Fly gets 4.
const RosterCase kRosterCases[] = {
    {"CapitalsFirstThenTeamOne",
     {{"bob", "b", 0}, {"Amy", "a", 1}, {"Bob", "B", 0}},
     {{"1", "Bob", 0}, {"2", "bob", 0}, {"3", "Amy", 1}, {"4", "Fly", 3}},
     {"Player_B", "Player_b", "Player_a"}},
    {"EqualNamesKeepCarOrder",
     {{"Sam", "first", 1}, {"Sam", "second", 0}, {"Sam", "third", 1}, {"Sam", "fourth", 0}},
     {{"1", "Sam", 0}, {"2", "Sam", 0}, {"3", "Sam", 1}, {"4", "Sam", 1}, {"5", "Fly", 3}},
     {"Player_second", "Player_fourth", "Player_first", "Player_third"}},
    {"OtherTeamsGetNoHintAndLeaveNoGap",
     {{"Amy", "a", 0}, {"Zed", "z", 5}, {"Bob", "b", 1}, {"Cat", "c", 255}, {"Dan", "d", 2}},
     {{"1", "Amy", 0}, {"2", "Bob", 1}, {"3", "Fly", 3}},
     {"Player_a", "Player_b"}},
    {"EmptyRosterLeavesTheFlyHintAlone", {}, {{"1", "Fly", 3}}, {}},
    {"PrefixFirstAndHighBytesLast",
     {{"Anna", "1", 0}, {"zed", "2", 0}, {"\xC3\xA9mile", "3", 0}, {"Ann", "4", 0}, {"", "5", 0}},
     {{"1", "", 0},
      {"2", "Ann", 0},
      {"3", "Anna", 0},
      {"4", "zed", 0},
      {"5", "\xC3\xA9mile", 0},
      {"6", "Fly", 3}},
     {"Player_5", "Player_4", "Player_1", "Player_2", "Player_3"}},
    {"LongAndMalformedNames",
     {{kLong + "b", "long+b", 1}, {"\xFF\xFE", "ff", 1}, {kLong, "long", 1}, {"\x80", "80", 1}},
     {{"1", kLong, 1},
      {"2", kLong + "b", 1},
      {"3", "\x80", 1},
      {"4", "\xFF\xFE", 1},
      {"5", "Fly", 3}},
     {"Player_long", "Player_long+b", "Player_80", "Player_ff"}},
    {"EmptyUniqueIdStillFillsASlot",
     {{"Amy", "", 0}},
     {{"1", "Amy", 0}, {"2", "Fly", 3}},
     {"Player_"}},
    {"NoMoreThanEightPlayers",
     TenPlayersInReverse(),
     {{"1", "P0", 0},
      {"2", "P1", 0},
      {"3", "P2", 0},
      {"4", "P3", 0},
      {"5", "P4", 0},
      {"6", "P5", 0},
      {"7", "P6", 0},
      {"8", "P7", 0},
      {"9", "Fly", 3}},
     {"Player_0", "Player_1", "Player_2", "Player_3", "Player_4", "Player_5", "Player_6",
      "Player_7"}},
};

// Prints the row's name alone, since GoogleTest would otherwise describe the whole struct.
void PrintTo(const RosterCase& row, std::ostream* out) {
    *out << row.name;
}

class RosterOrder : public RosterTest, public ::testing::WithParamInterface<RosterCase> {};

TEST_P(RosterOrder, TickFillsSlotsAndHintsInRosterOrder) {
    addPlayers(GetParam().cars);
    // One tick fills both the hints and the slots, and the two must agree: the player with key 1
    // is in the first slot.
    focus.OnReplayTick();

    EXPECT_EQ(shown(), GetParam().hints);
    EXPECT_EQ(slots(), GetParam().slots);
    for (const auto& hint : tactora::playerHints) {
        // The Fly hint has group 3, so its flag must be false like those of team 1.
        EXPECT_EQ(hint.flag, hint.group == 0) << hint.label;
    }
}

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
std::string RowName(const ::testing::TestParamInfo<RosterCase>& row) {
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rosters, RosterOrder, ::testing::ValuesIn(kRosterCases), RowName);

TEST_F(RosterTest, HintsCarryTheTeamColourAndTheFollowedPlayerIsBlack) {
    addPlayers({{"Amy", "a", 0}, {"Bob", "b", 1}, {"Cal", "c", 1}});

    struct Row {
        const char* name;
        const char* focusActor;
        LinearColor amy, bob, cal;
    };
    // The match must be exact. "Player_bb" and "Player_" guard against comparing prefixes, and
    // "player_b" against ignoring case.
    const Row rows[] = {
        {"follows Bob", "Player_b", kBlue, kBlack, kOrange},
        {"a longer name", "Player_bb", kBlue, kOrange, kOrange},
        {"a shorter name", "Player_", kBlue, kOrange, kOrange},
        {"other letter case", "player_b", kBlue, kOrange, kOrange},
        {"follows nobody", "", kBlue, kOrange, kOrange},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one world, so each tick must also undo the previous row's black: Bob is
        // black in the first row and orange again in the second.
        world.camera->focusActor = row.focusActor;
        focus.OnReplayTick();
        ASSERT_EQ(tactora::playerHints.size(), 4u);
        EXPECT_EQ(tactora::playerHints[0].color, row.amy);
        EXPECT_EQ(tactora::playerHints[1].color, row.bob);
        EXPECT_EQ(tactora::playerHints[2].color, row.cal);

        const tactora::KeyHint& fly = tactora::playerHints[3];
        EXPECT_EQ(fly.color, kFlyColor);
        EXPECT_FALSE(fly.flag);
        EXPECT_EQ(fly.group, 3);
    }

    // Without a camera there is no focusActor to read. The tick must still build all four hints,
    // in team colours.
    world.camera.reset();
    focus.OnReplayTick();
    ASSERT_EQ(tactora::playerHints.size(), 4u);
    EXPECT_EQ(tactora::playerHints[1].color, kOrange) << "no camera, nobody followed";
}

TEST_F(RosterTest, PlayersOfATeamTheReplayDoesNotListAreGrey) {
    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(host::World&);
        LinearColor amy, bob;
    };
    // Each player's team is looked up on its own, so one bad entry greys its own player and leaves
    // the other's colour alone.
    const Row rows[] = {
        {"no team array", [](host::World& w) { w.replay->teams.reset(); }, tactora::kNoTeamColor,
         tactora::kNoTeamColor},
        {"one team only", [](host::World& w) { w.replay->teams->items.pop_back(); }, kBlue,
         tactora::kNoTeamColor},
        {"a null team", [](host::World& w) { w.replay->teams->items[0].reset(); },
         tactora::kNoTeamColor, kOrange},
        // The host answers an entry that is no team with a transparent colour; shown as it is,
        // that would be the followed player's black.
        {"a car where a team belongs",
         [](host::World& w) { w.replay->teams->items[1] = std::make_unique<host::Car>(); }, kBlue,
         tactora::kNoTeamColor},
        {"the zero colour",
         [](host::World& w) {
             // The array holds pointers to a base type. The cast is valid because the loop below
             // has just put a team at index 0.
             static_cast<host::Team&>(*w.replay->teams->items[0]).fontColor = {0, 0, 0, 0};
         },
         tactora::kNoTeamColor, kOrange},
    };
    addPlayers({{"Amy", "a", 0}, {"Bob", "b", 1}});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the array with an empty one before adding both teams again. Without this, one
        // row's damage would carry over, and after "no team array" there would be nothing to add
        // to.
        world.replay->teams.emplace();
        world.AddTeam(kBlue);
        world.AddTeam(kOrange);
        row.change(world);
        focus.OnReplayTick();
        ASSERT_EQ(tactora::playerHints.size(), 3u);
        EXPECT_EQ(tactora::playerHints[0].color, row.amy);
        EXPECT_EQ(tactora::playerHints[1].color, row.bob);
    }
}

// The hint builder fetches the replay again; should it be gone by then, every player is grey.
TEST_F(RosterTest, HintsBuiltAfterTheReplayHasGoneAreGrey) {
    addPlayers({{"Amy", "a", 0}, {"Bob", "b", 1}});
    tactora::Roster roster;
    for (const auto& car : world.replay->cars->items) {
        roster.push_back(CarWrapper(car.get()).GetPRI());
    }
    // The replay is moved, not destroyed, because the wrappers in the roster refer to objects it
    // owns. The world no longer has it, but those objects live until the test ends.
    const auto kept = std::move(world.replay);
    // Called directly because a tick without a replay stops before it builds hints and would leave
    // the old ones in place.
    const std::vector<tactora::KeyHint> hints = focus.BuildPlayerHints(roster);
    ASSERT_EQ(hints.size(), 3u);
    EXPECT_EQ(hints[0].color, tactora::kNoTeamColor);
    EXPECT_EQ(hints[1].color, tactora::kNoTeamColor);
}

TEST_F(RosterTest, NullCarsAndPlayersWithoutInfoAreSkipped) {
    // The car array ends up with a null entry, Amy, Bob without player info, an object that is not
    // a car, and Cal. Amy and Cal are left, and their keys run on without gaps.
    world.replay->cars->items.push_back(nullptr);
    world.AddCar("Amy", "a", 1, {}, std::nullopt);
    world.AddCar("Bob", "b", 0, {}, std::nullopt).pri.reset();
    world.replay->cars->items.push_back(std::make_unique<host::Team>());
    world.AddCar("Cal", "c", 0, {}, std::nullopt);

    focus.OnReplayTick();
    EXPECT_EQ(shown(), (std::vector<Shown>{{"1", "Cal", 0}, {"2", "Amy", 1}, {"3", "Fly", 3}}));
    EXPECT_EQ(slots(), (std::vector<std::string>{"Player_c", "Player_a"}));
}

using HintSummary = std::vector<std::tuple<std::string, std::string, bool, LinearColor, int>>;

// Copies the hints by value, so a later tick cannot change what was saved. Colour is included
// because it is what gives away a rebuild in the test below.
HintSummary Summary() {
    HintSummary summary;
    for (const auto& hint : tactora::playerHints) {
        summary.emplace_back(hint.key, hint.label, hint.flag, hint.color, hint.group);
    }
    return summary;
}

TEST_F(RosterTest, WithoutAReplayOrItsCarsTheTickKeepsSlotsAndHints) {
    struct Row {
        const char* name;
        void (*change)(host::World&);
    };
    const Row rows[] = {
        {"not in a replay", [](host::World& w) { w.inReplay = false; }},
        {"no replay", [](host::World& w) { w.replay.reset(); }},
        {"no car array", [](host::World& w) { w.replay->cars.reset(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Puts back what the previous row took away, so that each row begins with a complete
        // replay and one normal tick.
        world.inReplay = true;
        world.replay = std::make_unique<host::Replay>();
        world.AddTeam(kBlue);
        addPlayers({{"Amy", "a", 0}, {"Bob", "b", 1}});
        world.camera->focusActor = "Player_a";
        focus.OnReplayTick();
        const HintSummary before = Summary();
        const auto slotsBefore = tactora::focusSlots;
        ASSERT_EQ(before.size(), 3u);

        row.change(world);
        // The followed player changes from Amy to Bob along with the row's change. If the hints
        // were rebuilt, the black would move to Bob, so an equal summary shows that the tick left
        // them alone.
        world.camera->focusActor = "Player_b";
        focus.OnReplayTick();
        EXPECT_EQ(Summary(), before);
        EXPECT_EQ(tactora::focusSlots, slotsBefore);
    }
}

TEST_F(RosterTest, ASmallerRosterEmptiesTheSlotsPastIt) {
    addPlayers({{"Amy", "a", 0}, {"Bob", "b", 0}, {"Cal", "c", 1}});
    focus.OnReplayTick();
    ASSERT_EQ(focus.CountFocusSlots(), 3);

    // Removes Amy, so Bob and Cal each move up one slot. The third slot must then be emptied,
    // which slots() checks, and Fly's key drops from 4 to 3.
    world.replay->cars->items.erase(world.replay->cars->items.begin());
    focus.OnReplayTick();
    EXPECT_EQ(slots(), (std::vector<std::string>{"Player_b", "Player_c"}));
    EXPECT_EQ(shown().back(), (Shown{"3", "Fly", 3}));

    // The next replay starts from its own players only.
    world.replay = std::make_unique<host::Replay>();
    // This replay has no teams added, which does not matter here because shown() leaves colours
    // out.
    addPlayers({{"Zed", "z", 1}});
    focus.OnReplayTick();
    EXPECT_EQ(slots(), (std::vector<std::string>{"Player_z"}));
    EXPECT_EQ(shown(), (std::vector<Shown>{{"1", "Zed", 1}, {"2", "Fly", 3}}));
}

TEST_F(RosterTest, SortByNameAsksForBothNamesAtEveryComparison) {
    // The names are in reverse order, so sorting has to move them. One player is on team 7 and
    // still appears in the result: SortByName does not look at teams.
    addPlayers({{"d", "4", 0}, {"c", "3", 1}, {"b", "2", 0}, {"a", "1", 7}});
    tactora::Roster roster;
    for (const auto& car : world.replay->cars->items) {
        roster.emplace_back(static_cast<host::Car&>(*car).pri.get());
    }

    std::vector<std::string> names;
    world.calls.ResetCounts();
    // Held in an optional so that it can be ended right after the sort, before the recorded calls
    // are read.
    std::optional<host::CallLog::Asking> asking(std::in_place, world.calls);
    world.calls.ClearRecorded();
    const tactora::Roster sorted = focus.SortByName(roster);
    asking.reset();
    for (const host::TraceEntry& entry : world.calls.Recorded()) {
        if (entry.call == host::Call::UnrealStringWrapper_ToString) {
            names.push_back(std::get<std::string>(entry.result.value()));
        }
    }

    std::vector<std::string> order;
    for (const auto& pri : sorted) {
        // Reads the name straight from the host object. Asking through the wrapper would add to
        // the call count checked at the end.
        order.push_back(static_cast<host::Pri*>(pri.memory_address())->name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
    // Three passes of 3, 2 and 1 comparisons, each reading two names afresh.
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(std::as_const(world.calls).Count(host::Call::PriWrapper_GetPlayerName), 12u);
}

} // namespace
