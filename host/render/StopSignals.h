#pragma once

// Threads that paint or encode for the host never take its stop signals (SIGINT, SIGTERM,
// SIGHUP, SIGPIPE): those are for the program's own thread, whose handler removes the run's
// staged files. A thread inherits the signal mask of the thread that creates it, so the host's
// helper threads are created while this holds the stop signals blocked.

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

namespace host::render {

class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
#if !defined(_WIN32)
        sigset_t stops;
        sigemptyset(&stops);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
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
