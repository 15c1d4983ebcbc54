/*
 * Gives plugins a typed view of what the host owns: a wrapper is just an address, and its calls go
 * to the SDK library. Calls return further wrappers, so a path such as GetGameEventAsReplay,
 * GetCars, Get, GetPRI and GetPlayerName can be followed without a null test at each step. Control
 * flows the other way through the std::function types: commands are registered on
 * CVarManagerWrapper, draw and event call-backs on GameWrapper, and drawing is done on the
 * CanvasWrapper that a draw call-back receives.
 */
#pragma once

// Value handles on the host's game objects and the host's services. A handle never owns the
// object behind it; a null handle answers every call with a neutral value.

#include "sdk_export.h"
#include "value_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

class CanvasWrapper;
class ActorWrapper;

// Every handle is one address; the host decides what lies behind it.
class ObjectHandle {
public:
    // Explicit, so a bare pointer does not turn into a handle implicitly; with no argument the
    // handle is null.
    constexpr explicit ObjectHandle(void* address = nullptr) noexcept : address_(address) {}
    void* memory_address() const noexcept { return address_; }

protected:
    // The one data member of the whole family: derived wrappers add methods but no fields, so
    // copying a CarWrapper into an ActorWrapper loses no data.
    void* address_;
};

class SDK_API UnrealStringWrapper : public ObjectHandle {
public:
    using ObjectHandle::ObjectHandle;
    bool IsNull() const;
    std::string ToString() const;
};

class SDK_API UniqueIDWrapper : public ObjectHandle {
public:
    using ObjectHandle::ObjectHandle;
    bool IsNull() const;
    std::string GetIdString() const;
};

class SDK_API BoostWrapper : public ObjectHandle {
public:
    using ObjectHandle::ObjectHandle;
    bool IsNull() const;
    float GetCurrentBoostAmount() const;
};

class SDK_API ActorWrapper : public ObjectHandle {
public:
    using ObjectHandle::ObjectHandle;
    bool IsNull() const;
    Vector GetLocation() const;
};

// GetLocation here hides the one in ActorWrapper and is not virtual, so the static type decides: a
// camera passed as an ActorWrapper gets the actor's version.
class SDK_API CameraWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    Vector GetLocation() const;
    Rotator GetRotation() const;
    float GetFOV() const; // horizontal field of view, degrees
    void SetLocation(Vector location);
    void SetRotation(Rotator rotation);
    std::string GetCameraState() const;
    std::string GetFocusActor() const;
    bool SetFocusActor(std::string actorName);
    bool SetFlyCamBallTargetMode();
};

class SDK_API TeamWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    LinearColor GetFontColor() const; // 0..1 scale
};

class SDK_API PlayerReplicationInfoWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    UnrealStringWrapper GetPlayerName() const;
    UniqueIDWrapper GetUniqueIdWrapper() const;
    std::uint8_t GetTeamNum() const;
};
using PriWrapper = PlayerReplicationInfoWrapper;

class SDK_API VehicleWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    PriWrapper GetPRI() const;
    BoostWrapper GetBoostComponent() const;
};

class SDK_API CarWrapper : public VehicleWrapper {
public:
    using VehicleWrapper::VehicleWrapper;
};

namespace sdk_detail {
// Untyped helpers let the ArrayWrapper template live in this header while the list access itself
// stays in the library.
SDK_API bool ArrayIsNull(void* array);
SDK_API std::int32_t ArrayCount(void* array);
SDK_API void* ArrayGet(void* array, std::int32_t index);
} // namespace sdk_detail

// A host-owned list of actors. Get answers a null handle for an index out of range.
template <class Element> class ArrayWrapper : public ObjectHandle {
    // Get builds an Element from a raw address, which the actor wrappers allow because they
    // inherit the address constructor.
    static_assert(std::is_base_of_v<ActorWrapper, Element>);

public:
    using ObjectHandle::ObjectHandle;
    bool IsNull() const { return sdk_detail::ArrayIsNull(address_); }
    std::int32_t Count() const { return sdk_detail::ArrayCount(address_); }
    Element Get(std::int32_t index) const { return Element(sdk_detail::ArrayGet(address_, index)); }
};

class SDK_API GameEventWrapper : public ActorWrapper {
public:
    using ActorWrapper::ActorWrapper;
    ArrayWrapper<CarWrapper> GetCars() const;
};

class SDK_API TeamGameEventWrapper : public GameEventWrapper {
public:
    using GameEventWrapper::GameEventWrapper;
    ArrayWrapper<TeamWrapper> GetTeams() const;
};

class SDK_API ReplayServerWrapper : public TeamGameEventWrapper {
public:
    using TeamGameEventWrapper::TeamGameEventWrapper;
};

// Colour and position are set first and then used by the fill and text calls that follow. The
// argument type picks the overload: Vector2 for whole pixels, Vector2F for fractions.
class SDK_API CanvasWrapper : public ObjectHandle {
public:
    using ObjectHandle::ObjectHandle;
    Vector2 GetSize() const;
    void SetColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
    // A colour from TeamWrapper::GetFontColor is on the 0..1 scale and must be multiplied by 255
    // before it is passed here: 0.5 becomes 127.5.
    void SetColor(LinearColor color); // components on the 0..255 scale
    void SetPosition(Vector2 position);
    void SetPosition(Vector2F position);
    void FillBox(Vector2 size);
    void FillBox(Vector2F size);
    void DrawString(std::string text, float xScale, float yScale);
    Vector2F GetStringSize(std::string text, float xScale, float yScale) const;
    void DrawLine(Vector2 start, Vector2 end, float width);
    void DrawLine(Vector2F start, Vector2F end);
    void DrawLine(Vector2F start, Vector2F end, float width);
    Vector2 Project(Vector location) const;
    Vector2F ProjectF(Vector location) const;
};

using CommandCallback = std::function<void(std::vector<std::string>)>;
using DrawableCallback = std::function<void(CanvasWrapper)>;
using EventCallback = std::function<void(std::string)>;
// The middle argument is the event's parameter block, passed untyped, so the receiver must know
// the layout that belongs to the event it hooked.
template <class Caller> using CallerEventCallback = std::function<void(Caller, void*, std::string)>;

class SDK_API CVarManagerWrapper : public ObjectHandle {
public:
    using ObjectHandle::ObjectHandle;
    void registerNotifier(std::string command, CommandCallback callback, std::string description,
                          std::uint8_t permissions);
    void setBind(std::string key, std::string command);
};

class SDK_API GameWrapper : public ObjectHandle {
public:
    using ObjectHandle::ObjectHandle;
    bool IsInReplay() const;
    CameraWrapper GetCamera() const;
    ReplayServerWrapper GetGameEventAsReplay() const;
    std::int32_t GetFNameIndexByString(std::string name) const;
    void RegisterDrawable(DrawableCallback callback);
    void HookEventPost(std::string eventName, EventCallback callback);

    // The host calls back with the event's caller, its parameter block and its name. Only
    // ActorWrapper callers are offered.
    template <class Caller>
    void HookEventWithCaller(std::string eventName, CallerEventCallback<Caller> callback) {
        // The call below leads to a single non-template function that takes ActorWrapper
        // call-backs; another Caller stops here at compile time with a plain message.
        static_assert(std::is_same_v<Caller, ActorWrapper>, "only ActorWrapper callers");
        HookActorEventWithCaller(std::move(eventName), std::move(callback));
    }

private:
    void HookActorEventWithCaller(std::string eventName,
                                  CallerEventCallback<ActorWrapper> callback);
};
