#include "PlayerBoostController.h"

namespace tactora {

bool boostShown = false;

std::vector<KeyHint> PlayerBoostController::GetKeyHints() { return {boostHint}; }

void PlayerBoostController::ToggleBoost(std::vector<std::string> /*words*/) {
    boostShown = !boostShown;
}

void PlayerBoostController::DrawBoostAmounts(CanvasWrapper /*canvas*/) {}

} // namespace tactora
