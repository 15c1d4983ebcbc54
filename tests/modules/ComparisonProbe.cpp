// A small plugin for the comparison's tests, built three times: as it is, and with one change
// in one frame (kChangedFrame, counted from the first frame drawn). TACTORA_PROBE_CHANGE picks
// the change:
//   0  none: the baseline.
//   1  one call: a text it measures (no pixel changes).
//   2  pixels only: a box moved by half a pixel at x = 1000, which trace-compare's tolerance
//      (relative beyond 1) lets pass, but which the painted picture shows.

#include "sdk/OrvanePlugin.h"

#include <memory>
#include <string>

#ifndef TACTORA_PROBE_CHANGE
#define TACTORA_PROBE_CHANGE 0
#endif

using Orvane::Plugin::OrvanePlugin;
using Orvane::Plugin::PluginDescriptor;

namespace {

constexpr int kChangedFrame = 5;

class ComparisonProbe final : public OrvanePlugin {
public:
    void onLoad() override {
        gameHandle->RegisterDrawable([this](CanvasWrapper canvas) { Draw(canvas); });
    }

private:
    void Draw(CanvasWrapper canvas) {
        const bool changed = frame_++ == kChangedFrame;
        canvas.SetColor(255, 255, 255, 255);
        canvas.SetPosition(Vector2{100, 100});
        canvas.FillBox(Vector2{40, 40});
        const bool otherText = TACTORA_PROBE_CHANGE == 1 && changed;
        canvas.GetStringSize(otherText ? "frame!" : "frame", 1.0f, 1.0f);
        const float shift = TACTORA_PROBE_CHANGE == 2 && changed ? 0.5f : 0.0f;
        canvas.SetPosition(Vector2F{1000.0f + shift, 500.0f});
        canvas.FillBox(Vector2F{1.0f, 1.0f});
    }

    int frame_ = 0;
};

std::shared_ptr<OrvanePlugin> instance;

} // namespace

extern "C" {

TACTORA_PLUGIN_API std::shared_ptr<OrvanePlugin>* getPlugin() {
    if (!instance) {
        instance = std::make_shared<ComparisonProbe>();
    }
    return &instance;
}

TACTORA_PLUGIN_API void deleteMe() {
    instance.reset();
}

TACTORA_PLUGIN_API extern const PluginDescriptor exports;
const PluginDescriptor exports{
    Orvane::Plugin::kPluginApiVersion, __FILE__,   "ComparisonProbe", "ComparisonProbe", "1.0.0",
    Orvane::Plugin::kPluginTypeReplay, &getPlugin, &deleteMe,
};

} // extern "C"
