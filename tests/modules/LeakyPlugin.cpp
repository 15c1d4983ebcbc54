// A plugin that loses one allocation in onLoad. The leak report of a sanitizer build must name
// this file although the module is unloaded before the process ends.

#include "sdk/OrvanePlugin.h"

#include <memory>

using Orvane::Plugin::OrvanePlugin;
using Orvane::Plugin::PluginDescriptor;

namespace {

int* volatile lost = nullptr;

class LeakyPlugin final : public OrvanePlugin {
public:
    void onLoad() override {
        lost = new int[4]{1, 2, 3, 4};
        lost = nullptr;
    }
};

std::shared_ptr<OrvanePlugin> instance;

} // namespace

extern "C" {

TACTORA_PLUGIN_API std::shared_ptr<OrvanePlugin>* getPlugin() {
    if (!instance) {
        instance = std::make_shared<LeakyPlugin>();
    }
    return &instance;
}

TACTORA_PLUGIN_API void deleteMe() {
    instance.reset();
}

TACTORA_PLUGIN_API extern const PluginDescriptor exports;
const PluginDescriptor exports{
    Orvane::Plugin::kPluginApiVersion, __FILE__,   "LeakyPlugin", "LeakyPlugin", "0.0.0",
    Orvane::Plugin::kPluginTypeReplay, &getPlugin, &deleteMe,
};

} // extern "C"
