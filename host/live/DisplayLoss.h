#pragma once

// The window's display can go away under the program: the X server ends, or the connection to
// it drops. Xlib then calls its I/O error handler and ends the process with exit(), which would
// look like the plugin ending it. WatchDisplay puts the host's own handler there: it lets
// `finish` end what can still be ended well (F9's recording), says that the display's
// connection was lost, naming it, and calls `end` (the program removes its staged files and
// exits with status 1). Nothing when the window is not on X11.

#include <functional>
#include <string>

namespace host::live {

// `finish` returns what it did, for the message ("" for nothing); `end` does not return.
void WatchDisplay(std::function<std::string()> finish, std::function<void()> end);

} // namespace host::live
