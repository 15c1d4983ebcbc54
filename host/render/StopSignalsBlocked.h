#pragma once

// Threads that paint or encode for the host never take its stop signals (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE): tactora-host blocks them in every thread and takes them in one of its own
// (host/app/StopSignals.h). A thread inherits the signal mask of the thread that creates it, so
// the host's helper threads are created while this holds the stop signals blocked, for the
// programs (tests, benchmarks) that have not blocked them already.

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

namespace host::render {

#if !defined(_WIN32)
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
#endif

class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
#if !defined(_WIN32)
        sigset_t stops;
        sigemptyset(&stops);
        for (const int signal : kStopSignals) {
            sigaddset(&stops, signal);
        }
        pthread_sigmask(SIG_BLOCK, &stops, &previous_);
#endif
    }
    ~StopSignalsBlocked() {
#if !defined(_WIN32)
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
    }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
#if !defined(_WIN32)
    sigset_t previous_;
#endif
};

} // namespace host::render
