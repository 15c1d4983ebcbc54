#pragma once

#include "ControllerBase.h"

#include <string>
#include <vector>

namespace tactora {

extern bool hudHidden;

// Hides and shows the plugin's own bars; the pinned HUD hint says what the key does next.
class HideHudController final : public ControllerBase {
public:
    using ControllerBase::ControllerBase;

    std::vector<KeyHint> GetKeyHints() override;

    void ToggleHud(std::vector<std::string> words); // hide_hud
};

} // namespace tactora
