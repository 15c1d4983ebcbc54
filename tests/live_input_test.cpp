// What the live window's keys and mouse mean, without a window: typing never flies the camera,
// the camera is taken only while the fly button is held, and the other keys do what the README's
// key table says.

#include "host/live/FlyCamera.h"
#include "host/live/InputMap.h"
#include "host/world/World.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace host::live;
using Kind = KeyAction::Kind;

// Feeds made-up keyboard states, pointer moves and key presses to the live window's input
// functions and checks their answers, with no event loop. An InputState is written by position:
// modifiers, console line open, a panel's field being typed in, fly button held. Held keys go
// through FlightOf, presses through KeyDown, releases through KeyUp and pointer motion through
// TurnOf, each judged against such a state. The last test passes flights and turns on to one
// FlyCamera that keeps its state between steps, so the order of its table matters; rows of the
// other tables stand alone.
struct FlightKey {
    SDL_Keycode key;
    SDL_Scancode place;
    const char* letter;
    Flight flight; // held alone with the fly button
};

// Each key moves along one axis, given as forward, right, up, and opposite keys differ only in
// sign. Both codes are needed: FlightOf finds a key by its place, while KeyDown takes the key and
// the place.
constexpr std::array<FlightKey, 6> kFlightKeys = {{
    {SDLK_w, SDL_SCANCODE_W, "W", {1, 0, 0}},
    {SDLK_s, SDL_SCANCODE_S, "S", {-1, 0, 0}},
    {SDLK_d, SDL_SCANCODE_D, "D", {0, 1, 0}},
    {SDLK_a, SDL_SCANCODE_A, "A", {0, -1, 0}},
    {SDLK_e, SDL_SCANCODE_E, "E", {0, 0, 1}},
    {SDLK_q, SDL_SCANCODE_Q, "Q", {0, 0, -1}},
}};

// The result is indexed by scancode, as SDL's own keyboard state is, with 1 for down. The empty
// braces zero the whole array, so places not listed read as up. Callers pass data() on, so they
// keep the array in a variable while it is read.
std::array<Uint8, SDL_NUM_SCANCODES> Held(std::initializer_list<SDL_Scancode> places) {
    std::array<Uint8, SDL_NUM_SCANCODES> held{};
    for (SDL_Scancode place : places) {
        held[place] = 1;
    }
    return held;
}

// A factor of 0 turns a component of -1 into -0.0, which still compares equal to 0.0, so the rows
// that must not fly need no case of their own.
Flight Times(Flight flight, double by) {
    return {flight.forward * by, flight.right * by, flight.up * by};
}

std::string Describe(const Flight& flight) {
    return std::to_string(flight.forward) + ", " + std::to_string(flight.right) + ", " +
           std::to_string(flight.up);
}

// Each flight key pressed and held in each state: whether it flies the camera, and whether the
// plugin gets it as its letter.
TEST(LiveInput, FlightKeysFlyOnlyWhileTheButtonIsHeldAndNeverWhileTyping) {
    struct Case {
        const char* name;
        InputState state;
        double flies;  // times the key's own flight; 0: not at all
        bool delivers; // the plugin gets the letter
    };
    // The rows with typing win over everything after them: "console line open, Shift" has the
    // button held too, so it would fly at kFastFlight if the console flag did not come first. Ctrl
    // and Alt work the other way round from Shift: they stop the flight and let the letter
    // through.
    const Case cases[] = {
        {"console line open", {KMOD_NONE, true, false, false}, 0, false},
        {"console line open, button held", {KMOD_NONE, true, false, true}, 0, false},
        {"console line open, Shift", {KMOD_LSHIFT, true, false, true}, 0, false},
        {"panel filter typing, button held", {KMOD_NONE, false, true, true}, 0, false},
        {"no button: the plugin's letter", {KMOD_NONE, false, false, false}, 0, true},
        {"button held", {KMOD_NONE, false, false, true}, 1, false},
        {"button held, Shift", {KMOD_LSHIFT, false, false, true}, kFastFlight, false},
        {"button held, Ctrl: a shortcut", {KMOD_LCTRL, false, false, true}, 0, true},
        {"button held, Alt: a shortcut", {KMOD_LALT, false, false, true}, 0, true},
    };
    for (const Case& c : cases) {
        for (const FlightKey& key : kFlightKeys) {
            SCOPED_TRACE(std::string(c.name) + ", key " + key.letter);
            // Only the key under test is down, so the flight is that key's alone: A with Shift
            // must give {0, -kFastFlight, 0}.
            const auto held = Held({key.place});
            const Flight flight = FlightOf(held.data(), SDL_NUM_SCANCODES, c.state);
            EXPECT_EQ(flight, Times(key.flight, c.flies)) << Describe(flight);
            // The press is asked about apart from the held state, with the repeat flag false. In
            // each row a key that flies the camera is not delivered as well, so one press never
            // does both.
            const KeyAction action = KeyDown(key.key, key.place, false, c.state);
            if (c.delivers) {
                // These two are ASSERTs because the input is dereferenced below; reading an empty
                // optional is undefined. A failure here ends the whole test, not just the row.
                ASSERT_EQ(action.kind, Kind::Deliver);
                ASSERT_TRUE(action.input.has_value());
                EXPECT_EQ(action.input->kind, host::InputKind::Key);
                EXPECT_EQ(action.input->text, key.letter);
            } else {
                EXPECT_EQ(action.kind, Kind::Nothing);
                EXPECT_FALSE(action.input.has_value());
            }
        }
    }
}

// A console line typed with every flight key, each still held as the next goes down (a fast
// typist's roll), the fly button held too: nothing flies at any point.
TEST(LiveInput, AConsoleLineOfFlightKeysFliesNothing) {
    struct Case {
        const char* name;
        InputState state;
    };
    const Case cases[] = {
        {"typed in the console line", {KMOD_NONE, true, false, true}},
        {"typed in the console line, Shift", {KMOD_LSHIFT, true, false, true}},
        {"typed in a panel's field", {KMOD_NONE, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case but outside the key loop, so keys pile up: one is down at W, all
        // six by Q.
        auto held = Held({});
        for (const FlightKey& key : kFlightKeys) {
            SCOPED_TRACE(std::string("up to ") + key.letter);
            held[key.place] = 1;
            const Flight flight = FlightOf(held.data(), SDL_NUM_SCANCODES, c.state);
            EXPECT_TRUE(flight.Still()) << Describe(flight);
            EXPECT_EQ(KeyDown(key.key, key.place, false, c.state).kind, Kind::Nothing);
        }
    }
    // The same keys with the console closed and the button held do fly: W and D at once.
    const auto two = Held({SDL_SCANCODE_W, SDL_SCANCODE_D});
    // Flights add up by component and are not scaled back to length one: {1, 0, 0} and {0, 1, 0}
    // give {1, 1, 0}.
    EXPECT_EQ(FlightOf(two.data(), SDL_NUM_SCANCODES, {KMOD_NONE, false, false, true}),
              (Flight{1, 1, 0}));
    // A keyboard state shorter than the flight keys' places reads them as up.
    EXPECT_TRUE(FlightOf(two.data(), SDL_SCANCODE_A, {KMOD_NONE, false, false, true}).Still());
    // With a length of 0 there is no place to read, so the null pointer must be left alone and the
    // flight is still.
    EXPECT_TRUE(FlightOf(nullptr, 0, {KMOD_NONE, false, false, true}).Still());
}

// Pointer motion turns the camera only while the button is held; a jump is the pointer placed.
TEST(LiveInput, PointerMotionTurnsTheCameraOnlyWithTheButtonHeld) {
    struct Case {
        const char* name;
        InputState state;
        int x, y;
        // Empty means the motion does not turn the camera. A motion of 0, 0 also expects empty,
        // not Turn{0, 0}, so that it cannot count as taking the camera.
        std::optional<Turn> turn;
    };
    const InputState button{KMOD_NONE, false, false, true};
    // The rows bracket the limit on one event: 100 across and 50 down still turns, 151 across
    // alone does not. An open console stops the flight keys but not the pointer, so that row turns
    // as usual with the button held.
    const Case cases[] = {
        {"no button", {}, 8, 2, std::nullopt},
        {"no button, a long move", {}, 60, -40, std::nullopt},
        {"no button, console open", {KMOD_NONE, true, false, false}, 8, 2, std::nullopt},
        {"button held", button, 8, 2, Turn{8, 2}},
        {"button held, left and up", button, -12, -30, Turn{-12, -30}},
        {"button held, console open", {KMOD_NONE, true, false, true}, 8, 2, Turn{8, 2}},
        {"button held, the most one event moves", button, 100, 50, Turn{100, 50}},
        {"button held, the pointer placed", button, 151, 0, std::nullopt},
        {"button held, the pointer placed far", button, -400, 300, std::nullopt},
        {"button held, no move", button, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TurnOf(c.x, c.y, c.state), c.turn);
    }
}

// The other keys, as the README's key table has them, and the console's keys while it is open.
TEST(LiveInput, KeysDoWhatTheKeyTableSays) {
    struct Case {
        const char* name;
        SDL_Keycode key;
        bool repeat;
        InputState state;
        Kind kind;
        // Rows that leave out the direction or the delivered text still check them: the action
        // must then have direction 0 and no input.
        int direction = 0;
        std::string delivered = ""; // the plugin's input, described
    };
    const InputState console{KMOD_NONE, true, false, false};
    const InputState field{KMOD_NONE, false, true, false};
    const InputState button{KMOD_NONE, false, false, true};
    // The same key stands under several states on purpose: Space pauses, but does nothing while
    // the console or a panel's field takes text, or when it is a repeat. For Step and Jump,
    // direction 1 goes on and -1 goes back.
    const Case cases[] = {
        {"Esc quits", SDLK_ESCAPE, false, {}, Kind::Quit},
        {"Esc closes the console, not the window", SDLK_ESCAPE, false, console, Kind::ConsoleClose},
        {"Tab opens the console", SDLK_TAB, false, {}, Kind::ConsoleOpen},
        {"` opens the console", SDLK_BACKQUOTE, false, {}, Kind::ConsoleOpen},
        {"Tab closes it", SDLK_TAB, false, console, Kind::ConsoleClose},
        {"Backspace in the console", SDLK_BACKSPACE, false, console, Kind::ConsoleBackspace},
        {"Enter runs the line", SDLK_RETURN, false, console, Kind::ConsoleSubmit},
        {"keypad Enter runs the line", SDLK_KP_ENTER, false, console, Kind::ConsoleSubmit},
        {"Space in the console is text", SDLK_SPACE, false, console, Kind::Nothing},
        {"a number in the console is text", SDLK_1, false, console, Kind::Nothing},
        {"Space in a panel's field is text", SDLK_SPACE, false, field, Kind::Nothing},
        {"Tab in a panel's field", SDLK_TAB, false, field, Kind::Nothing},
        {"Space pauses", SDLK_SPACE, false, {}, Kind::Pause},
        {"Space held repeats nothing", SDLK_SPACE, true, {}, Kind::Nothing},
        {"Right steps on", SDLK_RIGHT, false, {}, Kind::Step, 1},
        {"Left steps back", SDLK_LEFT, false, {}, Kind::Step, -1},
        {"Up jumps on", SDLK_UP, false, {}, Kind::Jump, 1},
        {"Down jumps back", SDLK_DOWN, false, {}, Kind::Jump, -1},
        {"+ is faster", SDLK_PLUS, false, {}, Kind::Faster},
        {"= is faster", SDLK_EQUALS, false, {}, Kind::Faster},
        {"- is slower", SDLK_MINUS, false, {}, Kind::Slower},
        {"Home gives the camera back", SDLK_HOME, false, {}, Kind::GiveBackCamera},
        {"Home with the button held", SDLK_HOME, false, button, Kind::GiveBackCamera},
        {"V is the plugin's", SDLK_v, false, {}, Kind::Deliver, 0, "key V"},
        {"V while flying is the plugin's", SDLK_v, false, button, Kind::Deliver, 0, "key V"},
        {"V held repeats nothing", SDLK_v, true, {}, Kind::Nothing},
        {"1 pressed", SDLK_1, false, {}, Kind::Deliver, 0, "game key One, type 0"},
        {"0 pressed", SDLK_0, false, button, Kind::Deliver, 0, "game key Zero, type 0"},
        {"F2 is nobody's", SDLK_F2, false, {}, Kind::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows name only the key, so SDL looks up its place in the current key map.
        const KeyAction action = KeyDown(c.key, SDL_GetScancodeFromKey(c.key), c.repeat, c.state);
        EXPECT_EQ(action.kind, c.kind);
        EXPECT_EQ(action.direction, c.direction);
        // A missing input is compared as empty text, which avoids dereferencing an empty optional
        // and lets one check serve every row.
        EXPECT_EQ(action.input ? host::DescribeInput(*action.input) : "", c.delivered);
    }
}

TEST(LiveInput, ANumberKeyIsReleasedUnlessItWasText) {
    struct Case {
        const char* name;
        SDL_Keycode key;
        InputState state;
        std::string released;
    };
    // A number key's release is the other half of its press: it goes down as type 0 and comes up
    // as type 1. A letter has no release to deliver, so V gives nothing even when nothing is being
    // typed.
    const Case cases[] = {
        {"7 let go", SDLK_7, {}, "game key Seven, type 1"},
        {"7 let go with the button held",
         SDLK_7,
         {KMOD_NONE, false, false, true},
         "game key Seven, type 1"},
        {"7 let go in the console", SDLK_7, {KMOD_NONE, true, false, false}, ""},
        {"7 let go in a panel's field", SDLK_7, {KMOD_NONE, false, true, false}, ""},
        {"a letter let go", SDLK_v, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<host::ScenarioInput> up = KeyUp(c.key, c.state);
        EXPECT_EQ(up ? host::DescribeInput(*up) : "", c.released);
    }
}

// What the session records as flown: a frame is the user's only once the camera was moved.
TEST(LiveInput, TheCameraIsTakenOnlyByAFlightOrATurnAndHomeGivesItBack) {
    host::World world;
    world.camera = std::make_unique<host::Camera>();
    world.camera->location = {0, -6000, 1200};
    FlyCamera camera;
    // The camera is remembered once before the first Steer and again after each step, so every
    // Steer follows a Remember of the world as the step before left it.
    camera.Remember(world);
    // These keys stay down through all steps, Home included; the step's state alone decides
    // whether they fly.
    const auto held = Held({SDL_SCANCODE_W, SDL_SCANCODE_A, SDL_SCANCODE_E});
    // The fly button is held here too, so only the open console keeps the first step from flying.
    const InputState typing{KMOD_NONE, true, false, true};
    const InputState flying{KMOD_NONE, false, false, true};

    struct Step {
        const char* name;
        InputState state;
        std::optional<Turn> turn;
        bool home;
        bool flown;
    };
    // Each step starts from what the last one left. The first two take nothing, as TurnOf without
    // the button is empty; the third flies; the fourth has no input yet stays flown; Home ends
    // that. The last step has a still flight, so its turn alone must take the camera again.
    const Step steps[] = {
        {"keys typed in the console", typing, std::nullopt, false, false},
        {"a pointer moved without the button", {}, TurnOf(8, 2, {}), false, false},
        {"the button held, keys held", flying, std::nullopt, false, true},
        {"kept: nothing held", {}, std::nullopt, false, true},
        {"Home", {}, std::nullopt, true, false},
        {"the button held, the pointer moved", {}, TurnOf(8, 2, flying), false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.home) {
            camera.GiveBack();
        }
        if (step.turn) {
            camera.Turn(step.turn->x, step.turn->y);
        }
        // Called in every step, also with a still flight, which must neither take the camera nor
        // give it back.
        camera.Fly(FlightOf(held.data(), SDL_NUM_SCANCODES, step.state));
        // A copy taken before Steer, which may move the world's camera; without it there would be
        // nothing to compare with.
        const Vector before = world.camera->location;
        const std::optional<host::CameraPose> pose = camera.Steer(world, 0.1);
        // The pose and Flown() must agree: a pose is returned just when the frame counts as the
        // user's.
        EXPECT_EQ(pose.has_value(), step.flown);
        EXPECT_EQ(camera.Flown(), step.flown);
        if (!step.flown) {
            EXPECT_EQ(world.camera->location, before) << "the script's camera, untouched";
        }
        camera.Remember(world);
    }
}

} // namespace
