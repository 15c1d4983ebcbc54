#include "ModuleCounters.h"

#include <cstddef>

namespace {

constexpr std::uint32_t kModuleEdges = 1u << 17;

// libFuzzer reads this section as extra coverage counters, next to the program's own.
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t moduleCounters[kModuleEdges];

} // namespace

// Each load of the module numbers its guards the same way, so an edge keeps its counter from
// one load to the next. Edges past the table share counter 0.
__attribute__((no_sanitize("coverage"))) void TactoraFuzzGuardInit(std::uint32_t* start,
                                                                   std::uint32_t* stop) {
    std::uint32_t next = 1;
    for (std::uint32_t* guard = start; guard < stop; ++guard) {
        *guard = next < kModuleEdges ? next++ : 0;
    }
}

__attribute__((no_sanitize("coverage"))) void TactoraFuzzGuard(std::uint32_t* guard) {
    ++moduleCounters[*guard];
}
