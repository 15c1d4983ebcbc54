#include "Input.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <cstdlib>
#include <utility>

namespace host::live {

std::optional<std::string> LetterKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return std::string(1, static_cast<char>('A' + (key - SDLK_a)));
    }
    return std::nullopt;
}

std::optional<std::string> NumberKey(SDL_Keycode key) {
    static constexpr const char* kNames[] = {"Zero", "One", "Two",   "Three", "Four",
                                             "Five", "Six", "Seven", "Eight", "Nine"};
    if (key >= SDLK_0 && key <= SDLK_9) {
        return std::string(kNames[key - SDLK_0]);
    }
    return std::nullopt;
}

void InputRouter::Handle(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    const ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case SDL_QUIT:
        onQuit();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            onQuit();
        } else if (event.window.event == SDL_WINDOWEVENT_ENTER) {
            pointerEntered_ = true;
        }
        break;
    case SDL_TEXTINPUT:
        console_.Type(event.text.text);
        break;
    case SDL_MOUSEMOTION:
        // The first move after the pointer came in, and a jump no hand makes in one frame, are
        // the pointer being placed, not the user looking around.
        if (std::exchange(pointerEntered_, false) ||
            std::abs(event.motion.xrel) + std::abs(event.motion.yrel) > 150) {
            break;
        }
        if (!io.WantCaptureMouse && inView && inView(event.motion.x, event.motion.y)) {
            camera_.Turn(event.motion.xrel, event.motion.yrel);
        }
        break;
    case SDL_KEYDOWN:
        KeyDown(event.key);
        break;
    case SDL_KEYUP:
        if (!console_.IsOpen() && !io.WantCaptureKeyboard) {
            if (auto number = NumberKey(event.key.keysym.sym)) {
                Queue({0, InputKind::GameKey, *number, 1, kWindowNote}); // released
            }
        }
        break;
    default:
        break;
    }
}

void InputRouter::KeyDown(const SDL_KeyboardEvent& key) {
    const SDL_Keycode code = key.keysym.sym;
    if (const auto windowKey = windowKeys.find(code); windowKey != windowKeys.end()) {
        if (key.repeat == 0) {
            windowKey->second();
        }
        return;
    }
    if (console_.IsOpen()) {
        ConsoleKey(code);
        return;
    }
    if (ImGui::GetIO().WantCaptureKeyboard) {
        return;
    }
    if (code == SDLK_BACKQUOTE || code == SDLK_TAB) {
        console_.Open();
        return;
    }
    if (key.repeat != 0) {
        return;
    }
    switch (code) {
    case SDLK_ESCAPE:
        onQuit();
        return;
    case SDLK_SPACE:
        transport_.TogglePause();
        return;
    case SDLK_RIGHT:
    case SDLK_LEFT:
        transport_.Step(code == SDLK_RIGHT ? 1.0 : -1.0);
        return;
    case SDLK_UP:
    case SDLK_DOWN:
        transport_.Jump(code == SDLK_UP ? transport_.Fps() : -transport_.Fps());
        return;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        transport_.Faster();
        return;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        transport_.Slower();
        return;
    case SDLK_HOME:
        camera_.GiveBack(); // the replay's camera again
        return;
    default:
        break;
    }
    if (auto letter = LetterKey(code)) {
        Queue({0, InputKind::Key, *letter, 0, kWindowNote});
    } else if (auto number = NumberKey(code)) {
        Queue({0, InputKind::GameKey, *number, 0, kWindowNote}); // pressed
    }
}

void InputRouter::ConsoleKey(SDL_Keycode code) {
    if (code == SDLK_ESCAPE || code == SDLK_BACKQUOTE || code == SDLK_TAB) {
        console_.Close();
    } else if (code == SDLK_BACKSPACE) {
        console_.Backspace();
    } else if (code == SDLK_RETURN || code == SDLK_KP_ENTER) {
        if (auto line = console_.Submit(world_)) {
            Queue({0, InputKind::Command, *line, 0, kWindowNote});
        }
    }
}

} // namespace host::live
