#pragma once

// The window's display can go away under the program: the X server ends, or the connection to
// it drops. Xlib then calls its I/O error handler and ends the process with exit(), which would
// look like the plugin ending it. WatchDisplay puts the host's own handler there: it lets
// `finish` end what can still be ended well (F9's recording), says that the display's
// connection was lost, naming it, and calls `end` (the program removes its staged files and
// exits with status 1). Nothing when the window is not on X11.
//
// The window can also go while the display stays: destroyed from outside (xdotool windowclose,
// a client that kills windows). Every request on it then fails with an X protocol error, and
// Xlib's own handler of those prints the error and calls exit(), which again would look like
// the plugin. CatchWindowErrors puts the host's handler there instead, before SDL opens the
// display (SDL passes the errors it does not expect to the handler it found); it notes the
// first error, and the session asks TakeWindowFault after each frame and ends as a failed run.

#include <functional>
#include <string>

struct SDL_Window;

namespace host::live {

// `finish` returns what it did, for the message ("" for nothing); `end` does not return.
void WatchDisplay(std::function<std::string()> finish, std::function<void()> end);

// Before SDL_Init. Harmless when the window is not on X11.
void CatchWindowErrors();
// The window whose errors mean that it is gone.
void WatchWindow(SDL_Window* window);
// What the display refused since the last call, in words ("" for nothing): the window gone,
// or another request the display refused.
std::string TakeWindowFault();

} // namespace host::live
