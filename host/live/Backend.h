#pragma once

// The window and what draws in it: SDL's window, renderer and the game view's texture, and Dear
// ImGui's context with its SDL backends. The session paints the game view into the texture and
// adds the panels between BeginUi and Present.

#include "sdk/value_types.h"

#include <SDL.h>

#include <functional>
#include <string>

namespace host::live {

inline constexpr int kPanelWidth = 440;

class WindowBackend {
public:
    // Opens a window for a game view of `view` pixels with the panels beside it. Throws a
    // runtime_error naming the fault when no window can be opened.
    explicit WindowBackend(Vector2 view);
    ~WindowBackend();
    WindowBackend(const WindowBackend&) = delete;
    WindowBackend& operator=(const WindowBackend&) = delete;

    // Paints the game view straight into the texture's pixels: `paint` gets them as rows of
    // native 32-bit words 0x00RRGGBB and the row pitch in bytes.
    void PaintView(const std::function<void(unsigned char* pixels, int pitch)>& paint);
    // Whether PaintView hands back the pixels the texture holds, as painted last, so that a
    // frame may be painted over the one before. SDL promises nothing of the kind; its
    // software and OpenGL renderers keep a texture's pixels in memory of their own and lock
    // those.
    bool KeepsViewPixels() const;
    // Replaces the game view with a picture of the view's size, in the same form.
    void UploadView(const unsigned char* pixels, int pitch);

    // Clears what the game view leaves uncovered, copies the view in, scaled to fill the window
    // beside the panels (its shape kept, its top left corner at the window's), and starts Dear
    // ImGui's frame.
    void BeginUi(bool panels);
    // Draws Dear ImGui's frame over the window; then Flip shows the window.
    void EndUi();
    void Flip();

    void SetTitle(const std::string& title);
    // Widens or narrows the window by the panels' width.
    void ShowPanels(bool shown);

    Vector2 View() const { return view_; }
    // Where the game view lies in the window, and the window's size, as of the last BeginUi.
    const SDL_Rect& ViewRect() const { return viewRect_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::string& RendererName() const { return rendererName_; }

private:
    void Open();
    void Close();

    Vector2 view_{};
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool imgui_ = false;
    std::string rendererName_;
    std::string title_;
    SDL_Rect viewRect_{0, 0, 0, 0};
    bool exactView_ = true; // the texture is scaled by nearest pixel, as made
    int width_ = 0, height_ = 0;
};

} // namespace host::live
