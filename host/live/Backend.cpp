#include "Backend.h"

#include "DisplayLoss.h"
#include "LiveWindow.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace host::live {

namespace {

[[noreturn]] void Fail(const char* what) {
    throw std::runtime_error(std::string("--live: ") + what + ": " + SDL_GetError());
}

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Without a display SDL may settle on a driver that shows nothing (a console's frame buffer, or
// none at all) and the window would play unseen: unless the user chose a driver, only a
// display will do.
void RequireDisplay() {
#if defined(__linux__) || defined(__FreeBSD__)
    if (Set("SDL_VIDEODRIVER")) {
        return;
    }
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY")) {
        throw NoDisplayError("--live: no display to open the window on: neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set (start X or Xvfb and set DISPLAY, e.g. "
                             "Xvfb :1 & DISPLAY=:1)");
    }
#endif
}

void CheckDriver() {
#if defined(__linux__) || defined(__FreeBSD__)
    const char* driver = SDL_GetCurrentVideoDriver();
    if (Set("SDL_VIDEODRIVER") || driver == nullptr || std::strcmp(driver, "x11") == 0 ||
        std::strcmp(driver, "wayland") == 0) {
        return;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    throw NoDisplayError(std::string("--live: cannot reach the display ") +
                         (Set("DISPLAY") ? std::string("DISPLAY=") + display
                                         : std::string("WAYLAND_DISPLAY=") + wayland) +
                         " (SDL found only its \"" + driver + "\" video driver)");
#endif
}

} // namespace

WindowBackend::WindowBackend(Vector2 view) : view_(view) {
    try {
        Open();
    } catch (...) {
        Close();
        throw;
    }
}

void WindowBackend::Open() {
    // With the software renderer, show the window's pixels as they are rather than through an
    // OpenGL texture, which under Xvfb means Mesa's software OpenGL: a tenth of the time. The
    // environment still decides (SDL_FRAMEBUFFER_ACCELERATION).
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    RequireDisplay();
    if (!Set("SDL_VIDEODRIVER")) {
        // Only the drivers that show a window; SDL would otherwise fall back to one that does
        // not, after a message about Wayland when only X was meant.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, Set("WAYLAND_DISPLAY") ? "wayland,x11" : "x11");
    }
    CatchWindowErrors(); // before SDL opens the display, so that SDL passes errors on to it
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        if (!Set("SDL_VIDEODRIVER")) {
            throw NoDisplayError(
                std::string("--live: cannot open a window on the display ") +
                (Set("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY")) + ": " +
                SDL_GetError());
        }
        Fail("cannot open a window");
    }
    CheckDriver();
    const int width = view_.X + kPanelWidth;
    const int height = std::max(view_.Y, 600);
    window_ = SDL_CreateWindow("Tactora live", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) {
        Fail("cannot open a window");
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        Fail("cannot draw in the window");
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer_, &info);
    rendererName_ = info.name;
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 view_.X, view_.Y);
    if (texture_ == nullptr) {
        Fail("cannot make the frame's texture");
    }
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest); // pixel for pixel until scaled
    // Text input stays on: keys typed right after the console opens arrive before the window
    // has handled the key that opened it.
    SDL_StartTextInput();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // no imgui.ini left in the user's folder
    ImGui::StyleColorsDark();
    if (rendererName_ == "software") {
        // SDL's software renderer draws the thin triangles of anti-aliased edges one at a
        // time: without them the panels take about a millisecond less a frame at 1920 x 1080.
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedLines = false;
        style.AntiAliasedLinesUseTex = false;
        style.AntiAliasedFill = false;
    }
    ImGui_ImplSDL2_InitForSDLRenderer(window_);
    ImGui_ImplSDLRenderer_Init(renderer_);
    imgui_ = true;
    // Once the renderer is made: SDL may have made the X window anew for it.
    WatchWindow(window_);
}

WindowBackend::~WindowBackend() {
    Close();
}

void WindowBackend::Close() {
    if (imgui_) {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        imgui_ = false;
    }
    if (texture_ != nullptr) {
        SDL_DestroyTexture(std::exchange(texture_, nullptr));
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(std::exchange(renderer_, nullptr));
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(std::exchange(window_, nullptr));
    }
    SDL_Quit();
}

void WindowBackend::PaintView(const std::function<void(unsigned char*, int)>& paint) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) {
        Fail("cannot draw the frame");
    }
    struct Unlock {
        SDL_Texture* texture;
        ~Unlock() { SDL_UnlockTexture(texture); }
    } unlock{texture_};
    paint(static_cast<unsigned char*>(pixels), pitch);
}

bool WindowBackend::KeepsViewPixels() const {
    return rendererName_ == "software" || rendererName_ == "opengl" || rendererName_ == "opengles2";
}

void WindowBackend::UploadView(const unsigned char* pixels, int pitch) {
    SDL_UpdateTexture(texture_, nullptr, pixels, pitch);
}

void WindowBackend::BeginUi(bool panels) {
    SDL_GetRendererOutputSize(renderer_, &width_, &height_);
    const int area = std::max(1, width_ - (panels ? kPanelWidth : 0));
    // The view follows the window both ways, its shape kept. At the size the window opens at it
    // is shown pixel for pixel; scaled, it is smoothed rather than blocky.
    const double scale =
        std::min(static_cast<double>(area) / view_.X, static_cast<double>(height_) / view_.Y);
    viewRect_ = {0, 0, std::max(1, static_cast<int>(view_.X * scale)),
                 std::max(1, static_cast<int>(view_.Y * scale))};
    const bool exact = viewRect_.w == view_.X && viewRect_.h == view_.Y;
    if (exact != exactView_) {
        exactView_ = exact;
        SDL_SetTextureScaleMode(texture_, exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    }
    // The game view covers its part of the window: clear only the rest.
    const SDL_Rect rest[] = {{viewRect_.w, 0, width_ - viewRect_.w, height_},
                             {0, viewRect_.h, viewRect_.w, height_ - viewRect_.h}};
    SDL_SetRenderDrawColor(renderer_, 18, 18, 22, 255);
    SDL_RenderFillRects(renderer_, rest, 2);
    SDL_RenderCopy(renderer_, texture_, nullptr, &viewRect_);

    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void WindowBackend::EndUi() {
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

void WindowBackend::Flip() {
    SDL_RenderPresent(renderer_);
}

void WindowBackend::SetTitle(const std::string& title) {
    if (title != title_) {
        title_ = title;
        SDL_SetWindowTitle(window_, title.c_str());
    }
}

void WindowBackend::ShowPanels(bool shown) {
    int width = 0, height = 0;
    SDL_GetWindowSize(window_, &width, &height);
    SDL_SetWindowSize(window_, shown ? width + kPanelWidth : width - kPanelWidth, height);
}

} // namespace host::live
