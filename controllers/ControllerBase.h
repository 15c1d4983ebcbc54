#pragma once

#include "KeyHint.h"
#include "sdk/wrappers.h"

#include <vector>

namespace tactora {

class Tactora;

// A feature of the plugin. A controller holds nothing but its plugin pointer: feature state is
// process-wide and outlives any one controller object.
class ControllerBase {
public:
    explicit ControllerBase(Tactora* owner) noexcept : plugin(owner) {}

    // A fresh list of this controller's legend hints, in display order.
    virtual std::vector<KeyHint> GetKeyHints();

    Tactora* const plugin; // not owned

protected:
    // Controllers die only through the shared objects that own them, which know the class.
    ~ControllerBase() = default;
    ControllerBase(const ControllerBase&) = default;
    ControllerBase& operator=(const ControllerBase&) = delete;

    // The plugin's game handle, or a null handle (which answers every call neutrally) when the
    // host has not filled it.
    GameWrapper Game() const;
};

// The game handle of a plugin object, or a null handle when there is no plugin or the host has
// not filled it. Defined beside the plugin object, so that controllers need not include it.
GameWrapper GameOf(const Tactora* plugin);

} // namespace tactora
