#include "DisplayLoss.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstring>
#include <exception>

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

} // namespace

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
