/*
 * Turns SDL events into actions on the console, transport and camera, and into inputs kept for the
 * plugin. Handle takes events as they arrive, Fly samples the held keys once before a frame, and
 * TakeInputs empties the queue for that frame. Events reach ImGui before anything is decided here.
 * onQuit is called unchecked, so it has to be set before the first event.
 */
#include "Input.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <utility>

namespace host::live {

// Read afresh for each decision, since an event handled just before may have opened the console or
// released the button.
InputState InputRouter::State() const {
    return {static_cast<Uint16>(SDL_GetModState()), console_.IsOpen(),
            ImGui::GetIO().WantCaptureKeyboard, flyButton_};
}

void InputRouter::Handle(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    switch (event.type) {
    case SDL_QUIT:
        onQuit();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            onQuit();
        } else if (event.window.event == SDL_WINDOWEVENT_ENTER) {
            pointerEntered_ = true;
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            flyButton_ = false; // its release goes to another window
        }
        break;
    case SDL_TEXTINPUT:
        // SDL sends the key press before its text, so the key that opens the console finds it open
        // when its own character arrives; Type filters that out.
        console_.Type(event.text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
        // Over a panel the button is the panel's.
        if (event.button.button == kFlyButton && !ImGui::GetIO().WantCaptureMouse && inView &&
            inView(event.button.x, event.button.y)) {
            flyButton_ = true;
        }
        break;
    case SDL_MOUSEBUTTONUP:
        // Released wherever the pointer is, even over a panel, or the camera would stay taken.
        if (event.button.button == kFlyButton) {
            flyButton_ = false;
        }
        break;
    case SDL_MOUSEMOTION:
        // The first move after the pointer came in is the pointer being placed, not the user
        // looking around.
        if (std::exchange(pointerEntered_, false)) {
            break;
        }
        if (const std::optional<Turn> turn =
                TurnOf(event.motion.xrel, event.motion.yrel, State())) {
            camera_.Turn(turn->x, turn->y);
        }
        break;
    case SDL_KEYDOWN:
        KeyDown(event.key);
        break;
    case SDL_KEYUP:
        if (auto input = KeyUp(event.key.keysym.sym, State())) {
            Queue(std::move(*input));
        }
        break;
    default:
        break;
    }
}

void InputRouter::Fly() {
    int count = 0;
    const Uint8* held = SDL_GetKeyboardState(&count);
    camera_.Fly(FlightOf(held, count, State()));
}

void InputRouter::KeyDown(const SDL_KeyboardEvent& key) {
    const SDL_Keycode code = key.keysym.sym;
    // Looked up ahead of the key map, so these keys win over any meaning there, even with the
    // console open. Repeats are swallowed too: holding one acts once.
    if (const auto windowKey = windowKeys.find(code); windowKey != windowKeys.end()) {
        if (key.repeat == 0) {
            windowKey->second();
        }
        return;
    }
    // Qualified because the member of the same name hides the free function that decides the
    // meaning.
    KeyAction action = host::live::KeyDown(code, key.keysym.scancode, key.repeat != 0, State());
    using Kind = KeyAction::Kind;
    switch (action.kind) {
    case Kind::Nothing:
        break;
    case Kind::ConsoleOpen:
        console_.Open();
        break;
    case Kind::ConsoleClose:
        console_.Close();
        break;
    case Kind::ConsoleBackspace:
        console_.Backspace();
        break;
    case Kind::ConsoleSubmit:
        if (auto line = console_.Submit(world_)) {
            Queue({0, InputKind::Command, *line, 0, kWindowNote});
        }
        break;
    case Kind::Quit:
        onQuit();
        break;
    case Kind::Pause:
        transport_.TogglePause();
        break;
    case Kind::Step:
        transport_.Step(action.direction);
        break;
    case Kind::Jump:
        // A second is as many frames as the transport's rate: at 60, the down key jumps by -60.
        transport_.Jump(action.direction * transport_.Fps());
        break;
    case Kind::Faster:
        transport_.Faster();
        break;
    case Kind::Slower:
        transport_.Slower();
        break;
    case Kind::GiveBackCamera:
        camera_.GiveBack(); // the replay's camera again
        break;
    case Kind::Deliver:
        // The key map fills in the input for this kind of action, so it can be taken without a
        // check.
        Queue(std::move(*action.input));
        break;
    }
}

} // namespace host::live
