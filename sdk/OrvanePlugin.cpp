#include "OrvanePlugin.h"

#include <utility>

namespace Orvane::Plugin {

OrvanePlugin::OrvanePlugin() = default;

OrvanePlugin::OrvanePlugin(const OrvanePlugin& other)
    : commandManager(other.commandManager), gameHandle(other.gameHandle) {}

OrvanePlugin::OrvanePlugin(OrvanePlugin&& other) noexcept
    : commandManager(std::move(other.commandManager)), gameHandle(std::move(other.gameHandle)) {}

// Assignments release the old commandManager before the old gameHandle; the swap idiom would
// release them in the destructor's order instead, so the releases are spelled out.
OrvanePlugin& OrvanePlugin::operator=(const OrvanePlugin& other) {
    auto newCommandManager = other.commandManager; // taken first: other may be *this
    auto newGameHandle = other.gameHandle;
    auto oldCommandManager = std::exchange(commandManager, std::move(newCommandManager));
    auto oldGameHandle = std::exchange(gameHandle, std::move(newGameHandle));
    oldCommandManager.reset();
    oldGameHandle.reset();
    return *this;
}

OrvanePlugin& OrvanePlugin::operator=(OrvanePlugin&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    auto oldCommandManager = std::exchange(commandManager, std::move(other.commandManager));
    auto oldGameHandle = std::exchange(gameHandle, std::move(other.gameHandle));
    oldCommandManager.reset();
    oldGameHandle.reset();
    return *this;
}

// Members die in reverse declaration order: gameHandle first, then commandManager.
OrvanePlugin::~OrvanePlugin() = default;

void OrvanePlugin::onLoad() {}
void OrvanePlugin::onUnload() {}

} // namespace Orvane::Plugin
