#pragma once

// The fuzzer's side of the module coverage (see ModuleCoverage.cpp): every edge of the plugin
// module gets a fixed counter in this program, so coverage stays comparable across unloads.

#include <cstdint>

extern "C" {
__attribute__((visibility("default"))) void TactoraFuzzGuardInit(std::uint32_t* start,
                                                                 std::uint32_t* stop);
__attribute__((visibility("default"))) void TactoraFuzzGuard(std::uint32_t* guard);
}
