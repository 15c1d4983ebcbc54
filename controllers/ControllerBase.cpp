/*
 * Gives controllers an empty hint list by default and forwards game lookups to GameOf.
 */
#include "ControllerBase.h"

namespace tactora {

std::vector<KeyHint> ControllerBase::GetKeyHints() {
    return {};
}

GameWrapper ControllerBase::Game() const {
    return GameOf(plugin);
}

} // namespace tactora
