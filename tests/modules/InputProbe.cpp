// A minimal plugin for the loader's tests: its command `click` clicks the left mouse button
// through SendInput, as a plugin that moves the replay camera does, and keeps SendInput's
// answer; `careless` reads a location through a null handle, as a plugin that forgets to test
// its handles would.

#include "sdk/OrvanePlugin.h"
#include "sdk/input.h"

#include <memory>
#include <string>
#include <vector>

using Orvane::Plugin::OrvanePlugin;
using Orvane::Plugin::PluginDescriptor;

namespace {

// Until the first click: more than SendInput can answer for two records.
constexpr unsigned kNoAnswer = 0xFFFFFFFFu;
unsigned lastAnswer = kNoAnswer;

class InputProbe final : public OrvanePlugin {
public:
    void onLoad() override {
        commandManager->registerNotifier(
            "click",
            [](std::vector<std::string> /*words*/) {
                INPUT inputs[2]{};
                inputs[0].type = INPUT_MOUSE;
                inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
                inputs[1].type = INPUT_MOUSE;
                inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
                lastAnswer = SendInput(2, inputs, sizeof(INPUT));
            },
            "Clicks the left mouse button", 64);
        commandManager->registerNotifier(
            "careless", [](std::vector<std::string> /*words*/) { CarWrapper().GetLocation(); },
            "Reads a location through a null handle", 64);
    }
};

std::shared_ptr<OrvanePlugin> instance;

} // namespace

extern "C" {

TACTORA_PLUGIN_API std::shared_ptr<OrvanePlugin>* getPlugin() {
    if (!instance) {
        instance = std::make_shared<InputProbe>();
    }
    return &instance;
}

TACTORA_PLUGIN_API void deleteMe() {
    instance.reset();
}

TACTORA_PLUGIN_API unsigned lastSendInputAnswer() {
    return lastAnswer;
}

TACTORA_PLUGIN_API extern const PluginDescriptor exports;
const PluginDescriptor exports{
    Orvane::Plugin::kPluginApiVersion, __FILE__,   "InputProbe", "InputProbe", "1.0.0",
    Orvane::Plugin::kPluginTypeReplay, &getPlugin, &deleteMe,
};

} // extern "C"
