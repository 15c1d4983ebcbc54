#include "CameraFocusController.h"

namespace tactora {

std::vector<KeyHint> playerHints;
std::array<std::string, kFocusSlotCount> focusSlots;

void CameraFocusController::OnReplayTick() {}

void CameraFocusController::OnKeyPress(ActorWrapper /*caller*/, void* /*params*/,
                                       std::string /*eventName*/) {}

Roster CameraFocusController::SortRoster(Roster roster) { return roster; }

Roster CameraFocusController::SortByName(Roster roster) { return roster; }

void CameraFocusController::UpdateFocusSlots(Roster /*roster*/) {}

std::vector<KeyHint> CameraFocusController::BuildPlayerHints(Roster /*roster*/) { return {}; }

std::int32_t CameraFocusController::CountFocusSlots() {
    std::int32_t count = 0;
    for (const auto& slot : focusSlots) {
        count += slot.empty() ? 0 : 1;
    }
    return count;
}

} // namespace tactora
