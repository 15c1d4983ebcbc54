#pragma once

#include "ControllerBase.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tactora {

inline constexpr std::size_t kFocusSlotCount = 8;
// The hint colour of a player whose team the replay does not list.
inline constexpr LinearColor kNoTeamColor{0.5f, 0.5f, 0.5f, 1.0f};

extern std::vector<KeyHint> playerHints;
extern std::array<std::string, kFocusSlotCount> focusSlots;

using Roster = std::vector<PriWrapper>;

// The replay's players in number-key order, and the number keys that put the camera on them.
class CameraFocusController final : public ControllerBase {
public:
    using ControllerBase::ControllerBase;

    void OnReplayTick();
    void OnKeyPress(ActorWrapper caller, void* params, std::string eventName);

    Roster SortRoster(Roster roster);
    Roster SortByName(Roster roster);
    void UpdateFocusSlots(Roster roster);
    std::vector<KeyHint> BuildPlayerHints(Roster roster);
    std::int32_t CountFocusSlots();
};

} // namespace tactora
