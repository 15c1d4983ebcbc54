#pragma once

// The record of every SDK call a plugin makes: a count per operation, always kept, and, while
// some reader asks for them, each call with its arguments and result, kept until the frame
// loop starts the next frame. The arguments are kept as plain values; only the trace writer
// turns them into JSON, so the JSON library stays out of every unit that includes the world.

#include "sdk/value_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace host {

#define TACTORA_SDK_CALLS(X)                                                                       \
    X(UnrealStringWrapper_IsNull, "UnrealStringWrapper::IsNull")                                   \
    X(UnrealStringWrapper_ToString, "UnrealStringWrapper::ToString")                               \
    X(UniqueIDWrapper_IsNull, "UniqueIDWrapper::IsNull")                                           \
    X(UniqueIDWrapper_GetIdString, "UniqueIDWrapper::GetIdString")                                 \
    X(BoostWrapper_IsNull, "BoostWrapper::IsNull")                                                 \
    X(BoostWrapper_GetCurrentBoostAmount, "BoostWrapper::GetCurrentBoostAmount")                   \
    X(ActorWrapper_IsNull, "ActorWrapper::IsNull")                                                 \
    X(ActorWrapper_GetLocation, "ActorWrapper::GetLocation")                                       \
    X(CameraWrapper_GetLocation, "CameraWrapper::GetLocation")                                     \
    X(CameraWrapper_GetRotation, "CameraWrapper::GetRotation")                                     \
    X(CameraWrapper_GetFOV, "CameraWrapper::GetFOV")                                               \
    X(CameraWrapper_SetLocation, "CameraWrapper::SetLocation")                                     \
    X(CameraWrapper_SetRotation, "CameraWrapper::SetRotation")                                     \
    X(CameraWrapper_GetCameraState, "CameraWrapper::GetCameraState")                               \
    X(CameraWrapper_GetFocusActor, "CameraWrapper::GetFocusActor")                                 \
    X(CameraWrapper_SetFocusActor, "CameraWrapper::SetFocusActor")                                 \
    X(CameraWrapper_SetFlyCamBallTargetMode, "CameraWrapper::SetFlyCamBallTargetMode")             \
    X(TeamWrapper_GetFontColor, "TeamWrapper::GetFontColor")                                       \
    X(PriWrapper_GetPlayerName, "PlayerReplicationInfoWrapper::GetPlayerName")                     \
    X(PriWrapper_GetUniqueIdWrapper, "PlayerReplicationInfoWrapper::GetUniqueIdWrapper")           \
    X(PriWrapper_GetTeamNum, "PlayerReplicationInfoWrapper::GetTeamNum")                           \
    X(VehicleWrapper_GetPRI, "VehicleWrapper::GetPRI")                                             \
    X(VehicleWrapper_GetBoostComponent, "VehicleWrapper::GetBoostComponent")                       \
    X(ArrayWrapper_IsNull, "ArrayWrapper::IsNull")                                                 \
    X(ArrayWrapper_Count, "ArrayWrapper::Count")                                                   \
    X(ArrayWrapper_Get, "ArrayWrapper::Get")                                                       \
    X(GameEventWrapper_GetCars, "GameEventWrapper::GetCars")                                       \
    X(TeamGameEventWrapper_GetTeams, "TeamGameEventWrapper::GetTeams")                             \
    X(CanvasWrapper_GetSize, "CanvasWrapper::GetSize")                                             \
    X(CanvasWrapper_SetColor, "CanvasWrapper::SetColor")                                           \
    X(CanvasWrapper_SetPosition, "CanvasWrapper::SetPosition")                                     \
    X(CanvasWrapper_FillBox, "CanvasWrapper::FillBox")                                             \
    X(CanvasWrapper_DrawString, "CanvasWrapper::DrawString")                                       \
    X(CanvasWrapper_GetStringSize, "CanvasWrapper::GetStringSize")                                 \
    X(CanvasWrapper_DrawLine, "CanvasWrapper::DrawLine")                                           \
    X(CanvasWrapper_Project, "CanvasWrapper::Project")                                             \
    X(CanvasWrapper_ProjectF, "CanvasWrapper::ProjectF")                                           \
    X(CVarManagerWrapper_registerNotifier, "CVarManagerWrapper::registerNotifier")                 \
    X(CVarManagerWrapper_setBind, "CVarManagerWrapper::setBind")                                   \
    X(GameWrapper_IsInReplay, "GameWrapper::IsInReplay")                                           \
    X(GameWrapper_GetCamera, "GameWrapper::GetCamera")                                             \
    X(GameWrapper_GetGameEventAsReplay, "GameWrapper::GetGameEventAsReplay")                       \
    X(GameWrapper_GetFNameIndexByString, "GameWrapper::GetFNameIndexByString")                     \
    X(GameWrapper_RegisterDrawable, "GameWrapper::RegisterDrawable")                               \
    X(GameWrapper_HookEventPost, "GameWrapper::HookEventPost")                                     \
    X(GameWrapper_HookEventWithCaller, "GameWrapper::HookEventWithCaller")                         \
    X(SendInput, "SendInput")

enum class Call : std::uint16_t {
#define TACTORA_CALL_ENUM(id, name) id,
    TACTORA_SDK_CALLS(TACTORA_CALL_ENUM)
#undef TACTORA_CALL_ENUM
};

inline constexpr std::size_t kCallKinds = 0
#define TACTORA_CALL_COUNT(id, name) +1
    TACTORA_SDK_CALLS(TACTORA_CALL_COUNT)
#undef TACTORA_CALL_COUNT
    ;

constexpr std::string_view CallName(Call call) {
    constexpr std::array<std::string_view, kCallKinds> names{
#define TACTORA_CALL_NAME(id, name) name,
        TACTORA_SDK_CALLS(TACTORA_CALL_NAME)
#undef TACTORA_CALL_NAME
    };
    return names[static_cast<std::size_t>(call)];
}

// One argument or result of a call: null stands for a call-back, and one integer type for
// every integral one.
using TraceValue = std::variant<std::nullptr_t, bool, std::int64_t, float, std::string, Vector,
                                Vector2, Vector2F, Rotator, LinearColor>;

// One call as the plugin made it. The SDK layer builds it in one place (its Log), so that a
// field filled only when a reader asks for it is one member here and one line there.
struct TraceEntry {
    std::int64_t frame = -1;
    Call call{};
    std::vector<TraceValue> args;
    std::optional<TraceValue> result; // none: the call answers nothing
    bool nullHandle = false;          // made through a null handle (see NullHandleLog)
};

// Something the host did to the plugin's world, told among the calls it caused: an input of
// the scenario or of a user, the replay flag changing, a module unloaded or loaded, a session
// played again. A trace shows it as Host::NAME.
struct HostEvent {
    std::int64_t frame = -1;
    std::string name;
    std::vector<TraceValue> args;
    std::string note;
    std::size_t at = 0; // how many of the calls told with it came before it
};

class CallLog {
public:
    void Count(Call call) { ++counts_[static_cast<std::size_t>(call)]; }
    std::uint64_t Count(Call call) const { return counts_[static_cast<std::size_t>(call)]; }
    std::uint64_t Total() const {
        std::uint64_t total = 0;
        for (auto count : counts_) {
            total += count;
        }
        return total;
    }
    const std::array<std::uint64_t, kCallKinds>& Counts() const { return counts_; }
    void ResetCounts() { counts_.fill(0); }

    // A reader that wants each call's record asks for it while it exists; the records, and
    // their arguments, are built only while one does.
    class Asking {
    public:
        explicit Asking(CallLog& log) : log_(log) { ++log_.readers_; }
        ~Asking() { --log_.readers_; }
        Asking(const Asking&) = delete;
        Asking& operator=(const Asking&) = delete;

    private:
        CallLog& log_;
    };
    // While one exists, calls are counted and not recorded: a frame no reader will see.
    class Unseen {
    public:
        explicit Unseen(CallLog& log) : log_(log) { ++log_.unseen_; }
        ~Unseen() { --log_.unseen_; }
        Unseen(const Unseen&) = delete;
        Unseen& operator=(const Unseen&) = delete;

    private:
        CallLog& log_;
    };
    bool Recording() const { return readers_ > 0 && unseen_ == 0; }

    void Record(TraceEntry entry) { recorded_.push_back(std::move(entry)); }
    // The calls recorded since the frame loop last cleared them, in order.
    const std::vector<TraceEntry>& Recorded() const { return recorded_; }
    // Empties the records and keeps their storage for the next frame's.
    void ClearRecorded() { recorded_.clear(); }

private:
    std::array<std::uint64_t, kCallKinds> counts_{};
    int readers_ = 0;
    int unseen_ = 0;
    std::vector<TraceEntry> recorded_;
};

} // namespace host
