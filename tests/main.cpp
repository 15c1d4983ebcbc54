// The test programs' entry point. On Windows a crash must end the run with a failure rather
// than wait on an error dialog that nobody will close. Built with the sanitizers, the programs
// carry their own options and leak suppressions, so that a plain `ctest` in the build folder,
// or the program started by hand, runs them as the test presets do; the environment's
// ASAN_OPTIONS and the like still override them.
// A call through a null handle fails the test that makes it, naming the call, in every world
// that does not judge such calls itself.

#include "host/world/World.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#if defined(TACTORA_SANITIZE)
extern "C" const char* __asan_default_options() {
    return "halt_on_error=1:detect_leaks=1:abort_on_error=1";
}
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
// tests/lsan.supp, read in when the build is configured.
extern "C" const char* __lsan_default_suppressions() {
    return
#include "LsanSuppressions.inc"
        ;
}
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    host::SetNullHandleHandler(
        [](const host::NullHandleCall& fault) { ADD_FAILURE() << host::Describe(fault); });
    return RUN_ALL_TESTS();
}
