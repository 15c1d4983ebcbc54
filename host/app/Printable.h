#pragma once

// Text from a file or a command line, made safe to show on a terminal.

#include <string>
#include <string_view>

namespace host::app {

// The text with its control characters written out: C0 controls and DEL as \n, \r, \t, \e or
// \xNN, and C1 controls (U+0080 to U+009F in UTF-8) as \u0080 to \u009f.
// A message built from a scenario's keys then cannot move the cursor, erase its line or hide.
std::string Printable(std::string_view text);

} // namespace host::app
