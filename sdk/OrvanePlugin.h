#pragma once

// The plugin base class and descriptor that the host reads. The host writes the two handles
// straight into the object, so the layout below is part of the contract with the host:
// virtual-table pointer, commandManager, gameHandle, and no virtual destructor.

#include "sdk_export.h"
#include "wrappers.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orvane::Plugin {

class TACTORA_PLUGIN_API OrvanePlugin {
public:
    OrvanePlugin();
    OrvanePlugin(const OrvanePlugin& other);
    OrvanePlugin(OrvanePlugin&& other) noexcept;
    OrvanePlugin& operator=(const OrvanePlugin& other);
    OrvanePlugin& operator=(OrvanePlugin&& other) noexcept;
    ~OrvanePlugin(); // deliberately not virtual: the host owns objects through shared_ptr

    virtual void onLoad();
    virtual void onUnload();

    std::shared_ptr<CVarManagerWrapper> commandManager;
    std::shared_ptr<GameWrapper> gameHandle;
};

// What the host finds under the exported name `exports`.
struct PluginDescriptor {
    std::uint64_t apiVersion;
    const char* sourceFile;
    const char* className;
    const char* pluginName;
    const char* pluginVersion;
    std::uint64_t pluginType;
    std::shared_ptr<OrvanePlugin>* (*getPlugin)();
    void (*deleteMe)();
};

inline constexpr std::uint64_t kPluginApiVersion = 95;
inline constexpr std::uint64_t kPluginTypeReplay = 16;

} // namespace Orvane::Plugin

static_assert(sizeof(void*) == 8, "the host contract is 64-bit only");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Orvane::Plugin::OrvanePlugin, commandManager) == 8);
static_assert(offsetof(Orvane::Plugin::OrvanePlugin, gameHandle) == 24);
#pragma GCC diagnostic pop
static_assert(sizeof(Orvane::Plugin::OrvanePlugin) == 40);
static_assert(offsetof(Orvane::Plugin::PluginDescriptor, getPlugin) == 48);
static_assert(sizeof(Orvane::Plugin::PluginDescriptor) == 64);
