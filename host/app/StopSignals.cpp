#include "StopSignals.h"

#include "ExitStatus.h"
#include "host/loader/PrivateCopy.h"
#include "host/render/StopSignalsBlocked.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

namespace host::app {

namespace fs = std::filesystem;

namespace cleanup {

// An entry's life: Free -> Busy (being filled) -> Live -> Busy (being emptied) -> Free, all by
// the thread holding the lock; a handler takes Live -> Claimed and then owns it.
enum State : int { kFree, kBusy, kLive, kClaimed, kGone };

struct Entry {
    std::atomic<int> state{kFree};
    Kind kind = Kind::File;
    fs::path::value_type* path = nullptr; // owned; set only while Busy
};

} // namespace cleanup

namespace {

using cleanup::Entry;
using cleanup::Kind;

// Entries live in chunks that are never freed, so a handler can walk them at any moment.
constexpr std::size_t kChunkEntries = 256;
struct Chunk {
    Entry entries[kChunkEntries];
    std::atomic<Chunk*> next{nullptr};
};

std::mutex listLock;
Chunk firstChunk;
Chunk* lastChunk = &firstChunk; // the rest with the lock held
std::size_t usedInLast = 0;
std::vector<Entry*>* freeEntries = nullptr;

std::atomic<int> openRuns{0};
std::atomic<int> committedRuns{0};
std::atomic<int> runScopes{0};
// Set by a fault handler: the process is ending, no thread may change the files any more.
std::atomic<bool> dying{false};
// The thread that holds the lock, 0 for none.
std::atomic<long> busyThread{0};
std::atomic<long> ownerProcess{0};
// A stop signal the stop thread has taken and not yet acted on.
std::atomic<int> stopTaken{0};
// Stop offers alive, and who acts on the signal offered: the program's thread or the stop
// thread, whichever claims it first.
std::atomic<int> stopOffers{0};
enum Offered : int { kNotOffered, kOffered, kTakenByProgram, kTakenByStopThread };
std::atomic<int> offered{kNotOffered};

long ThreadId() {
#if defined(_WIN32)
    return 1;
#else
    return static_cast<long>(syscall(SYS_gettid));
#endif
}

long ProcessId() {
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(getpid());
#endif
}

bool Claim(Entry& entry) {
    int expected = cleanup::kLive;
    return entry.state.compare_exchange_strong(expected, cleanup::kClaimed);
}

// Only calls that are safe in a signal handler. Removes every listed file, then the listed
// folders that are empty, deepest first; says whether there was anything to remove.
bool Sweep() {
    bool any = false;
    for (Chunk* chunk = &firstChunk; chunk != nullptr; chunk = chunk->next.load()) {
        for (Entry& entry : chunk->entries) {
            if (entry.kind == Kind::File && Claim(entry)) {
#if defined(_WIN32)
                _wunlink(entry.path);
#else
                unlink(entry.path);
#endif
                entry.state.store(cleanup::kGone);
                any = true;
            }
        }
    }
    // A folder goes once the ones inside it have gone: passes until nothing more goes.
    for (int pass = 0; pass < 256; ++pass) {
        bool removed = false;
        for (Chunk* chunk = &firstChunk; chunk != nullptr; chunk = chunk->next.load()) {
            for (Entry& entry : chunk->entries) {
                if (entry.kind != Kind::Folder) {
                    continue;
                }
                if (entry.state.load() != cleanup::kClaimed && !Claim(entry)) {
                    continue;
                }
                any = true;
#if defined(_WIN32)
                const bool gone = _wrmdir(entry.path) == 0 || errno == ENOENT;
#else
                const bool gone = rmdir(entry.path) == 0 || errno == ENOENT;
#endif
                if (gone) {
                    entry.state.store(cleanup::kGone);
                    removed = true;
                }
            }
        }
        if (!removed) {
            break;
        }
    }
    return any;
}

void Say(const char* text) {
#if defined(_WIN32)
    _write(2, text, static_cast<unsigned>(std::strlen(text)));
#else
    [[maybe_unused]] const auto written = write(2, text, std::strlen(text));
#endif
}

#if !defined(_WIN32)

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGPIPE:
        return "SIGPIPE";
    default:
        return "a signal";
    }
}

// What a stop does once no commit is under way: with the lock held.
[[noreturn]] void Stop(int signal) {
    if (openRuns.load() == 0 && committedRuns.load() > 0) {
        // The stop came during the commit and waited for it: the new outputs are all there.
        Say("tactora-host: stopped by ");
        Say(SignalName(signal));
        Say(" after the run had put all its outputs in place\n");
        Sweep(); // the plugin's private copies; nothing staged is listed now
        _exit(kExitOk);
    }
    const bool staged = Sweep();
    if (signal != SIGPIPE) { // a broken pipe has no one to tell
        Say("tactora-host: stopped by ");
        Say(SignalName(signal));
        Say(staged ? "; the previous outputs are kept\n" : "\n");
    }
    _exit(kExitSignalBase + signal);
}

#endif

// exit() or quick_exit() while a run is open: the plugin ended the process.
void OnEnd(const char* how) {
    if (ProcessId() != ownerProcess.load() || (openRuns.load() == 0 && runScopes.load() == 0)) {
        return; // the program's own end, or a child of the plugin's
    }
    // A commit under way on another thread finishes first.
    const std::lock_guard<std::mutex> held(listLock);
    const bool staged = Sweep();
    Say("tactora-host: the plugin ended the process (it called ");
    Say(how);
    Say(") before the run finished");
    Say(staged ? "; its files were removed\n" : "\n");
    _exit(kExitPluginFault);
}

void OnExit() {
    OnEnd("exit");
}
#if !defined(_WIN32)
void OnQuickExit() {
    OnEnd("quick_exit");
}
#endif

#if !defined(_WIN32)

using render::kStopSignals;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previousFault[65];

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kStopSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

// Offers the stop taken to the program's thread; whether it claimed it in time.
bool TakenByProgram() {
    offered.store(kOffered);
    for (int waited = 0; waited < 500; ++waited) {
        const timespec tenMilliseconds{0, 10000000};
        nanosleep(&tenMilliseconds, nullptr);
        if (offered.load() == kTakenByProgram) {
            return true;
        }
    }
    int expected = kOffered;
    return !offered.compare_exchange_strong(expected, kTakenByStopThread);
}

void* StopThread(void* /*unused*/) {
    const sigset_t set = StopSet();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    stopTaken.store(signal);
    if (stopOffers.load() > 0 && TakenByProgram()) {
        // The program's thread acts on it; a second stop acts at once.
        while (sigwait(&set, &signal) != 0) {
        }
    }
    listLock.lock(); // waits for a commit, or for a file being made to be listed
    Stop(signal);
}

void OnFault(int signal, siginfo_t* info, void* /*context*/) {
    if (ProcessId() == ownerProcess.load()) {
        dying.store(true);
        // A thread in the middle of changing the files (a commit, most likely) ends its step
        // first; it stops at the next one. Two seconds at most: the process is going.
        const long self = ThreadId();
        for (int waited = 0; waited < 2000; ++waited) {
            const long busy = busyThread.load();
            if (busy == 0 || busy == self) {
                break;
            }
            const timespec millisecond{0, 1000000};
            nanosleep(&millisecond, nullptr);
        }
        Sweep();
    }
    // Back to what was there before (the default, or a sanitizer's report), then the fault
    // happens again: a fault of the code returns to the faulting instruction, a sent signal is
    // sent again.
    sigaction(signal, &previousFault[signal], nullptr);
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT) {
        raise(signal);
    }
}

#else

void OnStop(int signal) {
    Sweep();
    _exit(kExitSignalBase + signal);
}

#endif

// The loader's private copies of modules, listed with the staged files: a stop, a fault or the
// plugin's exit removes them too.
class PrivateCopies final : public RemovalList {
public:
    void Change(const std::function<void()>& change) override {
        const cleanup::Hold held;
        change();
    }
    void* List(const fs::path& path, bool folder) override {
        return cleanup::Add(folder ? Kind::Folder : Kind::File, path);
    }
    void Unlist(void* entry) override { cleanup::Remove(static_cast<Entry*>(entry)); }
};

} // namespace

namespace cleanup {

Hold::Hold() : lock_(listLock) {
    busyThread.store(ThreadId());
    while (dying.load()) {
        // A fault handler is removing the files and the process is about to end.
#if !defined(_WIN32)
        pause();
#endif
    }
}

Hold::~Hold() {
    busyThread.store(0);
}

Entry* Add(Kind kind, const fs::path& path) {
    if (freeEntries == nullptr) {
        freeEntries = new std::vector<Entry*>();
    }
    Entry* entry = nullptr;
    if (!freeEntries->empty()) {
        entry = freeEntries->back();
        freeEntries->pop_back();
    } else {
        if (usedInLast == kChunkEntries) {
            auto* chunk = new Chunk();
            lastChunk->next.store(chunk);
            lastChunk = chunk;
            usedInLast = 0;
        }
        entry = &lastChunk->entries[usedInLast++];
    }
    entry->state.store(kBusy);
    const auto& name = path.native();
    entry->path = new fs::path::value_type[name.size() + 1];
    std::memcpy(entry->path, name.c_str(), (name.size() + 1) * sizeof(fs::path::value_type));
    entry->kind = kind;
    entry->state.store(kLive);
    return entry;
}

void Remove(Entry* entry) {
    int expected = kLive;
    if (entry == nullptr || !entry->state.compare_exchange_strong(expected, kBusy)) {
        return; // a handler has it: the process is ending
    }
    delete[] entry->path;
    entry->path = nullptr;
    entry->state.store(kFree);
    freeEntries->push_back(entry);
}

void RunOpened() {
    ++openRuns;
}

void StopIfAsked() {
#if !defined(_WIN32)
    if (ownerProcess.load() != ProcessId()) {
        return; // no stop handling here (a test), or a child of the plugin's
    }
    int signal = stopTaken.load();
    if (signal == 0) {
        const sigset_t set = StopSet();
        const timespec now{0, 0};
        signal = std::max(sigtimedwait(&set, nullptr, &now), 0);
    }
    if (signal != 0) {
        Stop(signal);
    }
#endif
}

void RunClosed(bool committed) {
    --openRuns;
    if (committed) {
        ++committedRuns;
    }
}

} // namespace cleanup

RunScope::RunScope() {
    ++runScopes;
}

RunScope::~RunScope() {
    --runScopes;
}

StopOffer::StopOffer() {
    ++stopOffers;
}

StopOffer::~StopOffer() {
    --stopOffers;
}

std::string TakeStop() {
    int expected = kOffered;
    if (!offered.compare_exchange_strong(expected, kTakenByProgram)) {
        return {};
    }
#if !defined(_WIN32)
    return SignalName(stopTaken.load());
#else
    return "a stop signal"; // never offered here: a handler stops the process
#endif
}

void StopNow() {
    listLock.lock(); // held until the end
#if !defined(_WIN32)
    Stop(stopTaken.load());
#else
    Sweep();
    _exit(kExitRunFailed);
#endif
}

void EndNow(int status) {
    listLock.lock(); // held until the end
    Sweep();
    _exit(status);
}

void TestPause(const char* point) {
    static const char* const wanted = std::getenv("TACTORA_TEST_PAUSE");
    if (wanted != nullptr && std::strcmp(wanted, point) == 0) {
#if !defined(_WIN32)
        raise(SIGSTOP);
#endif
    }
}

void InstallStopHandling() {
    if (ownerProcess.exchange(ProcessId()) != 0) {
        return;
    }
#if !defined(_WIN32)
    const sigset_t set = StopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_create(&thread, &attributes, &StopThread, nullptr);
    pthread_attr_destroy(&attributes);

    // A stack overflow can only be handled on a stack of its own. A sanitizer may have given
    // the main thread one already.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        static char alternate[64 * 1024];
        stack_t own{};
        own.ss_sp = alternate;
        own.ss_size = sizeof alternate;
        sigaltstack(&own, nullptr);
    }
    struct sigaction fault {};
    fault.sa_sigaction = &OnFault;
    fault.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&fault.sa_mask);
    for (const int signal : kFaultSignals) {
        sigaction(signal, &fault, &previousFault[signal]);
    }
#else
    std::signal(SIGINT, &OnStop);
    std::signal(SIGTERM, &OnStop);
#endif
    std::atexit(&OnExit);
#if !defined(_WIN32)
    std::at_quick_exit(&OnQuickExit);
#endif
    SetRemovalList(new PrivateCopies()); // for the whole process, its handlers included
}

} // namespace host::app
