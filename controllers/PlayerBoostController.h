#pragma once

#include "ControllerBase.h"

#include <string>
#include <vector>

namespace tactora {

extern bool boostShown;

// Each car's boost amount, 0 to 100, written at the car's place on screen.
class PlayerBoostController final : public ControllerBase {
public:
    using ControllerBase::ControllerBase;

    std::vector<KeyHint> GetKeyHints() override;

    void ToggleBoost(std::vector<std::string> words); // show_player_boost
    void DrawBoostAmounts(CanvasWrapper canvas);
};

} // namespace tactora
