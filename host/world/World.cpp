/*
 * Runs the simulated game: it builds the replay's cars and teams, dispatches commands, key
 * presses, events and draw call-backs to what plugins registered, and steers the camera. Plugin
 * requests to the camera only store values and set hold flags; DirectCamera later merges them with
 * the scripted shot and, if the focus matches a car, lets the chase placement override both.
 * DrawFrame hands the canvas whatever pose the camera has by then, so the camera has to be
 * directed before drawing. The call-back lists may grow while they are being run, which shapes the
 * loops over them.
 */
#include "World.h"

#include "host/canvas/EngineAngles.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace host {

// The game's name table holds the number keys with consecutive indexes, as the plugin's
// number-key mapping expects, among the letters and a few other keys.
std::unordered_map<std::string, std::int32_t> DefaultNames() {
    std::unordered_map<std::string, std::int32_t> names;
    // Indexes run in listing order: "None" is 100, "Zero" to "Nine" are 101 to 110, "Enter" is 113
    // and "A" to "Z" are 114 to 139. Inserting a name shifts all that follow it.
    std::int32_t next = 100;
    for (const char* name : {"None", "Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven",
                             "Eight", "Nine", "SpaceBar", "Escape", "Enter"}) {
        names.emplace(name, next++);
    }
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        names.emplace(std::string(1, letter), next++);
    }
    return names;
}

namespace {

// Engine angles toward a direction; pitch kept within what a chase camera tilts.
Rotator LookAlong(double dx, double dy, double dz) {
    constexpr double kMaxPitch = std::numbers::pi / 4.0;
    const double pitch = std::clamp(std::atan2(dz, std::hypot(dx, dy)), -kMaxPitch, kMaxPitch);
    return {UnitsOfRadians(pitch), UnitsOfRadians(std::atan2(dy, dx)), 0};
}

// Where a chase camera sits behind a car: on the car's heading for the car camera, on the line
// from the ball through the car for the ball camera.
void Follow(Camera& camera, const Car& car, const std::optional<Vector>& ball) {
    constexpr double kBehind = 360.0;
    constexpr double kAbove = 140.0;
    const Vector at = car.location;
    double dx = std::cos(car.heading);
    double dy = std::sin(car.heading);
    // Height of the aim point relative to the camera: 40 above the car, seen from 140 above it,
    // gives -100, a slight downward tilt.
    double lookZ = 40.0 - kAbove;
    double lookDistance = 1000.0;
    if (camera.state == kBallCameraState && ball) {
        const double bx = ball->X - at.X;
        const double by = ball->Y - at.Y;
        const double flat = std::hypot(bx, by);
        // With the ball almost straight above or below the car there is no usable flat direction,
        // and dividing by flat could divide by zero, so the car's heading stays in use.
        if (flat > 1.0) {
            dx = bx / flat;
            dy = by / flat;
            // Measured from the camera, not the car: a ball 1000 away on the ground plane is 1360
            // from a camera 360 behind the car.
            lookDistance = flat + kBehind;
            lookZ = ball->Z - at.Z - kAbove;
        }
    } else {
        lookDistance += kBehind;
    }
    camera.location = {static_cast<float>(at.X - dx * kBehind),
                       static_cast<float>(at.Y - dy * kBehind), static_cast<float>(at.Z + kAbove)};
    camera.rotation = LookAlong(dx * lookDistance, dy * lookDistance, lookZ);
}

// Erasing keeps the remaining entries in registration order, which RunCommand depends on to let
// the latest notifier win.
template <class Entry> void DropOwned(std::vector<Entry>& entries, OwnerId owner) {
    std::erase_if(entries, [owner](const Entry& entry) { return entry.owner == owner; });
}

} // namespace

std::string Describe(const NullHandleCall& fault) {
    std::string text(CallName(fault.call));
    text += " called through a null handle ";
    text += fault.frame < 0 ? std::string("before the first frame")
                            : "in frame " + std::to_string(fault.frame);
    return text;
}

std::uint64_t NullHandleLog::Total() const {
    std::uint64_t total = 0;
    for (const auto count : counts) {
        total += count;
    }
    return total;
}

std::string NullHandleLog::Summary() const {
    std::string text;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0) {
            continue;
        }
        if (!text.empty()) {
            text += ", ";
        }
        text += CallName(static_cast<Call>(i));
        text += ' ';
        text += std::to_string(counts[i]);
    }
    return text;
}

std::string FocusName(const Pri& pri) {
    return "Player_" + pri.uniqueId;
}

void Camera::PlaceAt(Vector where) {
    location = where;
    held.location = true;
}

void Camera::TurnTo(Rotator rotator) {
    rotation = rotator;
    held.rotation = true;
}

void Camera::FocusOn(std::string name) {
    focusActor = std::move(name);
    held.focus = true;
}

// The fly camera follows nobody and stays where it is until moved.
void Camera::FlyWithBallTarget() {
    flyBallTarget = true;
    focusActor.clear();
    // Holding the focus as well, with the name now empty, makes DirectCamera find no car and
    // settle on the fly state until a keyframe clears the holds.
    held = {true, true, true};
}

World::World() : camera(std::make_unique<Camera>()), replay(std::make_unique<Replay>()) {
    names = DefaultNames();
    // Present but empty lists, so a fresh world has a replay with no cars or teams rather than one
    // whose lists are absent.
    replay->cars.emplace();
    replay->teams.emplace();
}

Car& World::AddCar(std::string name, std::string uniqueId, std::uint8_t team, Vector location,
                   std::optional<float> boost) {
    auto car = std::make_unique<Car>();
    car->location = location;
    car->pri = std::make_unique<Pri>();
    car->pri->name = std::move(name);
    car->pri->uniqueId = std::move(uniqueId);
    car->pri->team = team;
    if (boost) {
        car->boost = Boost{*boost};
    }
    // Taken before the pointer is moved into the list. The car lives on the heap, so the reference
    // stays valid when the list later grows.
    Car& added = *car;
    if (!replay) {
        replay = std::make_unique<Replay>();
    }
    if (!replay->cars) {
        replay->cars.emplace();
    }
    replay->cars->items.push_back(std::move(car));
    return added;
}

Team& World::AddTeam(LinearColor fontColor) {
    auto team = std::make_unique<Team>();
    team->fontColor = fontColor;
    Team& added = *team;
    if (!replay) {
        replay = std::make_unique<Replay>();
    }
    if (!replay->teams) {
        replay->teams.emplace();
    }
    replay->teams->items.push_back(std::move(team));
    return added;
}

std::int32_t World::NameIndex(const std::string& name) const {
    // The lookup is case-sensitive: "a" is not "A" and gets unknownNameIndex.
    const auto found = names.find(name);
    return found == names.end() ? unknownNameIndex : found->second;
}

std::vector<std::string> World::SplitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // Tracked apart from the word's text so that a pair of quotes with nothing between them still
    // counts as an empty word.
    bool inWord = false;
    bool quoted = false;
    for (const char c : line) {
        // Quotes are dropped and only switch grouping, even inside a word: say "a b"c gives the
        // two words say and a bc. A quote left open groups everything up to the end of the line.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

bool World::RunCommand(const std::string& line) {
    std::vector<std::string> words = SplitCommandLine(line);
    if (words.empty()) {
        return false;
    }
    // The last registration of a name wins, as a console's command table would have it.
    for (auto it = notifiers.rbegin(); it != notifiers.rend(); ++it) {
        if (it->command == words.front()) {
            CommandCallback callback = it->callback; // the call-back may register more
            // The call-back receives the command name as its first word. The iterator must not be
            // used after this call, since a registration may have moved the list's storage.
            callback(std::move(words));
            return true;
        }
    }
    return false;
}

void World::PressKey(const std::string& keyName) {
    if (const auto bind = binds.find(keyName); bind != binds.end()) {
        RunCommand(bind->second);
    }
    const std::int32_t index = NameIndex(keyName);
    // Sent even for a key with no bind or no entry in the name table; hooks then see
    // unknownNameIndex.
    FireKeyEvent(index, 0);
    FireKeyEvent(index, 1);
}

void World::FireKeyEvent(std::int32_t keyNameIndex, std::uint8_t eventType) {
    KeyEventParams params;
    params.keyName = keyNameIndex;
    params.eventType = eventType;
    // The block lives on this stack frame, so hooks may use the pointer only during the call. They
    // all get the same block, and a change made by one is seen by the next.
    FireCallerEvent(kKeyPressEvent, &params);
}

void World::FireKeyEventBlock(const std::vector<std::uint8_t>& block) {
    // A separate writable copy of exactly the given bytes, leaving the caller's block untouched by
    // hooks. They are passed no length.
    const auto params = std::make_unique<std::uint8_t[]>(block.size());
    std::copy(block.begin(), block.end(), params.get());
    FireCallerEvent(kKeyPressEvent, params.get());
}

void World::FireCallerEvent(const std::string& event, void* params) {
    // Index-based and re-reading the size: a call-back may add hooks while it runs.
    for (std::size_t i = 0; i < callerHooks.size(); ++i) {
        if (callerHooks[i].event == event) {
            // Called through a copy because a hook added during the call can reallocate the list
            // and destroy the function object being run.
            auto callback = callerHooks[i].callback;
            callback(ActorWrapper(&viewport), params, event);
        }
    }
}

void World::FireEvent(const std::string& event) {
    for (std::size_t i = 0; i < postHooks.size(); ++i) {
        if (postHooks[i].event == event) {
            auto callback = postHooks[i].callback;
            callback(event);
        }
    }
}

void World::DrawFrame(Canvas& canvas, Vector2 size) {
    // The pose is read once, before the first call-back, so a plugin moving the camera while
    // drawing does not alter this frame's pose.
    canvas.BeginFrame(size, CameraPoseNow());
    for (std::size_t i = 0; i < drawables.size(); ++i) {
        auto callback = drawables[i].callback;
        callback(CanvasWrapper(&canvas));
    }
}

void World::DropCallbacks(OwnerId owner) {
    DropOwned(notifiers, owner);
    DropOwned(drawables, owner);
    DropOwned(postHooks, owner);
    DropOwned(callerHooks, owner);
}

std::optional<CameraPose> World::CameraPoseNow() const {
    if (!camera) {
        return std::nullopt;
    }
    return CameraPose{camera->location, camera->rotation, camera->fov};
}

const Car* World::FocusedCar() const {
    if (!camera || camera->focusActor.empty() || !replay || !replay->cars) {
        return nullptr;
    }
    for (const auto& item : replay->cars->items) {
        // The kind is checked before the cast because the list holds plain Actor pointers and may
        // contain nulls.
        const auto* car =
            item && item->kind == ActorKind::Car ? static_cast<const Car*>(item.get()) : nullptr;
        if (car != nullptr && car->pri && FocusName(*car->pri) == camera->focusActor) {
            return car;
        }
    }
    return nullptr;
}

void World::DirectCamera(const std::optional<CameraShot>& shot, bool keyframe) {
    if (!shot) {
        // Destroying the camera also discards its holds and focus; a later shot starts from a new
        // one.
        camera.reset();
        return;
    }
    if (!camera) {
        camera = std::make_unique<Camera>();
    }
    Camera& cam = *camera;
    if (keyframe) {
        // Has to come before the copies below, or old holds would keep the keyframe's own values
        // out.
        cam.held = {};
        cam.flyBallTarget = false;
    }
    if (!cam.held.location) {
        cam.location = shot->location;
    }
    if (!cam.held.rotation) {
        cam.rotation = shot->rotation;
    }
    cam.fov = shot->fov;
    if (!cam.held.focus) {
        cam.state = shot->state;
        cam.focusActor = shot->focus;
    }
    // Looked up only now, because the shot may just have changed the focus name.
    const Car* followed = FocusedCar();
    if (cam.held.focus) {
        const bool chasing = cam.state == kCarCameraState || cam.state == kBallCameraState;
        if (followed == nullptr) {
            // A held focus that matches no car, or is empty, falls back to the fly state.
            cam.state = kFlyCameraState;
        } else if (!chasing) {
            // A plugin that focuses a player from the fly state gets the ball camera; a car or
            // ball camera already in use is kept. This must be settled before Follow, which
            // chooses its placement by state.
            cam.state = kBallCameraState;
        }
    }
    if (followed != nullptr) {
        // Overwrites location and rotation even when a plugin holds them: following a car takes
        // precedence.
        Follow(cam, *followed, ball);
    }
}

} // namespace host
