#pragma once

// The record of every SDK call a plugin makes: a count per operation, always kept, and an
// optional trace of each call with its arguments and result.

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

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

// A float as the shortest decimal that reads back as the same float (0.15f is 0.15, not
// 0.15000000596046448). Infinities and NaN, which JSON cannot hold, become null.
inline nlohmann::json TraceNumber(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text - 1, value);
    *written.ptr = '\0';
    const double shortest = std::strtod(text, nullptr);
    return value == value && shortest - shortest == 0.0 ? nlohmann::json(shortest)
                                                        : nlohmann::json(nullptr);
}

struct TraceEntry {
    std::int64_t frame = -1;
    Call call{};
    nlohmann::json args = nlohmann::json::array();
    bool hasResult = false;
    nlohmann::json result;
    bool nullHandle = false; // made through a null handle (see NullHandleLog)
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

    // Set a sink to receive every call in order; arguments are only built while one is set.
    std::function<void(const TraceEntry&)> sink;
    bool Tracing() const { return static_cast<bool>(sink); }

private:
    std::array<std::uint64_t, kCallKinds> counts_{};
};

} // namespace host
