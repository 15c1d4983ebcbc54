#pragma once

// tactora-host --compare: the scenario played through two plugin modules in lock-step, two
// worlds from the same scenario and the same inputs, each frame's calls and pictures compared.

#include "CommandLine.h"
#include "HostApp.h"
#include "host/scenario/Scenario.h"

#include <cstdint>
#include <string>

namespace host::app {

// Plays frames 0 to `last` through both modules and compares those from `first` on; writes the
// summary (and the report when asked). Answers kExitOk when nothing differs, kExitDiffers
// when something does.
int RunComparison(const Options& options, const Scenario& scenario, const std::string& scenarioName,
                  std::int64_t first, std::int64_t last, Streams io);

} // namespace host::app
