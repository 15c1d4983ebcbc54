#include "ControllerBase.h"

#include "plugin/Tactora.h"

namespace tactora {

std::vector<KeyHint> ControllerBase::GetKeyHints() { return {}; }

GameWrapper ControllerBase::Game() const {
    if (plugin == nullptr || !plugin->gameHandle) {
        return GameWrapper{};
    }
    return *plugin->gameHandle;
}

} // namespace tactora
