#include "DisplayLoss.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

#include <unistd.h>

namespace host::live {

namespace {

std::function<std::string()> finishing;
std::function<void()> ending;

// Xlib's I/O error handler may not return: Xlib would end the process itself.
int OnDisplayLost(Display* display) {
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    std::string message = "tactora-host: lost the connection to the display ";
    message += name != nullptr && *name != '\0' ? name : "(unnamed)";
    message += "; the session ended";
    if (finishing) {
        try {
            const std::string done = finishing();
            if (!done.empty()) {
                message += "; " + done;
            }
        } catch (...) {
        }
    }
    message += '\n';
    [[maybe_unused]] const auto written = write(2, message.data(), message.size());
    if (ending) {
        ending();
    }
    _exit(1);
}

// Only the main thread talks to the display; the handler runs inside its Xlib calls.
XID watchedWindow = 0;
std::string windowFault;

// A protocol error: noted, and the request's caller goes on; the session ends after the frame.
int OnWindowError(Display* display, XErrorEvent* error) {
    if (!windowFault.empty()) {
        return 0; // the first tells what happened; the rest follow from it
    }
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    const bool onWindow = watchedWindow != 0 && error->resourceid == watchedWindow &&
                          (error->error_code == BadWindow || error->error_code == BadDrawable);
    char request[64];
    std::snprintf(request, sizeof request, "request %d.%d", error->request_code, error->minor_code);
    windowFault = onWindow
                      ? std::string("the window was destroyed from outside the program (X "
                                    "error ") +
                            text + ")"
                      : std::string("the display refused a request of the window's (X error ") +
                            text + ", " + request + ")";
    return 0;
}

} // namespace

void CatchWindowErrors() {
    XSetErrorHandler(&OnWindowError);
}

void WatchWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        watchedWindow = info.info.x11.window;
    }
    windowFault.clear(); // what an earlier window left as it closed is no fault of this one
}

std::string TakeWindowFault() {
    return std::exchange(windowFault, std::string());
}

void WatchDisplay(std::function<std::string()> finish, std::function<void()> end) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        return;
    }
    finishing = std::move(finish);
    ending = std::move(end);
    XSetIOErrorHandler(&OnDisplayLost);
}

} // namespace host::live
