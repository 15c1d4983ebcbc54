// tactora-host: plays a scripted replay through a plugin module (see docs/scenario.md).

#include "HostApp.h"
#include "StopSignals.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#define TACTORA_ISATTY(fd) _isatty(fd)
#define TACTORA_FILENO(file) _fileno(file)
#else
#include <unistd.h>
#define TACTORA_ISATTY(fd) isatty(fd)
#define TACTORA_FILENO(file) fileno(file)
#endif

int main(int argc, char** argv) {
    // First, before any thread exists: every thread started later inherits the blocked stop
    // signals (StopSignals.h).
    host::app::InstallStopHandling();
    const std::vector<std::string> args(argv, argv + argc);
    const bool terminal = TACTORA_ISATTY(TACTORA_FILENO(stderr)) != 0;
    return host::app::RunHost(args, {std::cout, std::cerr, terminal});
}
