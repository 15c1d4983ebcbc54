// What the host finds in the module: the descriptor `exports`, getPlugin and deleteMe.

#include "Tactora.h"
#include "TactoraVersion.h"

#include <memory>

using Orvane::Plugin::OrvanePlugin;
using Orvane::Plugin::PluginDescriptor;

namespace {

// The one plugin object. The count lives in its own allocation beside the object, and the
// element pointer is also the OrvanePlugin base, which lies at the start of the object.
std::shared_ptr<OrvanePlugin> pluginInstance;

} // namespace

extern "C" {

TACTORA_PLUGIN_API std::shared_ptr<OrvanePlugin>* getPlugin() {
    if (!pluginInstance) {
        pluginInstance = std::shared_ptr<OrvanePlugin>(new tactora::Tactora());
    }
    return &pluginInstance;
}

TACTORA_PLUGIN_API void deleteMe() {
    pluginInstance.reset();
}

TACTORA_PLUGIN_API extern const PluginDescriptor exports;
const PluginDescriptor exports{
    Orvane::Plugin::kPluginApiVersion, __FILE__,   "Tactora", "Tactora", TACTORA_VERSION,
    Orvane::Plugin::kPluginTypeReplay, &getPlugin, &deleteMe,
};

} // extern "C"
