#pragma once

// The user's keys and mouse: the window's own keys (F1 panels, F9 recording, Esc ...), the
// console's typing, the transport's keys, the fly camera's mouse and keys, and the plugin's
// keys, which become inputs as values for the next frame: a letter is a bound key, a number key
// is the game's key event, pressed on key down and released on key up. What each means is
// decided in InputMap.h; this looks up the window's state and acts.

#include "Console.h"
#include "FlyCamera.h"
#include "InputMap.h"
#include "Transport.h"
#include "host/scenario/Scenario.h"
#include "host/world/World.h"

#include <SDL.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace host::live {

class InputRouter {
public:
    InputRouter(Console& console, Transport& transport, FlyCamera& camera, const World& world)
        : console_(console), transport_(transport), camera_(camera), world_(world) {}

    // Keys of the window itself, which work whatever has the focus.
    std::map<SDL_Keycode, std::function<void()>> windowKeys;
    std::function<void()> onQuit;
    // Whether a point of the window lies in the game view.
    std::function<bool(int x, int y)> inView;

    void Handle(const SDL_Event& event);
    // Before each frame: hands the camera the flight the keys held ask for.
    void Fly();
    // The inputs for the next frame, in the order given.
    std::vector<ScenarioInput> TakeInputs() { return std::exchange(pending_, {}); }
    void Queue(ScenarioInput input) { pending_.push_back(std::move(input)); }

    // Whether the fly button is held, pressed over the game view.
    bool FlyButton() const { return flyButton_; }

private:
    InputState State() const;
    void KeyDown(const SDL_KeyboardEvent& key);

    Console& console_;
    Transport& transport_;
    FlyCamera& camera_;
    const World& world_;
    std::vector<ScenarioInput> pending_;
    bool pointerEntered_ = false;
    bool flyButton_ = false;
};

} // namespace host::live
