#pragma once

#include "sdk/OrvanePlugin.h"

namespace tactora {

// The plugin object. It keeps no state of its own: features live in the controllers.
class Tactora final : public Orvane::Plugin::OrvanePlugin {
public:
    void onLoad() override;
    void onUnload() override;

    // The per-frame draw call-back.
    void Render(CanvasWrapper canvas);
};

} // namespace tactora
