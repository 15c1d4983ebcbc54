// Linked into the fuzzers' copy of the plugin module. Inline coverage counters would live in
// the module and vanish when it is unloaded, while libFuzzer keeps reading them; guard
// call-backs instead hand every edge to the fuzzer, which counts it in memory of its own.

#include <cstdint>

extern "C" {

// Defined by the fuzzer program.
void TactoraFuzzGuardInit(std::uint32_t* start, std::uint32_t* stop);
void TactoraFuzzGuard(std::uint32_t* guard);

// Hidden, so that the module's instrumentation binds here and not to libFuzzer's own
// definitions, which refuse guard coverage.
__attribute__((visibility("hidden"))) void
__sanitizer_cov_trace_pc_guard_init(std::uint32_t* start, std::uint32_t* stop) {
    TactoraFuzzGuardInit(start, stop);
}

__attribute__((visibility("hidden"))) void __sanitizer_cov_trace_pc_guard(std::uint32_t* guard) {
    TactoraFuzzGuard(guard);
}

} // extern "C"
