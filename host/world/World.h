#pragma once

// The simulated game a plugin runs in: the replay and its cars, players and teams, the camera,
// the name table, the host's services (commands, binds, drawables, event hooks) and the log of
// synthetic input. The world is plain data; pluginsdk answers the SDK's calls from it.

#include "CallLog.h"
#include "host/canvas/Canvas.h"
#include "sdk/input.h"
#include "sdk/wrappers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

enum class ActorKind : std::uint8_t { Camera, Car, Pri, Team, Replay, Viewport };

struct Actor {
    explicit Actor(ActorKind k) : kind(k) {}
    virtual ~Actor() = default;
    ActorKind kind;
    Vector location{};
};

struct Pri : Actor {
    Pri() : Actor(ActorKind::Pri) {}
    std::string name;
    std::string uniqueId;
    std::uint8_t team = 0;
};

struct Boost {
    float amount = 0.0f; // fraction of a full tank
};

struct Car : Actor {
    Car() : Actor(ActorKind::Car) {}
    std::unique_ptr<Pri> pri;   // null: the car has no PRI
    std::optional<Boost> boost; // none: the car has no boost component
    float heading = 0.0f;       // direction of travel, radians from +x toward +y
};

struct Team : Actor {
    Team() : Actor(ActorKind::Team) {}
    LinearColor fontColor{1, 1, 1, 1};
};

// A list the SDK hands out as an ArrayWrapper; an entry may be null.
struct ActorList {
    std::vector<std::unique_ptr<Actor>> items;
};

struct Replay : Actor {
    Replay() : Actor(ActorKind::Replay) {}
    std::optional<ActorList> cars;  // none: GetCars answers a null array
    std::optional<ActorList> teams; // none: GetTeams answers a null array
};

inline constexpr const char* kFlyCameraState = "CameraState_ReplayFly_TA";
inline constexpr const char* kCarCameraState = "CameraState_Car_TA";
inline constexpr const char* kBallCameraState = "CameraState_BallCam_TA";

// The name a camera focuses a player by.
std::string FocusName(const Pri& pri);

struct Camera : Actor {
    Camera() : Actor(ActorKind::Camera) {}
    Rotator rotation{};
    float fov = 90.0f;
    std::string state = kFlyCameraState;
    std::string focusActor;
    bool flyBallTarget = false;

    // What a plugin asked of the camera since the last keyframe; each holds until the next one.
    struct Holds {
        bool location = false;
        bool rotation = false;
        bool focus = false; // the focus actor, the mode and with them the state
    } held;

    // A plugin's requests, as the SDK's setters hand them on. The game answers them on its
    // next frame (World::DirectCamera), as it would.
    void PlaceAt(Vector where);
    void TurnTo(Rotator rotator);
    void FocusOn(std::string name);
    void FlyWithBallTarget();
};

// The camera as a replay's script has it at one frame.
struct CameraShot {
    Vector location{};
    Rotator rotation{};
    float fov = 90.0f;
    std::string state = kFlyCameraState;
    std::string focus;
};

// Who registered a call-back: call-backs are dropped per plugin when it unloads.
using OwnerId = std::int32_t;

struct Notifier {
    OwnerId owner;
    std::string command;
    CommandCallback callback;
    std::string description;
    std::uint8_t permissions;
};

struct Drawable {
    OwnerId owner;
    DrawableCallback callback;
};

struct PostHook {
    OwnerId owner;
    std::string event;
    EventCallback callback;
};

struct CallerHook {
    OwnerId owner;
    std::string event;
    CallerEventCallback<ActorWrapper> callback;
};

// The parameter block of the game's key-press event.
struct KeyEventParams {
    std::int32_t controllerId = 0;
    std::int32_t keyName = 0; // index in the name table
    std::int32_t keyNameNumber = 0;
    std::uint8_t eventType = 0; // 0 pressed, 1 released, 2 repeat
    std::uint8_t padding[3]{};
    float amountDepressed = 1.0f;
    std::uint32_t gamepad = 0;
};
static_assert(offsetof(KeyEventParams, keyName) == 4 && offsetof(KeyEventParams, eventType) == 12);

inline constexpr const char* kKeyPressEvent =
    "Function TAGame.GameViewportClient_TA.HandleKeyPress";
inline constexpr const char* kReplayTickEvent = "Function TAGame.Replay_TA.Tick";

struct World;

// What a plugin's GameWrapper and CVarManagerWrapper point at: the world, and which plugin the
// registrations made through them belong to.
struct PluginContext {
    World* world = nullptr;
    OwnerId owner = 0;
};

// The name table every world starts with.
std::unordered_map<std::string, std::int32_t> DefaultNames();

struct World {
    World();

    bool inReplay = true;
    std::unique_ptr<Camera> camera;      // null: GetCamera answers a null handle
    std::unique_ptr<Replay> replay;      // null: GetGameEventAsReplay answers a null handle
    std::optional<Vector> ball;          // none: the replay shows no ball
    Actor viewport{ActorKind::Viewport}; // the caller of key events
    std::unordered_map<std::string, std::int32_t> names; // the game's name table
    std::int32_t unknownNameIndex = 0;                   // what an unknown name looks up to

    std::vector<Notifier> notifiers;
    std::map<std::string, std::string> binds; // key name -> command line
    std::vector<Drawable> drawables;
    std::vector<PostHook> postHooks;
    std::vector<CallerHook> callerHooks;

    std::vector<INPUT> inputLog; // every record handed to SendInput
    CallLog calls;
    std::int64_t frame = -1; // the frame being played; -1 while loading

    // Builders for the common shapes of a replay.
    Car& AddCar(std::string name, std::string uniqueId, std::uint8_t team, Vector location,
                std::optional<float> boost);
    Team& AddTeam(LinearColor fontColor);

    // Name table lookups as the game answers them.
    std::int32_t NameIndex(const std::string& name) const;

    // Console: splits the line into words as a console does (blanks separate words, double
    // quotes group them) and runs the command named by the first word. False when no such
    // command is registered.
    bool RunCommand(const std::string& line);
    static std::vector<std::string> SplitCommandLine(const std::string& line);

    // A key press: runs the bound command, then fires the game's key event with event type 0
    // (pressed) and 1 (released).
    void PressKey(const std::string& keyName);
    // Fires only the game's key event, with any parameter block.
    void FireKeyEvent(std::int32_t keyNameIndex, std::uint8_t eventType);
    void FireCallerEvent(const std::string& event, void* params);
    void FireEvent(const std::string& event);
    void Tick() { FireEvent(kReplayTickEvent); }

    // Runs every draw call-back on the canvas, which is first emptied and given the frame's
    // size and the camera's current pose.
    void DrawFrame(Canvas& canvas, Vector2 size);

    // Drops every call-back and bind registered by one plugin.
    void DropCallbacks(OwnerId owner);

    std::optional<CameraPose> CameraPoseNow() const;

    // The game's camera at the start of a frame. With no shot there is no camera. A keyframe
    // takes the shot whole and ends whatever a plugin asked; between keyframes the shot moves
    // only what no plugin holds. While the focus names a player whose car is in the replay, the
    // camera follows that car.
    void DirectCamera(const std::optional<CameraShot>& shot, bool keyframe);
    // The car of the player the camera focuses on, or null.
    const Car* FocusedCar() const;
};

// The world that the SDK library answers from. The host sets it before loading a plugin.
SDK_API void SetActiveWorld(World* world);
SDK_API World* ActiveWorld();

// Synthetic input as the host records it: the records go to the active world's input log and
// trace, and the answer is how many were taken. Elsewhere than Windows this is what the plugin's
// SendInput calls; on Windows the loader points the plugin's import of user32's SendInput here.
SDK_API UINT RecordSendInput(UINT cInputs, INPUT* pInputs, int cbSize);

} // namespace host
