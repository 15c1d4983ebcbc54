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
// Returns the exit status (ExitStatus.h): 0, or after one message on err 1 (the run failed:
// an output cannot be written), 2 (bad command line, scenario or plugin file) or 3 (the plugin
// threw). A failed run leaves none of its files behind and keeps the previous ones.
int RunHost(const std::vector<std::string>& args, Streams io);

} // namespace host::app
