// The SDK library over the simulated world. Every operation counts itself in the active
// world's call log and, while a reader asks for the calls, records its arguments and result. A null
// handle, or a handle on an object of another kind, answers with a neutral value; a call
// through a null handle other than IsNull is also a fault of the caller's, which the world's
// NullHandleLog records and reports.

#include "host/world/World.h"
#include "sdk/input.h"
#include "sdk/wrappers.h"

#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace host {

namespace {

// The world whose call log takes the calls. It is not owned: whoever sets it has to replace it
// before that world is destroyed, because every call made while it is set goes through this
// pointer.
World* activeWorld = nullptr;

// The value types and texts are kept as they are; call-backs appear in a trace as null.
template <class T>
requires std::constructible_from<TraceValue, const T&> &&(!std::integral<T>)TraceValue
    TraceArg(const T& value) {
    // The constraint leaves integers out: they go to the two overloads below, which fix the one
    // form in which a trace holds them.
    return value;
}
// Being no template, this is preferred to the integral overload for an exact bool, so true stays
// true in the trace and does not become the number 1.
TraceValue TraceArg(bool value) {
    return value;
}
// Widening keeps sign and value, so a std::uint8_t of 200 and a std::int32_t of 200 are recorded
// alike.
template <std::integral T> TraceValue TraceArg(T value) {
    return static_cast<std::int64_t>(value);
}
// The null keeps the call-back's place in the argument list, so the arguments after it stay at
// their own positions.
template <class Signature> TraceValue TraceArg(const std::function<Signature>&) {
    return nullptr;
}
// A braced list is evaluated from left to right, so the values stand in the order of the
// parameters; a call without arguments gives an empty list.
template <class... Args> std::vector<TraceValue> TraceArgs(const Args&... args) {
    return {TraceArg(args)...};
}

// Empty until SetNullHandleHandler fills it, and consulted only when the active world has no
// handler of its own.
NullHandleHandler processNullHandleHandler;

// A world's own handler first, then the process's; with neither the program stops.
void ReportNullHandleCall(World* world, Call call) {
    // A frame of -1 tells the handler that no world was active when the call was made.
    const NullHandleCall fault{call, world != nullptr ? world->frame : -1};
    if (world != nullptr && world->nullHandles.onCall) {
        // A handler that returns lets the faulty call go on, and the caller then gets its neutral
        // value.
        world->nullHandles.onCall(fault);
    } else if (processNullHandleHandler) {
        processNullHandleHandler(fault);
    } else {
        std::fprintf(stderr, "pluginsdk: %s\n", Describe(fault).c_str());
        // std::abort need not flush open streams, so the message is pushed out first.
        std::fflush(stderr);
        std::abort();
    }
}

// The one place a call's record is made, for the readers that ask for them.
void RecordCall(World& world, Call call, std::vector<TraceValue> args,
                std::optional<TraceValue> result, bool throughNull) {
    world.calls.Record(
        TraceEntry{world.frame, call, std::move(args), std::move(result), throughNull});
}

// Counts one call; `throughNull` marks a call made through a null handle, which is reported
// once it is recorded. While a reader asks for the calls, `build` makes the call's arguments
// and result: a frame nobody reads builds none.
template <class BuildEntry>
void Log(World& world, Call call, bool throughNull, const BuildEntry& build) {
    // Counting does not depend on a reader: the totals are the same whether or not the calls are
    // being recorded.
    world.calls.Count(call);
    if (throughNull) {
        // The counters are indexed by the enumerator's value, so the array needs a place for each
        // Call that can be made through a handle.
        ++world.nullHandles.counts[static_cast<std::size_t>(call)];
    }
    if (world.calls.Recording()) {
        // `build` runs here, before Log returns, which is why the callers' lambdas may capture
        // their arguments by reference.
        auto [args, result] = build();
        RecordCall(world, call, std::move(args), std::move(result), throughNull);
    }
    // Reporting comes last because the handler may throw or end the program; by then the count and
    // the record are already in place.
    if (throughNull) {
        ReportNullHandleCall(&world, call);
    }
}

// A call made through a handle: `handle` is its address. IsNull and SendInput pass none.
// Without a world nothing is counted, but a call through a null handle is still a fault.
template <class... Args> void RecordOn(const void* handle, Call call, const Args&... args) {
    // For calls that return nothing: the empty optional in the record sets them apart from calls
    // that answered with a neutral value.
    World* world = activeWorld;
    if (world == nullptr) {
        if (handle == nullptr) {
            ReportNullHandleCall(nullptr, call);
        }
        return;
    }
    Log(*world, call, handle == nullptr, [&] {
        return std::pair{TraceArgs(args...), std::optional<TraceValue>()};
    });
}

// For calls that answer. The caller works out `result` beforehand, and it comes back unchanged
// whether or not a world is active. Getters that hand out a handle pass something a trace can hold
// instead, such as whether there is an object, and ignore what is returned.
template <class Result, class... Args>
Result AnswerOn(const void* handle, Call call, Result result, const Args&... args) {
    World* world = activeWorld;
    if (world == nullptr) {
        if (handle == nullptr) {
            ReportNullHandleCall(nullptr, call);
        }
        return result;
    }
    Log(*world, call, handle == nullptr, [&] {
        return std::pair{TraceArgs(args...), std::optional<TraceValue>(TraceArg(result))};
    });
    return result;
}

// IsNull may be asked of any handle.
template <class Result> Result Answer(Call call, Result result) {
    // Any address other than null will do: AnswerOn only compares it with nullptr, so asking
    // IsNull of a null handle is not reported as a fault.
    constexpr int kAnyHandle = 0;
    return AnswerOn(&kAnyHandle, call, result);
}

// The address is read as an Actor before its kind is known, so a handle given to this must point
// at the Actor part of an object. The kind is then what makes the downcast valid: an actor's
// `kind` has to match its real type.
template <class T> T* As(void* address, ActorKind kind) {
    auto* actor = static_cast<Actor*>(address);
    return actor != nullptr && actor->kind == kind ? static_cast<T*>(actor) : nullptr;
}

Camera* AsCamera(void* address) {
    return As<Camera>(address, ActorKind::Camera);
}
Car* AsCar(void* address) {
    return As<Car>(address, ActorKind::Car);
}
Pri* AsPri(void* address) {
    return As<Pri>(address, ActorKind::Pri);
}
Team* AsTeam(void* address) {
    return As<Team>(address, ActorKind::Team);
}
Replay* AsReplay(void* address) {
    return As<Replay>(address, ActorKind::Replay);
}

// Services act on the world of the plugin's own context, while their calls are logged in the
// active world; the two are looked up separately. A context without a world gives null, as a null
// context does.
World* WorldOf(void* context) {
    auto* plugin = static_cast<PluginContext*>(context);
    return plugin != nullptr ? plugin->world : nullptr;
}

// A canvas carries no kind to check, so the handle must be null or really point at a Canvas.
Canvas* AsCanvas(void* address) {
    return static_cast<Canvas*>(address);
}

// Records on the canvas behind a handle, when there is one.
template <class Add> void OnCanvas(void* canvas, const Add& add) {
    if (Canvas* target = AsCanvas(canvas)) {
        add(*target);
    }
}

// Pixels as integers: rounded to nearest, clamped to what an int holds, NaN to 0.
std::int32_t ToPixel(float value) {
    // NaN is the one value that differs from itself. It has to be caught before the clamp, since
    // fmin and fmax pass over a NaN: fmin(1e9, NaN) is 1e9, which would come out as a pixel far to
    // the right.
    if (!(value == value)) {
        return 0;
    }
    // A float holds 1e9 exactly and it lies below the 32-bit limit of 2 147 483 647. Clamping
    // before lround matters where long has 32 bits. Halves round away from zero: 2.5 gives 3 and
    // -2.5 gives -3.
    constexpr float kLimit = 1.0e9f;
    return static_cast<std::int32_t>(std::lround(std::fmax(-kLimit, std::fmin(kLimit, value))));
}

} // namespace

// Null is allowed and ends the counting; handles made earlier still read and change their own
// objects.
void SetActiveWorld(World* world) {
    activeWorld = world;
}
World* ActiveWorld() {
    return activeWorld;
}

// An empty handler takes the earlier one away, so that a null-handle call no world handles stops
// the program again.
void SetNullHandleHandler(NullHandleHandler handler) {
    processNullHandleHandler = std::move(handler);
}

} // namespace host

using namespace host;

// Strings

bool UnrealStringWrapper::IsNull() const {
    return Answer(Call::UnrealStringWrapper_IsNull, address_ == nullptr);
}

std::string UnrealStringWrapper::ToString() const {
    // The handle is the address of a std::string itself, as GetPlayerName makes it; the text is
    // copied out at each call, so a later change of the name shows in the next one.
    const auto* text = static_cast<const std::string*>(address_);
    return AnswerOn(address_, Call::UnrealStringWrapper_ToString, text ? *text : std::string());
}

bool UniqueIDWrapper::IsNull() const {
    return Answer(Call::UniqueIDWrapper_IsNull, address_ == nullptr);
}

std::string UniqueIDWrapper::GetIdString() const {
    const auto* text = static_cast<const std::string*>(address_);
    return AnswerOn(address_, Call::UniqueIDWrapper_GetIdString, text ? *text : std::string());
}

// Boost

bool BoostWrapper::IsNull() const {
    return Answer(Call::BoostWrapper_IsNull, address_ == nullptr);
}

float BoostWrapper::GetCurrentBoostAmount() const {
    const auto* boost = static_cast<const Boost*>(address_);
    return AnswerOn(address_, Call::BoostWrapper_GetCurrentBoostAmount,
                    boost ? boost->amount : 0.0f);
}

// Actors

bool ActorWrapper::IsNull() const {
    return Answer(Call::ActorWrapper_IsNull, address_ == nullptr);
}

Vector ActorWrapper::GetLocation() const {
    // No kind is asked for here: any actor has a location, so this works on cars and cameras
    // alike.
    const auto* actor = static_cast<const Actor*>(address_);
    return AnswerOn(address_, Call::ActorWrapper_GetLocation, actor ? actor->location : Vector{});
}

// Unlike the ActorWrapper version this one insists on a camera: on a car's handle it answers a
// default Vector, not the car's location. It also counts under a Call of its own.
Vector CameraWrapper::GetLocation() const {
    const Camera* camera = AsCamera(address_);
    return AnswerOn(address_, Call::CameraWrapper_GetLocation,
                    camera ? camera->location : Vector{});
}

Rotator CameraWrapper::GetRotation() const {
    const Camera* camera = AsCamera(address_);
    return AnswerOn(address_, Call::CameraWrapper_GetRotation,
                    camera ? camera->rotation : Rotator{});
}

float CameraWrapper::GetFOV() const {
    const Camera* camera = AsCamera(address_);
    return AnswerOn(address_, Call::CameraWrapper_GetFOV, camera ? camera->fov : 0.0f);
}

// The call is logged before the camera moves. On an actor of another kind it is still counted, but
// nothing is moved.
void CameraWrapper::SetLocation(Vector location) {
    RecordOn(address_, Call::CameraWrapper_SetLocation, location);
    if (Camera* camera = AsCamera(address_)) {
        camera->PlaceAt(location);
    }
}

void CameraWrapper::SetRotation(Rotator rotation) {
    RecordOn(address_, Call::CameraWrapper_SetRotation, rotation);
    if (Camera* camera = AsCamera(address_)) {
        camera->TurnTo(rotation);
    }
}

std::string CameraWrapper::GetCameraState() const {
    const Camera* camera = AsCamera(address_);
    return AnswerOn(address_, Call::CameraWrapper_GetCameraState,
                    camera ? camera->state : std::string());
}

std::string CameraWrapper::GetFocusActor() const {
    const Camera* camera = AsCamera(address_);
    return AnswerOn(address_, Call::CameraWrapper_GetFocusActor,
                    camera ? camera->focusActor : std::string());
}

bool CameraWrapper::SetFocusActor(std::string actorName) {
    Camera* camera = AsCamera(address_);
    if (camera != nullptr) {
        // The name is passed without std::move because the record below still needs it.
        camera->FocusOn(actorName);
    }
    // The answer says only that the handle was a camera's; whether an actor of that name exists
    // plays no part in it.
    return AnswerOn(address_, Call::CameraWrapper_SetFocusActor, camera != nullptr, actorName);
}

bool CameraWrapper::SetFlyCamBallTargetMode() {
    Camera* camera = AsCamera(address_);
    if (camera != nullptr) {
        camera->FlyWithBallTarget();
    }
    return AnswerOn(address_, Call::CameraWrapper_SetFlyCamBallTargetMode, camera != nullptr);
}

LinearColor TeamWrapper::GetFontColor() const {
    const Team* team = AsTeam(address_);
    return AnswerOn(address_, Call::TeamWrapper_GetFontColor,
                    team ? team->fontColor : LinearColor{});
}

UnrealStringWrapper PlayerReplicationInfoWrapper::GetPlayerName() const {
    Pri* pri = AsPri(address_);
    // The handle points at the name inside the Pri and owns nothing, so it is good only as long as
    // that Pri lives. The record gets the text itself, which makes the trace readable without
    // following the handle.
    UnrealStringWrapper name(pri ? &pri->name : nullptr);
    AnswerOn(address_, Call::PriWrapper_GetPlayerName, pri ? pri->name : std::string());
    return name;
}

UniqueIDWrapper PlayerReplicationInfoWrapper::GetUniqueIdWrapper() const {
    Pri* pri = AsPri(address_);
    // Borrowed from the Pri in the same way as the name.
    UniqueIDWrapper id(pri ? &pri->uniqueId : nullptr);
    AnswerOn(address_, Call::PriWrapper_GetUniqueIdWrapper, pri ? pri->uniqueId : std::string());
    return id;
}

std::uint8_t PlayerReplicationInfoWrapper::GetTeamNum() const {
    const Pri* pri = AsPri(address_);
    return AnswerOn(address_, Call::PriWrapper_GetTeamNum, pri ? pri->team : std::uint8_t{0});
}

PriWrapper VehicleWrapper::GetPRI() const {
    Car* car = AsCar(address_);
    // The car keeps its hold on the Pri; the wrapper only borrows it. The trace shows true or
    // false for whether there was one.
    Pri* pri = car ? car->pri.get() : nullptr;
    AnswerOn(address_, Call::VehicleWrapper_GetPRI, pri != nullptr);
    return PriWrapper(pri);
}

BoostWrapper VehicleWrapper::GetBoostComponent() const {
    Car* car = AsCar(address_);
    // Null in three cases: no handle, an actor that is not a car, or a car without boost.
    // Otherwise the handle points at what the car holds, so it must not be used once the car's
    // boost is taken away.
    Boost* boost = car && car->boost ? &*car->boost : nullptr;
    AnswerOn(address_, Call::VehicleWrapper_GetBoostComponent, boost != nullptr);
    return BoostWrapper(boost);
}

// Arrays

bool sdk_detail::ArrayIsNull(void* array) {
    // The array functions take an untyped address, so one implementation serves ArrayWrapper of
    // any element type.
    return Answer(Call::ArrayWrapper_IsNull, !array);
}

std::int32_t sdk_detail::ArrayCount(void* array) {
    const auto* list = static_cast<const ActorList*>(array);
    return AnswerOn(array, Call::ArrayWrapper_Count,
                    list ? static_cast<std::int32_t>(list->items.size()) : std::int32_t{0});
}

void* sdk_detail::ArrayGet(void* array, std::int32_t index) {
    auto* list = static_cast<ActorList*>(array);
    Actor* item = nullptr;
    // With three items, indexes 0 to 2 give an item, while -1 and 3 give null. An index out of
    // range is not reported as a fault; only a null array is.
    if (list != nullptr && index >= 0 && static_cast<std::size_t>(index) < list->items.size()) {
        item = list->items[static_cast<std::size_t>(index)].get();
    }
    AnswerOn(array, Call::ArrayWrapper_Get, item != nullptr, index);
    // The pointer goes out as an Actor's address, which is the form As expects when the element's
    // wrapper is used later.
    return item;
}

ArrayWrapper<CarWrapper> GameEventWrapper::GetCars() const {
    Replay* replay = AsReplay(address_);
    // A missing list and an empty one differ: the first gives a null handle, the second a valid
    // handle whose count is 0.
    ActorList* cars = replay && replay->cars ? &*replay->cars : nullptr;
    AnswerOn(address_, Call::GameEventWrapper_GetCars, cars != nullptr);
    return ArrayWrapper<CarWrapper>(cars);
}

ArrayWrapper<TeamWrapper> TeamGameEventWrapper::GetTeams() const {
    Replay* replay = AsReplay(address_);
    ActorList* teams = replay && replay->teams ? &*replay->teams : nullptr;
    AnswerOn(address_, Call::TeamGameEventWrapper_GetTeams, teams != nullptr);
    return ArrayWrapper<TeamWrapper>(teams);
}

// Canvas

Vector2 CanvasWrapper::GetSize() const {
    const Canvas* canvas = AsCanvas(address_);
    const Vector2 size = canvas ? canvas->size : Vector2{};
    // Even a question leaves a mark on the canvas: the size answered is added to its record,
    // although the method is const for the caller.
    OnCanvas(address_, [&](Canvas& c) { c.AddGetSize(size); });
    return AnswerOn(address_, Call::CanvasWrapper_GetSize, size);
}

void CanvasWrapper::SetColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                             std::uint8_t alpha) {
    RecordOn(address_, Call::CanvasWrapper_SetColor, red, green, blue, alpha);
    OnCanvas(address_, [&](Canvas& c) { c.AddSetColor(red, green, blue, alpha); });
}

// Both colour overloads count as the same Call; in a trace they differ by their arguments, four
// integers there and one LinearColor here.
void CanvasWrapper::SetColor(LinearColor color) {
    RecordOn(address_, Call::CanvasWrapper_SetColor, color);
    OnCanvas(address_, [&](Canvas& c) { c.AddSetColor(color); });
}

void CanvasWrapper::SetPosition(Vector2 position) {
    RecordOn(address_, Call::CanvasWrapper_SetPosition, position);
    OnCanvas(address_, [&](Canvas& c) { c.AddSetPosition(position); });
}

// The fractional position reaches the canvas as it is; no rounding takes place here.
void CanvasWrapper::SetPosition(Vector2F position) {
    RecordOn(address_, Call::CanvasWrapper_SetPosition, position);
    OnCanvas(address_, [&](Canvas& c) { c.AddSetPosition(position); });
}

void CanvasWrapper::FillBox(Vector2 size) {
    RecordOn(address_, Call::CanvasWrapper_FillBox, size);
    OnCanvas(address_, [&](Canvas& c) { c.AddFillBox(size); });
}

void CanvasWrapper::FillBox(Vector2F size) {
    RecordOn(address_, Call::CanvasWrapper_FillBox, size);
    OnCanvas(address_, [&](Canvas& c) { c.AddFillBox(size); });
}

void CanvasWrapper::DrawString(std::string text, float xScale, float yScale) {
    // The text is logged before it is moved into the canvas; the other way round the trace would
    // show a string already emptied.
    RecordOn(address_, Call::CanvasWrapper_DrawString, text, xScale, yScale);
    if (Canvas* canvas = AsCanvas(address_)) {
        canvas->AddDrawString(std::move(text), xScale, yScale);
    }
}

Vector2F CanvasWrapper::GetStringSize(std::string text, float xScale, float yScale) const {
    Canvas* canvas = AsCanvas(address_);
    // Measured first, since both the trace and the canvas record the answer. A canvas without a
    // metrics function gives a default Vector2F, as a null handle does.
    const Vector2F size =
        canvas && canvas->metrics ? canvas->metrics(text, xScale, yScale) : Vector2F{};
    AnswerOn(address_, Call::CanvasWrapper_GetStringSize, size, text, xScale, yScale);
    if (canvas != nullptr) {
        // The last use of the text, so it can be moved.
        canvas->AddGetStringSize(std::move(text), xScale, yScale, size);
    }
    return size;
}

void CanvasWrapper::DrawLine(Vector2 start, Vector2 end, float width) {
    RecordOn(address_, Call::CanvasWrapper_DrawLine, start, end, width);
    OnCanvas(address_, [&](Canvas& c) { c.AddDrawLine(start, end, width); });
}

// Without a width the record holds two arguments and the canvas gets its own two-argument form; no
// default width is filled in here.
void CanvasWrapper::DrawLine(Vector2F start, Vector2F end) {
    RecordOn(address_, Call::CanvasWrapper_DrawLine, start, end);
    OnCanvas(address_, [&](Canvas& c) { c.AddDrawLine(start, end); });
}

void CanvasWrapper::DrawLine(Vector2F start, Vector2F end, float width) {
    RecordOn(address_, Call::CanvasWrapper_DrawLine, start, end, width);
    OnCanvas(address_, [&](Canvas& c) { c.AddDrawLine(start, end, width); });
}

namespace {
// Shared by both projections, so the whole-pixel answer is always the rounded form of the
// fractional one.
Vector2F ProjectOn(const Canvas* canvas, Vector location) {
    return canvas != nullptr ? canvas->Project(location) : Vector2F{};
}
} // namespace

Vector2 CanvasWrapper::Project(Vector location) const {
    const Vector2F point = ProjectOn(AsCanvas(address_), location);
    // A point at (100.6, 50.4) becomes (101, 50). The canvas and the trace both get this rounded
    // pixel, exactly what the plugin sees.
    const Vector2 pixel{ToPixel(point.X), ToPixel(point.Y)};
    OnCanvas(address_, [&](Canvas& c) { c.AddProject(location, pixel); });
    return AnswerOn(address_, Call::CanvasWrapper_Project, pixel, location);
}

Vector2F CanvasWrapper::ProjectF(Vector location) const {
    const Vector2F point = ProjectOn(AsCanvas(address_), location);
    OnCanvas(address_, [&](Canvas& c) { c.AddProject(location, point); });
    return AnswerOn(address_, Call::CanvasWrapper_ProjectF, point, location);
}

// Services

void CVarManagerWrapper::registerNotifier(std::string command, CommandCallback callback,
                                          std::string description, std::uint8_t permissions) {
    // Recording comes first because it reads the strings and the call-back that are moved into the
    // notifier below.
    RecordOn(address_, Call::CVarManagerWrapper_registerNotifier, command, callback, description,
             permissions);
    auto* context = static_cast<PluginContext*>(address_);
    if (World* world = WorldOf(context)) {
        // The entry is appended without a look at earlier ones, so registering a command twice
        // leaves two notifiers. `context` can be read here because WorldOf gives a world only for
        // a context that is not null.
        world->notifiers.push_back(Notifier{context->owner, std::move(command), std::move(callback),
                                            std::move(description), permissions});
    }
}

void CVarManagerWrapper::setBind(std::string key, std::string command) {
    RecordOn(address_, Call::CVarManagerWrapper_setBind, key, command);
    if (World* world = WorldOf(address_)) {
        // One command per key: a later bind of the same key replaces the earlier one, and no owner
        // is kept with it.
        world->binds[std::move(key)] = std::move(command);
    }
}

bool GameWrapper::IsInReplay() const {
    const World* world = WorldOf(address_);
    return AnswerOn(address_, Call::GameWrapper_IsInReplay, world != nullptr && world->inReplay);
}

CameraWrapper GameWrapper::GetCamera() const {
    World* world = WorldOf(address_);
    Camera* camera = world ? world->camera.get() : nullptr;
    AnswerOn(address_, Call::GameWrapper_GetCamera, camera != nullptr);
    return CameraWrapper(camera);
}

ReplayServerWrapper GameWrapper::GetGameEventAsReplay() const {
    World* world = WorldOf(address_);
    // Outside a replay the answer is a null handle even if the world holds a Replay object, which
    // keeps this in step with IsInReplay.
    Replay* replay = world && world->inReplay ? world->replay.get() : nullptr;
    AnswerOn(address_, Call::GameWrapper_GetGameEventAsReplay, replay != nullptr);
    return ReplayServerWrapper(replay);
}

std::int32_t GameWrapper::GetFNameIndexByString(std::string name) const {
    const World* world = WorldOf(address_);
    // Without a world the index is 0; the name is recorded with the answer either way.
    return AnswerOn(address_, Call::GameWrapper_GetFNameIndexByString,
                    world ? world->NameIndex(name) : std::int32_t{0}, name);
}

void GameWrapper::RegisterDrawable(DrawableCallback callback) {
    RecordOn(address_, Call::GameWrapper_RegisterDrawable, callback);
    auto* context = static_cast<PluginContext*>(address_);
    if (World* world = WorldOf(context)) {
        // Drawables stay in the order registered, each with the owner from its plugin's context.
        world->drawables.push_back(Drawable{context->owner, std::move(callback)});
    }
}

void GameWrapper::HookEventPost(std::string eventName, EventCallback callback) {
    RecordOn(address_, Call::GameWrapper_HookEventPost, eventName, callback);
    auto* context = static_cast<PluginContext*>(address_);
    if (World* world = WorldOf(context)) {
        // Hooks on the same event add up: a second one for the same name stands after the first
        // and does not replace it.
        world->postHooks.push_back(
            PostHook{context->owner, std::move(eventName), std::move(callback)});
    }
}

void GameWrapper::HookActorEventWithCaller(std::string eventName,
                                           CallerEventCallback<ActorWrapper> callback) {
    // Logged under the name HookEventWithCaller, which is the one to look for in a trace or in the
    // counts.
    RecordOn(address_, Call::GameWrapper_HookEventWithCaller, eventName, callback);
    auto* context = static_cast<PluginContext*>(address_);
    if (World* world = WorldOf(context)) {
        world->callerHooks.push_back(
            CallerHook{context->owner, std::move(eventName), std::move(callback)});
    }
}

UINT host::RecordSendInput(UINT cInputs, INPUT* pInputs, int cbSize) {
    World* world = ActiveWorld();
    // A wrong record size rejects the whole batch, because the array could not be stepped through
    // with this INPUT's layout.
    const bool valid = pInputs != nullptr && cbSize == static_cast<int>(sizeof(INPUT));
    std::vector<TraceValue> flags; // one argument per record
    for (UINT i = 0; valid && i < cInputs; ++i) {
        // Only mouse records carry mouse flags, so another kind gives 0 in its place. A key event
        // followed by a mouse event thus gives two arguments, 0 and the mouse's flags.
        flags.push_back(TraceArg(pInputs[i].type == INPUT_MOUSE ? pInputs[i].mi.dwFlags : 0u));
    }
    if (world != nullptr) {
        world->calls.Count(Call::SendInput);
        if (valid) {
            // The log keeps complete copies in the order sent, so the caller may reuse its array
            // afterwards. A rejected batch adds nothing here, though its call has been counted.
            world->inputLog.insert(world->inputLog.end(), pInputs, pInputs + cInputs);
        }
        if (world->calls.Recording()) {
            RecordCall(*world, Call::SendInput, std::move(flags), TraceArg(valid ? cInputs : 0u),
                       false);
        }
    }
    // The answer does not depend on a world: three valid records give 3 even when none is active,
    // and a rejected batch gives 0.
    return valid ? cInputs : 0;
}

#if !defined(_WIN32)
// Windows has a function of this name itself; elsewhere this definition, with C linkage, lets a
// call to SendInput link and end up in the record.
extern "C" UINT SendInput(UINT cInputs, INPUT* pInputs, int cbSize) {
    return RecordSendInput(cInputs, pInputs, cbSize);
}
#endif
