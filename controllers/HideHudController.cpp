/*
 * Flips one process-wide flag and rewords the shared hint in the same call, so the two stay in
 * step.
 */
#include "HideHudController.h"

namespace tactora {

bool hudHidden = false;

std::vector<KeyHint> HideHudController::GetKeyHints() {
    return {hudHint};
}

void HideHudController::ToggleHud(std::vector<std::string> /*words*/) {
    hudHidden = !hudHidden;
    hudHint.label = hudHidden ? "Show HUD" : "Hide HUD";
}

} // namespace tactora
