/*
 * Maps keys, held scancodes and mouse movement to actions, flights and turns, from the arguments
 * alone and with no state kept between calls. Key names decide letters, digits and commands, while
 * the place on the keyboard decides flight. KeyDown tries its cases in a strict order: console,
 * panel text, window commands, flight, then the plugin. Inputs are made with frame 0 and left to
 * the router to queue.
 */
#include "InputMap.h"

#include <cstdlib>

namespace host::live {

std::optional<std::string> LetterKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        // SDL's codes for a to z are consecutive, so SDLK_c is 2 past SDLK_a and gives "C".
        return std::string(1, static_cast<char>('A' + (key - SDLK_a)));
    }
    return std::nullopt;
}

std::optional<std::string> NumberKey(SDL_Keycode key) {
    static constexpr const char* kNames[] = {"Zero", "One", "Two",   "Three", "Four",
                                             "Five", "Six", "Seven", "Eight", "Nine"};
    // Only the digits of the main row: the keypad's have codes of their own and yield none.
    if (key >= SDLK_0 && key <= SDLK_9) {
        return std::string(kNames[key - SDLK_0]);
    }
    return std::nullopt;
}

namespace {

// The keys that fly the camera, by their place on the keyboard.
bool FlightKey(SDL_Scancode place) {
    return place == SDL_SCANCODE_W || place == SDL_SCANCODE_A || place == SDL_SCANCODE_S ||
           place == SDL_SCANCODE_D || place == SDL_SCANCODE_Q || place == SDL_SCANCODE_E;
}

// Ctrl, Alt or the system key make a letter part of a shortcut, not a flight.
bool Shortcut(const InputState& state) {
    // The masks cover the left and right key of each pair. Shift is left out on purpose of the
    // flight, where it means faster.
    return (state.modifiers & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) != 0;
}

bool Flying(const InputState& state) {
    return state.flyButton && !state.consoleOpen && !state.panelTyping && !Shortcut(state);
}

KeyAction Do(KeyAction::Kind kind, int direction = 0) {
    return {kind, direction, std::nullopt};
}

} // namespace

KeyAction KeyDown(SDL_Keycode key, SDL_Scancode place, bool repeat, const InputState& state) {
    using Kind = KeyAction::Kind;
    // Comes first, so that Escape closes the console instead of quitting and Space or a digit
    // typed into it does nothing else.
    if (state.consoleOpen) {
        if (key == SDLK_ESCAPE || key == SDLK_BACKQUOTE || key == SDLK_TAB) {
            return Do(Kind::ConsoleClose);
        }
        if (key == SDLK_BACKSPACE) {
            return Do(Kind::ConsoleBackspace);
        }
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
            return Do(Kind::ConsoleSubmit);
        }
        return {}; // the rest arrives as text
    }
    if (state.panelTyping) {
        return {};
    }
    if (key == SDLK_BACKQUOTE || key == SDLK_TAB) {
        return Do(Kind::ConsoleOpen);
    }
    // Placed after the console's keys, so a held Backspace goes on deleting, while a held Space
    // toggles the pause once and a held letter is delivered once.
    if (repeat) {
        return {};
    }
    switch (key) {
    case SDLK_ESCAPE:
        return Do(Kind::Quit);
    case SDLK_SPACE:
        return Do(Kind::Pause);
    case SDLK_RIGHT:
    case SDLK_LEFT:
        return Do(Kind::Step, key == SDLK_RIGHT ? 1 : -1);
    case SDLK_UP:
    case SDLK_DOWN:
        return Do(Kind::Jump, key == SDLK_UP ? 1 : -1);
    case SDLK_PLUS:
    // On many layouts plus is Shift with the equals key, and SDL reports the key without its
    // Shift.
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        return Do(Kind::Faster);
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        return Do(Kind::Slower);
    case SDLK_HOME:
        return Do(Kind::GiveBackCamera);
    default:
        break;
    }
    // Must stand before the letters, or flying would also press the plugin's bound keys. It goes
    // by place: on a French layout the key at W's place is named Z, and it still flies.
    if (FlightKey(place) && Flying(state)) {
        return {}; // the camera's while the button is held
    }
    if (auto letter = LetterKey(key)) {
        return {Kind::Deliver, 0, ScenarioInput{0, InputKind::Key, *letter, 0, kWindowNote}};
    }
    if (auto number = NumberKey(key)) { // pressed
        return {Kind::Deliver, 0, ScenarioInput{0, InputKind::GameKey, *number, 0, kWindowNote}};
    }
    return {};
}

std::optional<ScenarioInput> KeyUp(SDL_Keycode key, const InputState& state) {
    if (state.consoleOpen || state.panelTyping) {
        return std::nullopt;
    }
    if (auto number = NumberKey(key)) { // released
        // The 1 marks a release, where KeyDown sends 0 for a press. Letters have no release to
        // send.
        return ScenarioInput{0, InputKind::GameKey, *number, 1, kWindowNote};
    }
    return std::nullopt;
}

Flight FlightOf(const Uint8* held, int count, const InputState& state) {
    if (held == nullptr || !Flying(state)) {
        return {};
    }
    const auto down = [held, count](SDL_Scancode code) {
        // Scancodes beyond the array count as not held, which keeps the read within its length.
        return code < count && held[code] != 0 ? 1.0 : 0.0;
    };
    const double speed = (state.modifiers & KMOD_SHIFT) != 0 ? kFastFlight : 1.0;
    // Opposite keys cancel: W with S gives 0. W with Shift gives 4 forward, and W with D gives 1
    // on both axes, so a diagonal is not scaled down.
    return {speed * (down(SDL_SCANCODE_W) - down(SDL_SCANCODE_S)),
            speed * (down(SDL_SCANCODE_D) - down(SDL_SCANCODE_A)),
            speed * (down(SDL_SCANCODE_E) - down(SDL_SCANCODE_Q))};
}

std::optional<Turn> TurnOf(int xrel, int yrel, const InputState& state) {
    constexpr int kPlaced = 150; // pixels in one event: more is the pointer put somewhere
    // The two distances are added: 90 and 60 make 150 and still turn the camera, 100 and 60 make
    // 160 and are dropped.
    if (!state.flyButton || std::abs(xrel) + std::abs(yrel) > kPlaced || (xrel == 0 && yrel == 0)) {
        return std::nullopt;
    }
    return Turn{xrel, yrel};
}

} // namespace host::live
