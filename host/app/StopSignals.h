#pragma once

// How tactora-host ends when it is told to stop, when the plugin ends the process and when the
// process faults, without leaving staged files behind (OutputFiles.h) and without mixing old
// and new outputs.
//
// The rule for threads. InstallStopHandling blocks the stop signals (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE) in the main thread before anything else runs, so every thread started later (the
// painter's bands, the video encoder's, a PNG encoder's, a plugin's, any library's) inherits
// the mask and none of them ever runs a handler for them. One thread of the host's own takes
// them with sigwait and acts only between two changes of the files: a stop either comes before
// a commit or waits for its end. Code that starts threads needs to do nothing more; code must
// never unblock these signals in a thread it starts.

#include <filesystem>
#include <mutex>
#include <string>

namespace host::app {

// For the program's main, first thing: the mask above, the stop thread, handlers for SIGSEGV,
// SIGBUS, SIGILL, SIGFPE and SIGABRT (on an alternate stack, so that a stack overflow is seen
// too) that remove what is staged and then let the fault take its course, and exit and
// quick_exit handlers. A stop exits with 128 + the signal's number, or with 0 when it came
// during or after a commit that put every new output in place. Tests run without it.
void InstallStopHandling();

// While one is alive, a call to exit() or quick_exit() is the plugin ending the process: the
// staged files go and the process exits with kExitPluginFault. Only the process that made it
// reacts: a child the plugin forks exits as it asked.
class RunScope {
public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

// While one is alive, a stop signal is offered to the program's own thread first (the live
// window's, which can save its session before the process ends): that thread asks TakeStop
// between two frames and, having taken it, acts on it with StopNow. A stop not taken within
// five seconds (the thread is stuck in the plugin) acts as ever.
class StopOffer {
public:
    StopOffer();
    ~StopOffer();
    StopOffer(const StopOffer&) = delete;
    StopOffer& operator=(const StopOffer&) = delete;
};

// The name of a stop signal offered and not yet taken ("SIGINT"), now the caller's to act on;
// empty when there is none.
std::string TakeStop();

// Acts on the stop taken, as the stop thread would have: once any commit under way has
// finished, removes what is staged and exits with 128 + the signal (0 when a commit of every
// output came first).
[[noreturn]] void StopNow();

// Ends the process with `status` once any commit under way has finished, after removing what is
// staged, for an end the host cannot unwind from (the display lost inside the window system's
// library). Says nothing: the caller has.
[[noreturn]] void EndNow(int status);

// Stops the process (SIGSTOP) at the named point when the environment variable
// TACTORA_TEST_PAUSE names it, so that a test can act at that moment; does nothing otherwise.
void TestPause(const char* point);

// What the handlers remove: every file staged and every folder made by runs not yet committed.
// A handler on any thread may walk the list while it changes: each entry is claimed atomically
// and its name never changes while it is listed.
namespace cleanup {

enum class Kind { File, Folder };
struct Entry;

// Held while the files of a run are made, renamed or removed and the list changes, and for the
// whole of a commit. The stop thread takes it before it acts, so it never sees a file made but
// not yet listed and never acts in the middle of a commit.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

// Both with a Hold. Add lists a file or folder and gives back its entry; Remove unlists it.
Entry* Add(Kind kind, const std::filesystem::path& path);
void Remove(Entry* entry);

// A run's outputs are open (staged, neither committed nor abandoned) from RunOpened to
// RunClosed; `committed` says whether its new files went in place. With a Hold.
void RunOpened();
void RunClosed(bool committed);

// At the end of a commit, with a Hold: a stop that arrived during it ends the process now, so
// that it is never lost to the program's own end.
void StopIfAsked();

} // namespace cleanup

} // namespace host::app
