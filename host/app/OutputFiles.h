#pragma once

// The files a run writes, all or nothing. Each output is written under a staging name that
// this run alone created, in the output's own folder, and renamed onto its final name only when
// the whole run has succeeded; until every new file is in place the previous ones are kept, so a
// failed commit puts them back. A run that fails, is stopped by SIGINT, SIGTERM, SIGHUP or
// SIGPIPE, or dies of a fault the process can still see, removes what it staged and the folders
// it made.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host::app {

// An output that cannot be written (a full disk, a folder in the way, no permission).
class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An output the run must not write as asked: one that is an input of the run, or two outputs
// that would land in the same file. The command line is at fault, not the disk.
class OutputRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OutputFiles {
public:
    OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    // Without a commit, removes what was staged and the folders that were made.
    ~OutputFiles();

    // An input of the run (the scenario): no output may be that file, by any name.
    void Protect(const std::filesystem::path& input);

    // Makes a folder and the missing ones above it; those it made go again if the run fails.
    void MakeDirectory(const std::filesystem::path& directory);

    // The path to write `final` to. A symbolic link is followed to its target. A FIFO, a device
    // or a socket is written in place and the same path comes back. Any other file is staged:
    // a new, empty file made exclusively (never through a link) beside the target, renamed onto
    // it by Commit. Throws OutputRefused when `final` is a protected input or was staged
    // already, OutputError when a folder is in the way or the staging file cannot be made.
    std::filesystem::path Stage(const std::filesystem::path& final);

    // At commit, once the new files are in place, the entries of `folder` whose names `stale`
    // accepts and that this run did not write are removed: what an earlier run left there.
    void PruneAtCommit(const std::filesystem::path& folder,
                       std::function<bool(const std::string&)> stale);

    // Puts every staged file in place, or none: each target is checked before the first
    // rename, and a rename that fails puts back the files the earlier ones replaced.
    void Commit();

    // Where writing `path` lands: symbolic links followed, the result absolute.
    static std::filesystem::path Target(const std::filesystem::path& path);
    // Whether two paths name the same file: the same target, or one file under two names.
    static bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

private:
    // Kept as plain strings: a path also keeps its parts, several times the memory, and a run
    // may stage a picture of every frame.
    using Name = std::filesystem::path::string_type;
    struct Staged {
        Name final;  // as given, for messages
        Name target; // where the file goes
        Name staged; // where it is written; equal to target when in place
        std::string Final() const { return std::filesystem::path(final).string(); }
    };
    struct Prune {
        std::filesystem::path folder;
        std::function<bool(const std::string&)> stale;
    };

    void Abort();
    void PruneStale();

    std::vector<std::filesystem::path> protected_;
    std::vector<Staged> staged_;
    // Indexes into staged_ by target name, and by the device and inode of a target that exists.
    using FileId = std::pair<std::uint64_t, std::uint64_t>;
    std::map<Name, std::size_t> byName_;
    std::map<FileId, std::size_t> byFile_;
    std::vector<std::filesystem::path> made_; // deepest first
    std::vector<Prune> prunes_;
    bool committed_ = false;
};

// Installs the process's handlers that remove staged files: on SIGINT, SIGTERM, SIGHUP and
// SIGPIPE the program exits with 128 + the signal's number; on SIGSEGV, SIGBUS, SIGILL, SIGFPE
// and SIGABRT it then dies of the signal as it would have; and a call to exit() while files are
// staged (a plugin ending the process) exits with kExitPluginFault. For the program's main; the
// tests run without them.
void InstallCleanupHandlers();

} // namespace host::app
