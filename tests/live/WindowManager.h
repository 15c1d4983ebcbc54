#pragma once

#include <string>

// Asks the window `id` (a decimal X window id, as xdotool prints it) to close, as a window
// manager's close button does: a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. False
// when the display cannot be opened.
bool CloseLikeTheWindowManager(const std::string& id);
