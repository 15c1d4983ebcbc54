#pragma once

// What tactora-host's exit status says. The help text and docs/ list the same values.

namespace host::app {

enum ExitStatus : int {
    kExitOk = 0,
    // The run could not finish for a reason outside its input: a full disk, an output that
    // cannot be written, or SDK violations with --strict.
    kExitRunFailed = 1,
    // The command line or the scenario is wrong, or the plugin file is no plugin.
    kExitBadInput = 2,
    // The plugin misbehaved while running: one of its call-backs threw.
    kExitPluginFault = 3,
    // tactora-host --compare: the two modules differ in their calls or their pictures.
    kExitDiffers = 4,
    // Stopped by a signal: 128 + the signal's number, as shells report it.
    kExitSignalBase = 128,
};

} // namespace host::app
