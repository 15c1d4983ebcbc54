// A plugin that fails on purpose where TACTORA_FAULT says: "CALL:KIND" with CALL one of onLoad,
// draw, command (its command "fail"), tick (the replay tick hook), onUnload, deleteMe and KIND
// "std" (throws std::runtime_error "boom from CALL"), "int" (throws 42), "exit" (calls exit(0))
// or "segv" (raises SIGSEGV). Without the variable it behaves.

#include "sdk/OrvanePlugin.h"

#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Orvane::Plugin::OrvanePlugin;
using Orvane::Plugin::PluginDescriptor;

namespace {

void MaybeFail(const char* call) {
    const char* fault = std::getenv("TACTORA_FAULT");
    if (fault == nullptr) {
        return;
    }
    const std::string asked = fault;
    const std::string name = call;
    if (asked.rfind(name + ":", 0) != 0) {
        return;
    }
    const std::string kind = asked.substr(name.size() + 1);
    if (kind == "std") {
        throw std::runtime_error("boom from " + name);
    }
    if (kind == "int") {
        throw 42;
    }
    if (kind == "exit") {
        std::exit(0);
    }
    if (kind == "segv") {
        std::raise(SIGSEGV);
    }
}

class FaultyPlugin final : public OrvanePlugin {
public:
    void onLoad() override {
        commandManager->registerNotifier(
            "fail", [](std::vector<std::string> /*words*/) { MaybeFail("command"); },
            "Fails when asked", 0);
        gameHandle->RegisterDrawable([](CanvasWrapper /*canvas*/) { MaybeFail("draw"); });
        gameHandle->HookEventPost("Function TAGame.Replay_TA.Tick",
                                  [](std::string /*event*/) { MaybeFail("tick"); });
        MaybeFail("onLoad");
    }
    void onUnload() override { MaybeFail("onUnload"); }
};

std::shared_ptr<OrvanePlugin> instance;

} // namespace

extern "C" {

TACTORA_PLUGIN_API std::shared_ptr<OrvanePlugin>* getPlugin() {
    if (!instance) {
        instance = std::make_shared<FaultyPlugin>();
    }
    return &instance;
}

TACTORA_PLUGIN_API void deleteMe() {
    instance.reset();
    MaybeFail("deleteMe");
}

TACTORA_PLUGIN_API extern const PluginDescriptor exports;
const PluginDescriptor exports{
    Orvane::Plugin::kPluginApiVersion, __FILE__,   "FaultyPlugin", "FaultyPlugin", "0.0.0",
    Orvane::Plugin::kPluginTypeReplay, &getPlugin, &deleteMe,
};

} // extern "C"
