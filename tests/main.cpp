// The test programs' entry point. On Windows a crash must end the run with a failure rather
// than wait on an error dialog that nobody will close. A call through a null handle fails the
// test that makes it, naming the call, in every world that does not judge such calls itself.

#include "host/world/World.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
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
