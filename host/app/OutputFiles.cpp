#include "OutputFiles.h"

#include "ExitStatus.h"
#include "host/render/StopSignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host::app {

namespace fs = std::filesystem;

namespace {

// ---- What the signal handlers clean up ----
//
// The handlers walk these lists. The program changes them only with the stopping signals
// blocked, so a handler never sees one half changed.
std::vector<fs::path::string_type> stagedNow; // staging files and backups of this moment
std::vector<fs::path> madeNow; // folders made by runs not yet committed, deepest first
std::atomic<int> openRuns{0};  // OutputFiles not yet committed or abandoned
std::atomic<bool> handlersOn{false};

constexpr int kStopSignals[] = {SIGINT, SIGTERM,
#if !defined(_WIN32)
                                SIGHUP, SIGPIPE
#endif
};

template <typename Path> void Forget(std::vector<Path>& list, const fs::path& path) {
    const auto at = std::find(list.begin(), list.end(), path.native());
    if (at != list.end()) {
        list.erase(at);
    }
}

// Only calls that are safe in a signal handler.
void RemoveEverythingStaged() {
    for (const fs::path::string_type& path : stagedNow) {
#if defined(_WIN32)
        _wunlink(path.c_str());
#else
        unlink(path.c_str());
#endif
    }
    for (const fs::path& folder : madeNow) {
#if defined(_WIN32)
        _wrmdir(folder.c_str());
#else
        rmdir(folder.c_str()); // only while empty
#endif
    }
}

void Say(const char* text) {
#if defined(_WIN32)
    _write(2, text, static_cast<unsigned>(std::strlen(text)));
#else
    [[maybe_unused]] const auto written = write(2, text, std::strlen(text));
#endif
}

// ---- Names ----

std::string RandomSuffix() {
    static std::mt19937_64 engine = [] {
        std::random_device device;
        std::seed_seq seed{
            device(), device(),
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937_64(seed);
    }();
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 10; ++i) {
        suffix += kLetters[engine() % (sizeof kLetters - 1)];
    }
    return suffix;
}

// A name in `folder` for a file made now: hidden, and telling what it is for.
fs::path Beside(const fs::path& target, const char* what) {
    return target.parent_path() /
           ("." + target.filename().string() + "." + what + "-" + RandomSuffix());
}

std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Makes a new empty file at a name nobody has taken; a link of that name counts as taken. The
// answer is 0 or the errno of the failure.
int CreateExclusive(const fs::path& path) {
#if defined(_WIN32)
    const int fd =
        _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return errno;
    }
    _close(fd);
#else
    // O_EXCL fails on any name that exists, a link included; the mode gets the umask.
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    close(fd);
#endif
    return 0;
}

bool WrittenInPlace(fs::file_type type) {
    return type == fs::file_type::fifo || type == fs::file_type::character ||
           type == fs::file_type::block || type == fs::file_type::socket;
}

} // namespace

// ---- OutputFiles ----

OutputFiles::OutputFiles() {
    ++openRuns;
}

OutputFiles::~OutputFiles() {
    if (!committed_) {
        Abort();
    }
}

fs::path OutputFiles::Target(const fs::path& path) {
    fs::path at = fs::absolute(path);
    std::error_code error;
    // Links to links are followed, as open() would, up to its own limit.
    for (int hops = 0; hops < 40 && fs::is_symlink(at, error); ++hops) {
        const fs::path link = fs::read_symlink(at, error);
        if (error) {
            break;
        }
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    const fs::path folder = fs::weakly_canonical(at.parent_path(), error);
    return error ? at.lexically_normal() : folder / at.filename();
}

bool OutputFiles::SameFile(const fs::path& a, const fs::path& b) {
    const fs::path targetA = Target(a);
    const fs::path targetB = Target(b);
    if (targetA == targetB) {
        return true;
    }
    std::error_code error;
    return fs::equivalent(targetA, targetB, error) && !error;
}

void OutputFiles::Protect(const fs::path& input) {
    protected_.push_back(input);
}

void OutputFiles::MakeDirectory(const fs::path& directory) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (fs::path at = fs::absolute(directory).lexically_normal();
         !at.empty() && !fs::exists(fs::symlink_status(at, error)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    {
        const render::StopSignalsBlocked held; // while the lists or the files change
        madeNow.insert(madeNow.begin(), missing.begin(), missing.end());
    }
    made_.insert(made_.begin(), missing.begin(), missing.end()); // deepest first
    if (!fs::create_directories(directory, error) && error) {
        throw OutputError(directory.string() + ": cannot make the folder: " + error.message());
    }
    if (!fs::is_directory(directory, error)) {
        throw OutputError(directory.string() +
                          ": cannot make the folder: a file of that name is in the way");
    }
}

fs::path OutputFiles::Stage(const fs::path& final) {
    const fs::path target = Target(final);
    const std::string where = final.string() + ": ";
    for (const fs::path& input : protected_) {
        if (SameFile(target, input)) {
            throw OutputRefused(where + "is " + input.string() +
                                ", which this run reads; refusing to overwrite it");
        }
    }
    // The outputs staged before, found by name and by file rather than one by one: a run may
    // stage a picture of every frame.
    std::optional<FileId> id;
#if defined(_WIN32)
    for (const Staged& file : staged_) {
        if (SameFile(target, file.target)) {
            throw OutputRefused(where + "two outputs of this run would be the same file (" +
                                file.Final() + " too)");
        }
    }
#else
    if (struct stat info{}; stat(target.c_str(), &info) == 0) {
        id = FileId{static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
    }
    std::optional<std::size_t> earlier;
    if (const auto at = byName_.find(target.native()); at != byName_.end()) {
        earlier = at->second;
    } else if (const auto same = id ? byFile_.find(*id) : byFile_.end(); same != byFile_.end()) {
        earlier = same->second;
    }
    if (earlier) {
        throw OutputRefused(where + "two outputs of this run would be the same file (" +
                            staged_[*earlier].Final() + " too)");
    }
#endif
    const auto remember = [&] {
        byName_.emplace(target.native(), staged_.size());
        if (id) {
            byFile_.emplace(*id, staged_.size());
        }
    };
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) {
        throw OutputError(where + "cannot write the file: a folder of that name is in the way");
    }
    if (WrittenInPlace(status.type())) {
        remember();
        staged_.push_back({final.native(), target.native(), target.native()});
        return target;
    }
    for (int attempt = 0;; ++attempt) {
        const fs::path staged = Beside(target, "partial");
        const render::StopSignalsBlocked held; // while the lists or the files change
        const int fault = CreateExclusive(staged);
        if (fault == 0) {
            stagedNow.push_back(staged.native());
            remember();
            staged_.push_back({final.native(), target.native(), staged.native()});
            return staged;
        }
        if (fault != EEXIST || attempt == 100) {
            throw OutputError(where + "cannot write the file: " + Reason(fault));
        }
    }
}

void OutputFiles::PruneAtCommit(const fs::path& folder,
                                std::function<bool(const std::string&)> stale) {
    prunes_.push_back({folder, std::move(stale)});
}

void OutputFiles::Commit() {
    const render::StopSignalsBlocked held; // while the lists or the files change
    // Every target first: nothing is replaced unless everything can be.
    for (const Staged& file : staged_) {
        std::error_code error;
        if (file.staged == file.target) {
            continue;
        }
        if (fs::is_directory(fs::symlink_status(file.target, error))) {
            throw OutputError(file.Final() +
                              ": cannot write the file: a folder of that name is in the way");
        }
        if (!fs::is_regular_file(fs::symlink_status(file.staged, error))) {
            throw OutputError(file.Final() + ": cannot write the file: its staging file " +
                              fs::path(file.staged).string() + " is gone");
        }
    }

    // The previous files stay, under a second name, until every new one is in place.
    struct Done {
        const Staged* file;
        fs::path previous;  // empty: there was no file before
        bool moved = false; // the previous file was renamed away, not linked
    };
    std::vector<Done> done;
    auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code error;
            if (!it->previous.empty()) {
                fs::rename(it->previous, it->file->target, error);
                Forget(stagedNow, it->previous);
            } else {
                fs::remove(it->file->target, error);
            }
        }
    };
    for (const Staged& file : staged_) {
        if (file.staged == file.target) {
            continue;
        }
        std::error_code error;
        Done step{&file, {}};
        if (fs::is_regular_file(fs::symlink_status(file.target, error))) {
            for (int attempt = 0; attempt < 100; ++attempt) {
                step.previous = Beside(file.target, "previous");
                fs::create_hard_link(file.target, step.previous, error);
                if (error != std::errc::file_exists) {
                    break;
                }
            }
            if (error) {
                // No hard links here: move the old file aside instead.
                fs::rename(file.target, step.previous, error);
                step.moved = true;
            }
            if (error) {
                undo();
                throw OutputError(file.Final() +
                                  ": cannot keep the previous file while the new one is put in "
                                  "place: " +
                                  error.message());
            }
            stagedNow.push_back(step.previous.native());
        }
        fs::rename(file.staged, file.target, error);
        if (error) {
            if (step.moved) {
                std::error_code ignored;
                fs::rename(step.previous, file.target, ignored);
                Forget(stagedNow, step.previous);
            } else if (!step.previous.empty()) {
                std::error_code ignored;
                fs::remove(step.previous, ignored);
                Forget(stagedNow, step.previous);
            }
            undo();
            throw OutputError(file.Final() + ": cannot write the file: " + error.message());
        }
        Forget(stagedNow, file.staged);
        done.push_back(step);
    }
    for (const Done& step : done) {
        if (!step.previous.empty()) {
            std::error_code error;
            fs::remove(step.previous, error);
            Forget(stagedNow, step.previous);
        }
    }
    for (const fs::path& folder : made_) {
        Forget(madeNow, folder);
    }
    committed_ = true;
    --openRuns;
    PruneStale();
}

void OutputFiles::PruneStale() {
    for (const Prune& prune : prunes_) {
        std::error_code error;
        const fs::path folder = Target(prune.folder);
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const fs::path path = it->path();
            if (!prune.stale(path.filename().string()) ||
                !fs::is_regular_file(fs::symlink_status(path, error))) {
                continue;
            }
            const bool ours = byName_.contains(path.native());
            const bool input = std::any_of(protected_.begin(), protected_.end(),
                                           [&](const fs::path& p) { return SameFile(p, path); });
            if (!ours && !input) {
                std::error_code ignored;
                fs::remove(path, ignored);
            }
        }
    }
}

void OutputFiles::Abort() {
    const render::StopSignalsBlocked held; // while the lists or the files change
    std::error_code error;
    for (const Staged& file : staged_) {
        if (file.staged != file.target) {
            fs::remove(file.staged, error);
            Forget(stagedNow, file.staged);
        }
    }
    for (const fs::path& directory : made_) {
        fs::remove(directory, error); // only while empty
        Forget(madeNow, directory);
    }
    committed_ = true;
    --openRuns;
}

// ---- Handlers ----

namespace {

#if !defined(_WIN32)
struct sigaction previousFault[65];

void OnStop(int signal) {
    RemoveEverythingStaged();
    const char* name = signal == SIGINT    ? "tactora-host: stopped by SIGINT\n"
                       : signal == SIGTERM ? "tactora-host: stopped by SIGTERM\n"
                       : signal == SIGHUP  ? "tactora-host: stopped by SIGHUP\n"
                                           : nullptr; // a broken pipe has no one to tell
    if (name != nullptr) {
        Say(name);
    }
    _exit(kExitSignalBase + signal);
}

void OnFault(int signal, siginfo_t* info, void* /*context*/) {
    RemoveEverythingStaged();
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
    RemoveEverythingStaged();
    _exit(kExitSignalBase + signal);
}
#endif

void OnExit() {
    if (openRuns.load() > 0) {
        RemoveEverythingStaged();
        Say("tactora-host: the plugin ended the process (it called exit) before the run "
            "finished; its files were removed\n");
        _exit(kExitPluginFault);
    }
}

} // namespace

void InstallCleanupHandlers() {
    if (handlersOn.exchange(true)) {
        return;
    }
#if !defined(_WIN32)
    struct sigaction stop {};
    stop.sa_handler = &OnStop;
    sigemptyset(&stop.sa_mask);
    for (const int signal : kStopSignals) {
        sigaddset(&stop.sa_mask, signal);
    }
    for (const int signal : kStopSignals) {
        sigaction(signal, &stop, nullptr);
    }
    struct sigaction fault {};
    fault.sa_sigaction = &OnFault;
    fault.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&fault.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
        sigaction(signal, &fault, &previousFault[signal]);
    }
#else
    for (const int signal : kStopSignals) {
        std::signal(signal, &OnStop);
    }
#endif
    std::atexit(&OnExit);
}

} // namespace host::app
