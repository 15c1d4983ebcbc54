#pragma once

// What the user's keys and mouse mean, decided from them and the window's state alone: no
// window, no SDL state read. The router (Input.h) looks the state up and acts on the answer.
//
// The camera is the user's only on purpose: the right mouse button, pressed over the game view
// and held, lets the mouse turn it and W A S D Q E fly it (Shift faster); without the button
// those letters are the plugin's keys as any other, and while the console line or a panel's
// text field has the keys they are text.

#include "host/scenario/Scenario.h"

#include <SDL.h>

#include <optional>
#include <string>

namespace host::live {

// The game's name of a letter key, or none.
std::optional<std::string> LetterKey(SDL_Keycode key);
// The game's name of a number key, or none.
std::optional<std::string> NumberKey(SDL_Keycode key);

// The note the window's inputs carry in a trace.
inline constexpr const char* kWindowNote = "from the live window";

// The window's state that decides what a key or the mouse does.
struct InputState {
    Uint16 modifiers = KMOD_NONE; // SDL_Keymod bits
    bool consoleOpen = false;
    bool panelTyping = false; // a panel's text field has the keys (the calls list's filter)
    bool flyButton = false;   // the right button, pressed over the game view, still held
};

// The button that takes the camera while held.
inline constexpr Uint8 kFlyButton = SDL_BUTTON_RIGHT;

// What a key pressed does.
struct KeyAction {
    enum class Kind {
        Nothing,
        ConsoleOpen,
        ConsoleClose,
        ConsoleBackspace,
        ConsoleSubmit,
        Quit,
        Pause,
        Step, // one frame, `direction`
        Jump, // one second, `direction`
        Faster,
        Slower,
        GiveBackCamera,
        Deliver, // `input` to the plugin
    };
    Kind kind = Kind::Nothing;
    int direction = 0;
    std::optional<ScenarioInput> input;
};

// A key pressed: `key` its name, `place` where it sits, `repeat` held down with the keyboard
// repeating it.
KeyAction KeyDown(SDL_Keycode key, SDL_Scancode place, bool repeat, const InputState& state);
// A key let go: a number key's release for the plugin, or none.
std::optional<ScenarioInput> KeyUp(SDL_Keycode key, const InputState& state);

// How the camera is to fly in a frame: along its view, to its right and up, each between -1
// and 1, times kFastFlight with Shift.
struct Flight {
    double forward = 0.0;
    double right = 0.0;
    double up = 0.0;
    bool operator==(const Flight&) const = default;
    bool Still() const { return forward == 0.0 && right == 0.0 && up == 0.0; }
};
inline constexpr double kFastFlight = 4.0;

// The flight the held keys ask for: `held` is indexed by scancode as SDL_GetKeyboardState
// gives it (the keys by their place, so W A S D sit under the left hand on any layout), `count`
// its length.
Flight FlightOf(const Uint8* held, int count, const InputState& state);

// How far the mouse turns the camera, in pixels: none without the fly button, and none for a
// jump no hand makes in one event (the pointer placed, not moved).
struct Turn {
    int x = 0;
    int y = 0;
    bool operator==(const Turn&) const = default;
};
std::optional<Turn> TurnOf(int xrel, int yrel, const InputState& state);

} // namespace host::live
