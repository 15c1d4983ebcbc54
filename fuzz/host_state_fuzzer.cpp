// Drives the plugin module through the stand-in host with whatever the input says: the world
// changes under it (replay, camera, cars, players, teams, name table, canvas), the host calls
// it (frames, ticks, commands, keys, key events with any parameter block) and loads, unloads
// and reloads it, in any order. Each input starts from a fresh world and a freshly loaded
// module and ends by unloading it. The world is strict: a call through a null handle prints
// the call and aborts, which libFuzzer records as a crash.

#include "ByteReader.h"
#include "ModuleCounters.h"
#include "host/canvas/Canvas.h"
#include "host/loader/PluginLoader.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMaxCars = 64;
constexpr std::size_t kMaxTeams = 8;
// Bounds the work of one input: every frame redraws every play line point.
constexpr int kMaxFrames = 400;
// Bounds the loads of one input: each costs a dlopen and, in a session that checks for leaks,
// a scan of the whole heap, which grows with the corpus libFuzzer keeps in memory.
constexpr int kMaxLoads = 8;

// Every input loads and unloads the module, and the dynamic loader keeps a few allocations
// from one load to the next, so libFuzzer's own leak probe would fire on every input. The
// loader's leak check before unloading runs instead: on every unload when the program replays
// given files, and on one input in kLeakCheckEvery while fuzzing.
constexpr int kLeakCheckEvery = 256;
bool replaying = false;
int sessions = 0;

const char* const kCommands[] = {"draw_line",      "clear_line",      "show_player_boost",
                                 "show_crosshair", "set_camera_side", "hide_hud"};
const char* const kSides[] = {"blue", "orange", "Blue", "", "orange blue"};
const char* const kKeys[] = {"B",   "X",   "V",    "C",     "O",    "One",
                             "Two", "Six", "Nine", "Eight", "Zero", "None"};
const char* const kCameraStates[] = {"CameraState_BallCam_TA", "CameraState_Car_TA",
                                     "CameraState_ReplayFly_TA"};
const char* const kNames[] = {"One", "Two", "Three", "Nine", "B", "V"};

enum Op : std::uint8_t {
    kFrame,
    kTick,
    kCommand,
    kPressKey,
    kKeyEvent,
    kKeyEventBlock,
    kSetReplay,
    kCamera,
    kReplay,
    kAddCar,
    kEditCar,
    kAddTeam,
    kCanvasSize,
    kTextMetrics,
    kNameTable,
    kUnload,
    kLoad,
    kReload,
    kOpCount
};

class Session {
public:
    Session(const std::uint8_t* data, std::size_t size)
        : in_(data, size), checkLeaks_(replaying || ++sessions % kLeakCheckEvery == 0) {
        Load();
    }

    ~Session() {
        plugin_.reset();
        if (pin_ != nullptr) {
            dlclose(pin_);
        }
    }

    void Run() {
        while (!in_.Done()) {
            Step(static_cast<Op>(in_.Byte() % kOpCount));
        }
    }

private:
    void Load() {
        if (loads_++ >= kMaxLoads) {
            return;
        }
        host::LoadOptions options;
        options.checkLeaksOnUnload = checkLeaks_;
        plugin_ = std::make_unique<host::LoadedPlugin>(world_, TACTORA_FUZZ_PLUGIN_PATH, options);
    }

    void Step(Op op) {
        switch (op) {
        case kFrame:
            if (frames_++ < kMaxFrames) {
                world_.DrawFrame(canvas_, size_);
                ++world_.frame;
            }
            break;
        case kTick:
            world_.Tick();
            break;
        case kCommand:
            world_.RunCommand(CommandLine());
            break;
        case kPressKey:
            world_.PressKey(in_.Pick(kKeys));
            break;
        case kKeyEvent: {
            // Near "One" most of the time, where the number keys are.
            const std::int32_t one = world_.NameIndex("One");
            const std::int32_t index =
                in_.Bool() ? static_cast<std::int32_t>(static_cast<std::int64_t>(one) +
                                                       static_cast<std::int8_t>(in_.Byte()))
                           : in_.Int();
            world_.FireKeyEvent(index, in_.Byte());
            break;
        }
        case kKeyEventBlock: {
            if (in_.Bool()) {
                world_.FireCallerEvent(host::kKeyPressEvent, nullptr);
                break;
            }
            // Any length from the last byte the plugin reads to the game's whole block, in a
            // heap block of that size: a read past what the plugin may read is a finding.
            constexpr std::size_t kShortest = 13;
            constexpr std::size_t kWhole = sizeof(host::KeyEventParams);
            std::vector<std::uint8_t> block(kShortest + in_.Byte() % (kWhole - kShortest + 1));
            for (auto& byte : block) {
                byte = in_.Byte();
            }
            world_.FireKeyEventBlock(block);
            break;
        }
        case kSetReplay:
            world_.inReplay = in_.Bool();
            break;
        case kCamera:
            EditCamera();
            break;
        case kReplay:
            EditReplay();
            break;
        case kAddCar:
            AddCar();
            break;
        case kEditCar:
            EditCar();
            break;
        case kAddTeam:
            AddTeam();
            break;
        case kCanvasSize:
            size_ = {in_.Int(), in_.Int()};
            break;
        case kTextMetrics:
            if (in_.Bool()) {
                canvas_.metrics = host::FixedTextMetrics;
            } else {
                const Vector2F fixed{in_.Float(), in_.Float()};
                canvas_.metrics = [fixed](std::string_view, float, float) { return fixed; };
            }
            break;
        case kNameTable:
            EditNames();
            break;
        case kUnload:
            if (plugin_) {
                plugin_->Unload();
                plugin_.reset();
            }
            break;
        case kLoad:
            if (!plugin_) {
                Load();
            }
            break;
        case kReload:
            Reload(in_.Bool());
            break;
        case kOpCount:
            break;
        }
    }

    std::string CommandLine() {
        const std::uint8_t kind = in_.Byte();
        if (kind % 4 == 3) {
            return in_.Text(); // any line
        }
        std::string line = kCommands[(kind / 4) % std::size(kCommands)];
        if (line == "set_camera_side") {
            line += ' ';
            line += in_.Pick(kSides);
        }
        for (std::uint8_t words = in_.Byte() % 4; words > 0; --words) {
            line += ' ';
            line += in_.Text();
        }
        return line;
    }

    Vector Location() { return {in_.Float(), in_.Float(), in_.Float()}; }

    void EditCamera() {
        switch (in_.Byte() % 7) {
        case 0:
            world_.camera.reset();
            return;
        case 1:
            world_.camera = std::make_unique<host::Camera>();
            return;
        default:
            break;
        }
        if (!world_.camera) {
            return;
        }
        host::Camera& camera = *world_.camera;
        camera.location = Location();
        camera.rotation = {in_.Int(), in_.Int(), in_.Int()};
        camera.fov = in_.Float();
        if (in_.Bool()) {
            camera.state = in_.Pick(kCameraStates);
        }
        if (in_.Bool()) {
            camera.focusActor = in_.Bool() ? "Player_" + in_.Text() : in_.Text();
        }
    }

    void EditReplay() {
        switch (in_.Byte() % 6) {
        case 0:
            world_.replay.reset();
            break;
        case 1:
            world_.replay = std::make_unique<host::Replay>();
            break;
        case 2:
            if (world_.replay) {
                world_.replay->cars.reset();
            }
            break;
        case 3:
            if (world_.replay) {
                world_.replay->cars.emplace();
            }
            break;
        case 4:
            if (world_.replay) {
                world_.replay->teams.reset();
            }
            break;
        default:
            if (world_.replay) {
                world_.replay->teams.emplace();
            }
            break;
        }
    }

    host::ActorList* Cars() {
        return world_.replay && world_.replay->cars ? &*world_.replay->cars : nullptr;
    }
    host::ActorList* Teams() {
        return world_.replay && world_.replay->teams ? &*world_.replay->teams : nullptr;
    }

    void AddCar() {
        host::ActorList* cars = Cars();
        if (cars == nullptr || cars->items.size() >= kMaxCars) {
            return;
        }
        switch (in_.Byte() % 8) {
        case 0:
            cars->items.push_back(nullptr);
            return;
        case 1: // another kind of actor where a car belongs
            cars->items.push_back(std::make_unique<host::Team>());
            return;
        case 2: {
            auto car = std::make_unique<host::Car>();
            car->location = Location();
            cars->items.push_back(std::move(car));
            return;
        }
        default: {
            std::string name = in_.Text();
            std::string id = in_.Text();
            const std::uint8_t team = in_.Byte() % 4 == 0 ? in_.Byte() : in_.Byte() % 2;
            const Vector location = Location();
            std::optional<float> boost;
            if (in_.Bool()) {
                boost = in_.Float();
            }
            world_.AddCar(std::move(name), std::move(id), team, location, boost);
            return;
        }
        }
    }

    void EditCar() {
        host::ActorList* cars = Cars();
        if (cars == nullptr || cars->items.empty()) {
            return;
        }
        const std::size_t index = in_.Byte() % cars->items.size();
        auto& item = cars->items[index];
        const std::uint8_t what = in_.Byte() % 6;
        if (what == 0) {
            cars->items.erase(cars->items.begin() + static_cast<std::ptrdiff_t>(index));
            return;
        }
        if (item == nullptr || item->kind != host::ActorKind::Car) {
            return;
        }
        auto& car = static_cast<host::Car&>(*item);
        switch (what) {
        case 1:
            car.location = Location();
            break;
        case 2:
            if (in_.Bool()) {
                car.boost = host::Boost{in_.Float()};
            } else {
                car.boost.reset();
            }
            break;
        case 3:
            car.pri.reset();
            break;
        default:
            if (car.pri) {
                car.pri->name = in_.Text();
                car.pri->team = in_.Byte();
            }
            break;
        }
    }

    void AddTeam() {
        host::ActorList* teams = Teams();
        if (teams == nullptr) {
            return;
        }
        if (teams->items.size() >= kMaxTeams) {
            teams->items.clear();
        }
        switch (in_.Byte() % 4) {
        case 0:
            teams->items.push_back(nullptr);
            break;
        case 1:
            teams->items.push_back(std::make_unique<host::Car>());
            break;
        default:
            world_.AddTeam({in_.Float(), in_.Float(), in_.Float(), in_.Float()});
            break;
        }
    }

    void EditNames() {
        switch (in_.Byte() % 4) {
        case 0:
            world_.names["One"] = in_.Int();
            break;
        case 1:
            world_.names.erase("One");
            break;
        case 2:
            world_.unknownNameIndex = in_.Int();
            break;
        default:
            world_.names[in_.Pick(kNames)] = in_.Int();
            break;
        }
    }

    // A resident reload keeps the module mapped between unload and load, and with it the
    // process-wide data, as a loader that keeps modules resident would.
    void Reload(bool resident) {
        if (resident && pin_ == nullptr) {
            pin_ = dlopen(TACTORA_FUZZ_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        }
        if (plugin_) {
            plugin_->Unload();
            plugin_.reset();
        }
        Load();
    }

    ByteReader in_;
    bool checkLeaks_;
    host::World world_;
    host::ActiveWorldScope active_{world_};
    host::Canvas canvas_;
    Vector2 size_{1920, 1080};
    std::unique_ptr<host::LoadedPlugin> plugin_;
    void* pin_ = nullptr;
    int frames_ = 0;
    int loads_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    bool leakFlagGiven = false;
    for (int i = 0; i < *argc; ++i) {
        const std::string arg = (*argv)[i];
        args.push_back((*argv)[i]);
        if (i > 0 && !arg.starts_with("-") && std::filesystem::is_regular_file(arg)) {
            replaying = true;
        }
        leakFlagGiven = leakFlagGiven || arg.starts_with("-detect_leaks=");
    }
    if (!leakFlagGiven) {
        static char noLeakProbe[] = "-detect_leaks=0";
        args.push_back(noLeakProbe);
        args.push_back(nullptr);
        *argc = static_cast<int>(args.size()) - 1;
        *argv = args.data();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Session session(data, size);
    session.Run();
    return 0;
}
