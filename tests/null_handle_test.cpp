// Null handles: the stand-in SDK's strict record of calls made through them, the plugin never
// making one whatever null handle the host hands it, tactora-host's --strict, and the two host
// contract hazards a plugin cannot test for (a short key event block, call-backs kept past
// deleteMe), which the sanitizers must catch rather than let pass.

#include "HostFixture.h"
#include "host/app/ExitStatus.h"
#include "host/app/HostApp.h"
#include "host/outputs/Trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TACTORA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TACTORA_TEST_ASAN)
#define TACTORA_TEST_ASAN 1
#endif

namespace {

using host::Call;
using host::NullHandleCall;

// A world that keeps what it is told about null-handle calls instead of failing the test.
class StrictSdk : public ::testing::Test {
protected:
    void SetUp() override {
        host::SetActiveWorld(&world);
        world.frame = 7;
        world.nullHandles.onCall = [this](const NullHandleCall& fault) { faults.push_back(fault); };
    }
    void TearDown() override { host::SetActiveWorld(nullptr); }

    host::World world;
    std::vector<NullHandleCall> faults;
    host::CallLog::Asking asking{world.calls};
    const std::vector<host::TraceEntry>& trace = world.calls.Recorded();
};

struct NullCallRow {
    const char* name;
    Call call;
    std::function<void()> make;
};

TEST_F(StrictSdk, EveryCallThroughANullHandleIsCountedTracedAndReported) {
    host::Canvas canvas;
    const NullCallRow rows[] = {
        {"car location", Call::ActorWrapper_GetLocation, [] { CarWrapper().GetLocation(); }},
        {"car PRI", Call::VehicleWrapper_GetPRI, [] { CarWrapper().GetPRI(); }},
        {"boost component", Call::VehicleWrapper_GetBoostComponent,
         [] { CarWrapper().GetBoostComponent(); }},
        {"boost amount", Call::BoostWrapper_GetCurrentBoostAmount,
         [] { BoostWrapper().GetCurrentBoostAmount(); }},
        {"PRI name", Call::PriWrapper_GetPlayerName, [] { PriWrapper().GetPlayerName(); }},
        {"PRI team", Call::PriWrapper_GetTeamNum, [] { PriWrapper().GetTeamNum(); }},
        {"name text", Call::UnrealStringWrapper_ToString, [] { UnrealStringWrapper().ToString(); }},
        {"id text", Call::UniqueIDWrapper_GetIdString, [] { UniqueIDWrapper().GetIdString(); }},
        {"team colour", Call::TeamWrapper_GetFontColor, [] { TeamWrapper().GetFontColor(); }},
        {"camera focus", Call::CameraWrapper_SetFocusActor,
         [] { CameraWrapper().SetFocusActor("Player_x"); }},
        {"camera place", Call::CameraWrapper_SetLocation, [] { CameraWrapper().SetLocation({}); }},
        {"replay cars", Call::GameEventWrapper_GetCars, [] { ReplayServerWrapper().GetCars(); }},
        {"replay teams", Call::TeamGameEventWrapper_GetTeams,
         [] { ReplayServerWrapper().GetTeams(); }},
        {"array count", Call::ArrayWrapper_Count, [] { ArrayWrapper<CarWrapper>().Count(); }},
        {"array element", Call::ArrayWrapper_Get, [] { ArrayWrapper<TeamWrapper>().Get(0); }},
        {"canvas text", Call::CanvasWrapper_DrawString,
         [] { CanvasWrapper().DrawString("1", 1.0f, 1.0f); }},
        {"game", Call::GameWrapper_IsInReplay, [] { GameWrapper().IsInReplay(); }},
        {"console", Call::CVarManagerWrapper_setBind,
         [] { CVarManagerWrapper().setBind("B", "x"); }},
    };
    for (const NullCallRow& row : rows) {
        SCOPED_TRACE(row.name);
        faults.clear();
        world.calls.ClearRecorded();
        world.nullHandles.counts.fill(0);
        row.make();
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0].call, row.call);
        EXPECT_EQ(faults[0].frame, 7);
        EXPECT_EQ(world.nullHandles.Count(row.call), 1u);
        EXPECT_EQ(world.nullHandles.Total(), 1u);
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_TRUE(trace[0].nullHandle);
        EXPECT_TRUE(host::outputs::TraceLine(trace[0]).ends_with(",\"nullHandle\":true}\n"));
    }
}

TEST_F(StrictSdk, TestingCopyingAndCallsThroughLiveHandlesAreNoFault) {
    host::Car& car = world.AddCar("Amy", "a", 0, {1, 2, 3}, 0.5f);
    host::Team team;
    {
        const CarWrapper none;
        const CarWrapper copy = none;
        EXPECT_TRUE(copy.IsNull());
        EXPECT_TRUE(ArrayWrapper<CarWrapper>().IsNull());
        EXPECT_TRUE(BoostWrapper().IsNull());
        EXPECT_TRUE(UnrealStringWrapper().IsNull());
        EXPECT_TRUE(UniqueIDWrapper().IsNull());
    }
    // Live handles, also one on an object of another kind: the host answers it neutrally, and
    // the plugin cannot tell, so it is not a null-handle call.
    const CarWrapper live(&car);
    EXPECT_EQ(live.GetPRI().GetPlayerName().ToString(), "Amy");
    EXPECT_EQ(CarWrapper(&team).GetPRI().IsNull(), true);
    EXPECT_EQ(TeamWrapper(&car).GetFontColor(), (LinearColor{0, 0, 0, 0}));
    EXPECT_TRUE(faults.empty());
    EXPECT_EQ(world.nullHandles.Total(), 0u);
    for (const host::TraceEntry& entry : trace) {
        EXPECT_FALSE(entry.nullHandle) << host::CallName(entry.call);
    }
}

TEST_F(StrictSdk, CountsAreSummedPerCall) {
    CarWrapper().GetLocation();
    CarWrapper().GetLocation();
    ArrayWrapper<CarWrapper>().Count();
    EXPECT_EQ(world.nullHandles.Total(), 3u);
    EXPECT_EQ(world.nullHandles.Summary(), "ActorWrapper::GetLocation 2, ArrayWrapper::Count 1");
    EXPECT_EQ(host::Describe({Call::ArrayWrapper_Count, -1}),
              "ArrayWrapper::Count called through a null handle before the first frame");
}

#if !defined(_WIN32)
TEST(StrictSdkDeathTest, WithNoHandlerTheProgramStopsNamingTheCallAndFrame) {
    EXPECT_DEATH(
        {
            host::SetNullHandleHandler({});
            host::World world;
            world.frame = 3;
            host::SetActiveWorld(&world);
            TeamWrapper().GetFontColor();
        },
        "pluginsdk: TeamWrapper::GetFontColor called through a null handle in frame 3");
    // Plain unit tests run the SDK with no world active: nothing is counted, but the fault is.
    EXPECT_DEATH(
        {
            host::SetNullHandleHandler({});
            host::SetActiveWorld(nullptr);
            CanvasWrapper().DrawLine(Vector2F{}, Vector2F{});
        },
        "pluginsdk: CanvasWrapper::DrawLine called through a null handle before the first frame");
}
#endif

// Whatever null handle the host hands it, the plugin makes no call through one. The test
// program's handler fails the test at the first such call; the count says it again.
class NullHandles : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        buildReplay();
    }

    void buildReplay() {
        world.replay = std::make_unique<host::Replay>();
        world.replay->cars.emplace();
        world.replay->teams.emplace();
        world.AddTeam({0, 0, 1, 1});
        world.AddTeam({1, 0.5f, 0, 1});
        world.AddCar("Amy", "a", 0, {0, -1000, 17}, 0.5f);
        world.AddCar("Bob", "b", 1, {0, 1000, 17}, 0.25f);
        world.camera = std::make_unique<host::Camera>();
        world.inReplay = true;
    }

    // Every entry point, with every overlay on and a play line being drawn.
    void driveEverything() {
        for (const char* line : {"show_player_boost", "show_crosshair", "draw_line"}) {
            command(line);
        }
        for (int i = 0; i < 3; ++i) {
            tick();
            frame();
        }
        for (const char* key : {"One", "Two", "Three", "Four"}) {
            gameKey(key, 0);
        }
        command("set_camera_side blue");
        command("set_camera_side orange");
        for (const char* line : {"show_player_boost", "show_crosshair", "draw_line"}) {
            command(line);
        }
        frame();
    }
};

host::Car& CarAt(host::World& world, std::size_t index) {
    return static_cast<host::Car&>(*world.replay->cars->items[index]);
}

struct WorldChange {
    const char* name;
    std::function<void(host::World&)> change;
};

TEST_F(NullHandles, NoEntryPointCallsThroughOne) {
    const WorldChange rows[] = {
        {"null camera", [](host::World& w) { w.camera.reset(); }},
        {"null replay", [](host::World& w) { w.replay.reset(); }},
        {"null car list", [](host::World& w) { w.replay->cars.reset(); }},
        {"null car",
         [](host::World& w) {
             auto& cars = w.replay->cars->items;
             cars.insert(cars.begin(), nullptr);
         }},
        {"a team where a car belongs",
         [](host::World& w) { w.replay->cars->items.push_back(std::make_unique<host::Team>()); }},
        {"car without PRI", [](host::World& w) { CarAt(w, 0).pri.reset(); }},
        {"car without boost", [](host::World& w) { CarAt(w, 1).boost.reset(); }},
        {"null team list", [](host::World& w) { w.replay->teams.reset(); }},
        {"null team", [](host::World& w) { w.replay->teams->items[1].reset(); }},
        {"a car where a team belongs",
         [](host::World& w) { w.replay->teams->items[0] = std::make_unique<host::Car>(); }},
        {"one team only", [](host::World& w) { w.replay->teams->items.pop_back(); }},
        {"no replay shown", [](host::World& w) { w.inReplay = false; }},
    };
    for (const WorldChange& row : rows) {
        SCOPED_TRACE(row.name);
        buildReplay();
        world.nullHandles.counts.fill(0);
        row.change(world);
        driveEverything();
        EXPECT_EQ(world.nullHandles.Total(), 0u) << world.nullHandles.Summary();
    }
}

// tactora-host counts calls through null handles and names them; with --strict they fail the
// run.
class StrictHost : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tactora-strict-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "s.json") << R"({"canvas": [64, 36], "frames": 3,
            "inputs": [{"frame": 1, "command": "careless"}, {"frame": 2, "command": "careless"}]})";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    int run(std::vector<std::string> extra) {
        std::vector<std::string> args{"tactora-host", (dir / "s.json").string(),
                                      "--plugin",     TACTORA_INPUT_PROBE_PATH,
                                      "--trace",      (dir / "t.jsonl").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        out.str("");
        err.str("");
        return host::app::RunHost(args, {out, err, false});
    }

    std::filesystem::path dir;
    std::ostringstream out, err;
};

TEST_F(StrictHost, LenientRunsReportTheCallsAndStrictOnesFail) {
    const std::string summary = "Calls through null handles: 2 (ActorWrapper::GetLocation 2).\n";
    EXPECT_EQ(run({}), host::app::kExitOk) << err.str();
    EXPECT_NE(out.str().find(summary), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), "");

    EXPECT_EQ(run({"--strict"}), host::app::kExitRunFailed);
    EXPECT_NE(out.str().find(summary), std::string::npos) << out.str();
    EXPECT_EQ(err.str(), std::string("tactora-host: ") + TACTORA_INPUT_PROBE_PATH +
                             ": the plugin called through a null handle 2 times (--strict)\n");

    std::ifstream trace(dir / "t.jsonl");
    std::vector<std::string> marked;
    for (std::string line; std::getline(trace, line);) {
        if (line.find("\"nullHandle\":true") != std::string::npos) {
            marked.push_back(line);
        }
    }
    EXPECT_EQ(
        marked,
        (std::vector<std::string>{
            R"({"frame":1,"call":"ActorWrapper::GetLocation","args":[],"result":[0.0,0.0,0.0],"nullHandle":true})",
            R"({"frame":2,"call":"ActorWrapper::GetLocation","args":[],"result":[0.0,0.0,0.0],"nullHandle":true})"}));
}

TEST_F(StrictHost, APluginThatTestsItsHandlesPassesStrict) {
    std::ofstream(dir / "s.json") << R"({"canvas": [64, 36], "frames": 2})";
    std::vector<std::string> args{"tactora-host", (dir / "s.json").string(), "--plugin",
                                  TACTORA_PLUGIN_PATH, "--strict"};
    EXPECT_EQ(host::app::RunHost(args, {out, err, false}), host::app::kExitOk) << err.str();
    EXPECT_EQ(out.str().find("null handles"), std::string::npos);
}

// The hook hands the plugin a bare pointer to the key event's block, with no size: the plugin
// cannot know how much it was given. It reads bytes 4 to 7 and 12, so a block of 13 bytes is
// enough; a host handing a shorter one breaks the contract, and the sanitizers say so.
class HostContract : public HostFixture {};

std::vector<std::uint8_t> KeyBlock(std::int32_t keyIndex, std::size_t size) {
    std::vector<std::uint8_t> block(24, 0);
    std::memcpy(block.data() + 4, &keyIndex, sizeof keyIndex);
    block.resize(size);
    return block;
}

TEST_F(HostContract, AKeyBlockOfThirteenBytesIsEnough) {
    world.AddCar("Amy", "a", 0, {}, std::nullopt);
    tick();
    world.camera->state = host::kCarCameraState;
    world.FireKeyEventBlock(KeyBlock(world.NameIndex("One"), 13));
    EXPECT_EQ(world.camera->focusActor, "Player_a");
}

#if defined(TACTORA_TEST_ASAN) && !defined(_WIN32)
TEST_F(HostContract, AKeyBlockShorterThanThatIsCaughtBySanitizer) {
    world.AddCar("Amy", "a", 0, {}, std::nullopt);
    tick();
    EXPECT_DEATH(world.FireKeyEventBlock(KeyBlock(world.NameIndex("One"), 12)),
                 "heap-buffer-overflow");
}

// The loader drops every call-back before deleteMe. A host that kept one and called it later
// would run freed plugin state (or, with the module unmapped, no code at all): under the
// sanitizer that stops the program rather than passing silently.
struct KeptCallback {
    const char* name;
    bool resident;
    std::function<void(host::World&)> call;
    const char* report;
};

TEST(HostContractDeathTest, CallbacksCalledAfterDeleteMeAreCaught) {
    const KeptCallback rows[] = {
        {"draw call-back, module kept mapped", true,
         [](host::World& w) {
             host::Canvas canvas;
             w.DrawFrame(canvas, {64, 36});
         },
         "heap-use-after-free"},
        {"command call-back, module kept mapped", true,
         [](host::World& w) { w.RunCommand("set_camera_side blue"); }, "heap-use-after-free"},
        {"draw call-back, module unmapped", false,
         [](host::World& w) {
             host::Canvas canvas;
             w.DrawFrame(canvas, {64, 36});
         },
         "SEGV"},
    };
    for (const KeptCallback& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_DEATH(
            {
                host::World world;
                host::SetActiveWorld(&world);
                host::LoadOptions options;
                options.keepResident = row.resident;
                options.checkLeaksOnUnload = false;
                host::LoadedPlugin plugin(world, TACTORA_PLUGIN_PATH, options);
                // A host that does not drop them: keep copies past the unload.
                const auto drawables = world.drawables;
                const auto notifiers = world.notifiers;
                plugin.Unload();
                world.drawables = drawables;
                world.notifiers = notifiers;
                row.call(world);
            },
            row.report);
    }
}
#endif

} // namespace
