#pragma once

// The tactora-host program: plays a scripted replay through a plugin module and writes what
// the plugin drew (PNG frames, a contact sheet) and every SDK call it made (a trace).

#include <ostream>
#include <string>
#include <vector>

namespace host::app {

struct Streams {
    std::ostream& out;
    std::ostream& err;
    bool progress = false; // a progress line on err, for a terminal
};

// Runs the program with its command-line words, the first being the program's own path.
// Returns the exit status: 0, or 2 after one message on err when anything is wrong; a failed
// run leaves none of its files behind.
int RunHost(const std::vector<std::string>& args, Streams io);

} // namespace host::app
