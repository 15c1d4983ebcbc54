/*
 * Gives a run's outputs all-or-nothing replacement: each file is first written under a hidden
 * staging name beside its target, and the targets are touched only when the run commits. Stage
 * checks a path against the inputs named to Protect and the outputs staged before it, so inputs
 * must be declared first. Commit locks the folders, checks each target, then swaps files in while
 * keeping backups that an undo can restore. Without a commit, the destructor aborts and removes
 * the staging files and the folders made. Temporary files and new folders are also listed with the
 * cleanup module, so that a stop can find them.
 */
#include "OutputFiles.h"

#include "StopSignals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host::app {

namespace fs = std::filesystem;

namespace {

// ---- Names ----

std::string RandomSuffix() {
    // Seeded once per process, on first use; later suffixes continue the same sequence.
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
        // sizeof counts the terminating null, so 37 - 1 leaves 36 characters and indexes 0 to 35.
        suffix += kLetters[engine() % (sizeof kLetters - 1)];
    }
    return suffix;
}

// The longest name of a file in a folder on the systems this runs on.
constexpr std::size_t kLongestName = 255;

std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// Makes a new empty file at a name nobody has taken; a link of that name counts as taken. With
// `mode` it gets those permission bits, else the umask's. The answer is 0 or the errno of the
// failure.
int CreateExclusive(const fs::path& path, std::optional<fs::perms> mode) {
#if defined(_WIN32)
    (void)mode;
    const int fd =
        _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        return errno;
    }
    _close(fd);
#else
    // O_EXCL fails on any name that exists, a link included.
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    // The mode given to open is cut by the umask: with umask 022, 0666 becomes 0644, and a
    // replaced file that had 0664 would lose its group write bit. Setting the bits afterwards
    // avoids that. If the change fails, the file stays usable with the umask's bits, so the result
    // is ignored.
    if (mode) {
        [[maybe_unused]] const int changed =
            fchmod(fd, static_cast<mode_t>(*mode & fs::perms::all));
    }
    close(fd);
#endif
    return 0;
}

// Kinds that are written directly. Renaming a staging file over a pipe or a device would put a
// plain file in its place instead of sending the data to it.
bool WrittenInPlace(fs::file_type type) {
    return type == fs::file_type::fifo || type == fs::file_type::character ||
           type == fs::file_type::block || type == fs::file_type::socket;
}

// The file at `path` (the link itself unless `follow`), by device and inode (on Windows, by
// volume and file index); none when it cannot be opened.
std::optional<std::pair<std::uint64_t, std::uint64_t>> IdOf(const fs::path& path, bool follow) {
#if defined(_WIN32)
    // Backup semantics are needed to open a folder at all, and the reparse flag opens a link
    // itself instead of what it points to. The access of 0 below asks for attributes only.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) {
        return std::nullopt;
    }
    return std::pair<std::uint64_t, std::uint64_t>{
        info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
#else
    struct stat info {};
    if ((follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
        return std::nullopt;
    }
    return std::pair<std::uint64_t, std::uint64_t>{info.st_dev, info.st_ino};
#endif
}

// Exclusive advisory locks on the folders a commit writes in, taken in one order by every run
// so that two runs never wait for each other in a circle. A folder that cannot be opened is
// not locked.
class FolderLocks {
public:
    FolderLocks(std::vector<fs::path> folders,
                const std::function<void(const std::string&)>& waiting) {
        std::sort(folders.begin(), folders.end());
        // Duplicates must go: a second descriptor for the same folder has its own flock, so the
        // run would wait forever for the lock it already holds.
        folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
#if !defined(_WIN32)
        for (const fs::path& folder : folders) {
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // Kept before the lock is tried, so the destructor closes the descriptor whichever way
            // the attempt ends.
            fds_.push_back(fd);
            // The first try does not block, so the message comes only when the lock is not to be
            // had at once.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                continue;
            }
            if (waiting) {
                waiting("waiting for another run to finish putting its outputs in " +
                        folder.string());
            }
            // A signal interrupts flock with EINTR, and the wait then resumes. Any other error
            // ends the loop, and the run goes on without this folder's lock.
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
#else
        (void)waiting;
#endif
    }
    ~FolderLocks() {
#if !defined(_WIN32)
        for (const int fd : fds_) {
            close(fd); // releases the lock
        }
#endif
    }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

private:
    std::vector<int> fds_;
};

} // namespace

// ---- OutputFiles ----

OutputFiles::OutputFiles() {
    cleanup::RunOpened();
}

OutputFiles::~OutputFiles() {
    // Commit and Abort both set this flag at their end, so a Commit that threw halfway still has
    // its staging files removed here.
    if (!committed_) {
        Abort();
    }
}

// The name stays in the target's folder, so the later rename does not cross file systems. For
// "a.png" and "partial" it is ".a.png.partial-" plus ten random characters. That tail takes 19
// characters, so a name of up to 235 still fits: 1 + 235 + 19 = 255.
fs::path OutputFiles::StagingName(const fs::path& target, const char* what) {
    const std::string name = target.filename().string();
    const std::string tail = std::string(".") + what + "-" + RandomSuffix();
    // A name that would grow too long gives way to the program's own.
    return target.parent_path() /
           ((1 + name.size() + tail.size() <= kLongestName ? "." + name : ".tactora") + tail);
}

namespace {

// The absolute path `path` names, through its links when they are followed: links to links as
// open() would, up to its own limit.
fs::path FollowLinks(const fs::path& path, OutputFiles::Links links) {
    fs::path at = fs::absolute(path);
    std::error_code error;
    for (int hops = 0;
         links == OutputFiles::Links::Follow && hops < 40 && fs::is_symlink(at, error); ++hops) {
        const fs::path link = fs::read_symlink(at, error);
        if (error) {
            break;
        }
        // A relative link counts from the folder that holds it: /out/a pointing to b/c leads to
        // /out/b/c. Links in a circle end after 40 hops with whatever path was reached last.
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    return at;
}

} // namespace

// Only the folder is made canonical, not the last name, so with Links::Replace a link at the end
// stays the link itself. The weak form also accepts folders that do not exist yet.
fs::path OutputFiles::Target(const fs::path& path, Links links) {
    const fs::path at = FollowLinks(path, links);
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(at.parent_path(), error);
    return error ? at.lexically_normal() : folder / at.filename();
}

fs::path OutputFiles::CanonicalFolder(const fs::path& folder) {
    // Keyed by the folder's spelling, so two spellings of one folder get separate entries with the
    // same canonical value.
    const auto known = folders_.find(folder.native());
    if (known != folders_.end()) {
        return known->second;
    }
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(folder, error);
    if (error) {
        canonical = folder.lexically_normal();
    }
    folders_.emplace(folder.native(), canonical);
    return canonical;
}

// Target, with the folders' canonical forms kept: one staging costs the same however many came
// before.
fs::path OutputFiles::TargetOf(const fs::path& path, Links links) {
    const fs::path at = FollowLinks(path, links);
    return CanonicalFolder(at.parent_path()) / at.filename();
}

bool OutputFiles::SameFile(const fs::path& a, const fs::path& b) {
    const fs::path targetA = Target(a);
    const fs::path targetB = Target(b);
    // Names are compared first because fs::equivalent reports an error when neither file exists,
    // and two paths to one future output must still match.
    if (targetA == targetB) {
        return true;
    }
    std::error_code error;
    return fs::equivalent(targetA, targetB, error) && !error;
}

void OutputFiles::Protect(const fs::path& input) {
    const fs::path target = Target(input);
    // An input that cannot be opened gets no id and is then recognised by its name alone.
    protected_.push_back({input, target, IdOf(target, true)});
}

void OutputFiles::MakeDirectory(const fs::path& directory, Links links) {
    std::vector<fs::path> missing;
    std::error_code error;
    if (links == Links::Replace && fs::is_symlink(fs::symlink_status(directory, error))) {
        throw OutputError(directory.string() +
                          ": cannot make the folder: a link of that name is in the way (the run "
                          "writes only into a folder of its own there)");
    }
    // Climbs from the folder to the first ancestor that exists: with only /a present, /a/b/c gives
    // /a/b/c and then /a/b. The inner test stops at a root, which is its own parent and would
    // repeat forever.
    for (fs::path at = fs::absolute(directory).lexically_normal();
         !at.empty() && !fs::exists(fs::symlink_status(at, error)); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) {
            break;
        }
    }
    {
        // Listed before they are made, so that a stop never leaves one unlisted.
        const cleanup::Hold held;
        std::vector<std::pair<fs::path, cleanup::Entry*>> listed;
        for (const fs::path& folder : missing) {
            listed.emplace_back(folder, cleanup::Add(cleanup::Kind::Folder, folder));
        }
        // Put in front of the folders from earlier calls, since a later call may make a folder
        // inside one of them. Abort walks the list in order and can remove a folder only once its
        // children are gone.
        made_.insert(made_.begin(), listed.begin(), listed.end()); // deepest first
        fs::create_directories(directory, error);
    }
    if (error) {
        throw OutputError(directory.string() + ": cannot make the folder: " + error.message());
    }
    if (!fs::is_directory(directory, error)) {
        throw OutputError(directory.string() +
                          ": cannot make the folder: a file of that name is in the way");
    }
}

// Returns the path the caller must write to, which is usually not `final`. The refusals come
// before anything is created, so a refused path leaves nothing behind.
fs::path OutputFiles::Stage(const fs::path& final, Links links, Existing existing) {
    const fs::path target = TargetOf(final, links);
    const std::string where = final.string() + ": ";
    std::error_code error;
    const fs::file_status status =
        links == Links::Follow ? fs::status(target, error) : fs::symlink_status(target, error);
    const bool exists = fs::exists(status);
    const auto id = exists ? IdOf(target, links == Links::Follow) : std::nullopt;
    for (const Input& input : protected_) {
        // The name catches an input that has no id; the id catches another name for the same file,
        // such as a hard link.
        bool same = input.target == target || (id && input.id && *id == *input.id);
#if defined(_WIN32)
        same = same || (exists && SameFile(target, input.target));
#endif
        if (same) {
            throw OutputRefused(where + "is " + input.name.string() +
                                ", which this run reads; refusing to overwrite it");
        }
    }
    auto earlier = targets_.find(target.native());
    // A new name may still be an existing file staged earlier under another one, as with two hard
    // links. The id leads to that output's index in staged_, and its target back to the entry in
    // targets_.
    if (earlier == targets_.end() && id) {
        const auto byId = existing_.find(*id);
        earlier = byId == existing_.end() ? earlier : targets_.find(staged_[byId->second].target);
    }
    if (earlier != targets_.end()) {
        throw OutputRefused(where + "two outputs of this run would be the same file (" +
                            staged_[earlier->second].Final() + " too)");
    }
    if (fs::is_directory(status)) {
        throw OutputError(where + "cannot write the file: a folder of that name is in the way");
    }
    // Both maps store staged_.size() before the push, which is the index the new element is about
    // to get.
    auto remember = [&](const fs::path& staged, cleanup::Entry* entry) {
        targets_.emplace(target.native(), staged_.size());
        if (id) {
            existing_.emplace(*id, staged_.size());
        }
        staged_.push_back(
            {final.native(), target.native(), staged.native(), entry, existing == Existing::Keep});
        return staged;
    };
    if (WrittenInPlace(status.type())) {
        // The caller gets the target itself and writes straight into it; there is no temporary
        // file to list for cleanup.
        return remember(target, nullptr);
    }
    // The file it replaces keeps its permission bits.
    const std::optional<fs::perms> mode =
        fs::is_regular_file(status) ? std::optional(status.permissions()) : std::nullopt;
    for (int attempt = 0;; ++attempt) {
        const fs::path staged = StagingName(target, "partial");
        // Covers both the creation and the listing, so a stop cannot fall between them and leave
        // an unlisted file.
        const cleanup::Hold held;
        const int fault = CreateExclusive(staged, mode);
        if (fault == 0) {
            return remember(staged, cleanup::Add(cleanup::Kind::File, staged));
        }
        // Only a taken name is worth another random one, for up to 101 tries. A missing permission
        // or a full disk fails at once.
        if (fault != EEXIST || attempt == 100) {
            throw OutputError(where + "cannot write the file: " + Reason(fault));
        }
    }
}

// Hands one staged output to an object of its own, which can be committed or aborted separately.
// The target stays in this object's targets_, so staging that name again is still refused and
// pruning still spares the file.
std::unique_ptr<OutputFiles> OutputFiles::Detach(const fs::path& final) {
    auto alone = std::make_unique<OutputFiles>();
    const cleanup::Hold held;
    for (Staged& file : staged_) {
        if (file.final == final.native() && !file.detached) {
            alone->targets_.emplace(file.target, 0);
            alone->staged_.push_back(file);
            file.detached = true;
            return alone;
        }
    }
    throw std::logic_error(final.string() + ": no output of that name is staged");
}

void OutputFiles::PruneAtCommit(const fs::path& folder,
                                std::function<bool(const std::string&)> stale, Links links) {
    // Only recorded here; the folder is read after the new files are in place.
    prunes_.push_back({folder, std::move(stale), links});
}

void OutputFiles::Commit(const std::function<void(const std::string&)>& waiting) {
    std::vector<fs::path> folders;
    for (const Staged& file : staged_) {
        if (file.Ours()) {
            folders.push_back(fs::path(file.target).parent_path());
        }
    }
    for (const Prune& prune : prunes_) {
        // Folders to prune are locked too, since files are deleted there before the locks are
        // released at the end of Commit.
        folders.push_back(CanonicalFolder(fs::absolute(prune.folder)));
    }
    const FolderLocks locks(std::move(folders), waiting);
    // Taken after the locks, so a long wait for another run is not spent under the hold.
    const cleanup::Hold held;
    // Every target first: nothing is replaced unless everything can be.
    for (const Staged& file : staged_) {
        std::error_code error;
        if (!file.Ours()) {
            continue;
        }
        // Looks at the name itself, so even a link that points nowhere counts as taken.
        if (file.keep && fs::exists(fs::symlink_status(file.target, error))) {
            throw OutputTaken(file.Final() + ": another file took the name meanwhile");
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
        cleanup::Entry* entry = nullptr;
    };
    std::vector<Done> done;
    // Goes back through the finished steps, newest first. A target that had a previous file gets
    // it back by a rename over the new one, whether it was linked or moved away; a target that had
    // none is removed. Outputs not yet placed keep their staging files, which Abort deletes.
    auto undo = [&] {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code error;
            if (!it->previous.empty()) {
                fs::rename(it->previous, it->file->target, error);
                cleanup::Remove(it->entry);
            } else {
                fs::remove(it->file->target, error);
            }
        }
    };
    bool firstBackup = true;
    for (const Staged& file : staged_) {
        if (!file.Ours()) {
            continue;
        }
        std::error_code error;
        Done step{&file, {}};
        if (file.keep) {
            // A link made only where the name is free: of two runs that picked it at once, one
            // gets it and the other hears so.
            fs::create_hard_link(file.staged, file.target, error);
            if (error == std::errc::file_exists) {
                undo();
                throw OutputTaken(file.Final() + ": another file took the name meanwhile");
            }
            if (!error) {
                // The file now has two names, and dropping the staging one leaves just the target.
                // The name was free, so there is no previous file to back up.
                fs::remove(file.staged, error);
                cleanup::Remove(file.entry);
                done.push_back(step);
                continue;
            }
            // No hard links here: the check above has to do.
            error.clear();
        }
        // A link the run replaces is kept as one, as a file is.
        const fs::file_type before = fs::symlink_status(file.target, error).type();
        // When nothing was there, `previous` stays empty, which tells undo to delete the new file
        // instead of restoring an old one.
        if (before == fs::file_type::regular || before == fs::file_type::symlink) {
            // A second link keeps the old file at its own name until the rename below replaces it,
            // so the target is not missing in between. The fallback of moving it aside does leave
            // such a gap.
            for (int attempt = 0; attempt < 100; ++attempt) {
                step.previous = StagingName(file.target, "previous");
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
            step.entry = cleanup::Add(cleanup::Kind::File, step.previous);
            if (firstBackup) {
                firstBackup = false;
                TestPause("first-backup");
            }
        }
        fs::rename(file.staged, file.target, error);
        if (error) {
            // This step is not in `done` yet, so undo would miss it. A moved file is renamed back;
            // a linked one never left its place, so only the extra name goes.
            if (step.moved) {
                std::error_code ignored;
                fs::rename(step.previous, file.target, ignored);
            } else if (!step.previous.empty()) {
                std::error_code ignored;
                fs::remove(step.previous, ignored);
            }
            cleanup::Remove(step.entry);
            undo();
            throw OutputError(file.Final() + ": cannot write the file: " + error.message());
        }
        cleanup::Remove(file.entry);
        done.push_back(step);
    }
    for (const Done& step : done) {
        if (!step.previous.empty()) {
            std::error_code error;
            fs::remove(step.previous, error);
            cleanup::Remove(step.entry);
        }
    }
    // The folders now belong to the finished output, so they are taken off the cleanup list and
    // stay.
    for (const auto& [folder, entry] : made_) {
        cleanup::Remove(entry);
    }
    // Set before pruning, so that if a caller's `stale` function throws, the destructor does not
    // abort a run whose files are already in place.
    committed_ = true;
    cleanup::RunClosed(true);
    // Comes last because a run that fails must keep the files of the previous one.
    PruneStale();
    cleanup::StopIfAsked();
}

void OutputFiles::PruneStale() {
    for (const Prune& prune : prunes_) {
        std::error_code error;
        if (prune.links == Links::Replace &&
            fs::is_symlink(fs::symlink_status(prune.folder, error))) {
            continue; // never through a link: its files are not the run's
        }
        // The same canonical form as the staged targets, so the paths built below can be looked up
        // in targets_ directly. A folder that cannot be read sets `error`, and the loop does not
        // start.
        const fs::path folder = CanonicalFolder(fs::absolute(prune.folder));
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            const fs::path path = folder / it->path().filename();
            if (!prune.stale(path.filename().string()) ||
                !fs::is_regular_file(fs::symlink_status(path, error))) {
                continue;
            }
            // `stale` judges by name alone, so a matching file may be one this run just wrote or
            // one it reads; both are kept.
            const bool ours = targets_.count(path.native()) > 0;
            const auto id = IdOf(path, false);
            const bool input =
                std::any_of(protected_.begin(), protected_.end(), [&](const Input& p) {
                    return p.target == path || (id && p.id && *id == *p.id);
                });
            if (!ours && !input) {
                std::error_code ignored;
                fs::remove(path, ignored);
            }
        }
    }
}

void OutputFiles::Abort() {
    const cleanup::Hold held;
    std::error_code error;
    for (const Staged& file : staged_) {
        if (file.Ours()) {
            fs::remove(file.staged, error);
            cleanup::Remove(file.entry);
        }
    }
    // Deepest first, so /o/a/b goes before /o/a. A folder that holds anything else fails to be
    // removed and stays.
    for (const auto& [directory, entry] : made_) {
        fs::remove(directory, error); // only while empty
        cleanup::Remove(entry);
    }
    // Here the flag means finished rather than committed: it keeps the destructor from aborting a
    // second time.
    committed_ = true;
    cleanup::RunClosed(false);
}

} // namespace host::app
