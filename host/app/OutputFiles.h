#pragma once

// The files a run writes, all or nothing. Each output is written under a staging name that
// this run alone created, in the output's own folder, and renamed onto its final name only when
// the whole run has succeeded; until every new file is in place the previous ones are kept, so a
// failed commit puts them back. Commits into the same folders are serialised by an advisory
// lock on each folder, so of two runs the last to commit wins whole. A run that fails, is
// stopped by a signal or dies of a fault the process can still see removes what it staged and
// the folders it made (StopSignals.h says how and from which thread).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace host::app {

namespace cleanup {
struct Entry;
}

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

// A name that had to be new was taken by another file before the commit (another process
// picked it at the same moment).
class OutputTaken : public OutputError {
public:
    using OutputError::OutputError;
};

class OutputFiles {
public:
    OutputFiles();
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;
    // Without a commit, removes what was staged and the folders that were made.
    ~OutputFiles();

    // An input of the run (the scenario, the plugin module): no output may be that file, by
    // any name.
    void Protect(const std::filesystem::path& input);

    // What a symbolic link at an output's name means: an output named by the user goes where
    // the link points; a file the run names itself in its folder replaces the link.
    enum class Links { Follow, Replace };
    // What the commit does with a file at the name: replace it, or (for a name the run picked
    // as free) leave it and throw OutputTaken.
    enum class Existing { Replace, Keep };

    // Makes a folder and the missing ones above it; those it made go again if the run fails.
    // With Links::Replace the folder is one the run names itself: a link at its name would send
    // the run's files elsewhere, so it is refused (OutputError) rather than followed.
    void MakeDirectory(const std::filesystem::path& directory, Links links = Links::Follow);

    // The path to write `final` to. A FIFO, a device or a socket is written in place and the
    // same path comes back. Any other file is staged: a new, empty file made exclusively (never
    // through a link) beside the target, with the permission bits of the file it replaces,
    // renamed onto it by Commit. Throws OutputRefused when `final` is a protected input or was
    // staged already, OutputError when a folder is in the way or the staging file cannot be
    // made. Costs the same whatever was staged before.
    std::filesystem::path Stage(const std::filesystem::path& final, Links links = Links::Follow,
                                Existing existing = Existing::Replace);

    // Takes the staged file of `final` out of this run's outputs into a set of its own, which
    // is committed, or dropped, alone: an output that is kept when the rest of the run is not.
    // Its name stays taken here.
    std::unique_ptr<OutputFiles> Detach(const std::filesystem::path& final);

    // At commit, once the new files are in place, the entries of `folder` whose names `stale`
    // accepts and that this run did not write are removed: what an earlier run left there. With
    // Links::Replace nothing is removed when a link has taken the folder's name by then.
    void PruneAtCommit(const std::filesystem::path& folder,
                       std::function<bool(const std::string&)> stale, Links links = Links::Follow);

    // Puts every staged file in place, or none: each target is checked before the first
    // rename, and a rename that fails puts back the files the earlier ones replaced. Waits for
    // another run's commit into the same folders, saying so on `waiting` first.
    void Commit(const std::function<void(const std::string&)>& waiting = {});

    // Where writing `path` lands: symbolic links followed (or, with Links::Replace, the link
    // itself), the result absolute.
    static std::filesystem::path Target(const std::filesystem::path& path,
                                        Links links = Links::Follow);
    // Whether two paths name the same file: the same target, or one file under two names.
    static bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

    // The name a staging or backup file of `target` gets: hidden, beside it, random, and no
    // longer than the longest name the folder takes.
    static std::filesystem::path StagingName(const std::filesystem::path& target, const char* what);

private:
    using FileId = std::pair<std::uint64_t, std::uint64_t>; // device, inode
    // Kept as plain strings: a path also keeps its parts, several times the memory, and a run
    // may stage a picture of every frame.
    using Name = std::filesystem::path::string_type;
    struct Staged {
        Name final;  // as given, for messages
        Name target; // where the file goes
        Name staged; // where it is written; equal to target when in place
        cleanup::Entry* entry = nullptr;
        bool keep = false;     // Existing::Keep
        bool detached = false; // committed or dropped by another set
        bool Ours() const { return !detached && staged != target; }
        std::string Final() const { return std::filesystem::path(final).string(); }
    };
    struct Prune {
        std::filesystem::path folder;
        std::function<bool(const std::string&)> stale;
        Links links = Links::Follow;
    };
    struct Input {
        std::filesystem::path name;
        std::filesystem::path target;
        std::optional<FileId> id;
    };

    void Abort();
    void PruneStale();
    std::filesystem::path CanonicalFolder(const std::filesystem::path& folder);
    std::filesystem::path TargetOf(const std::filesystem::path& path, Links links);

    std::vector<Input> protected_;
    std::vector<Staged> staged_;
    std::unordered_map<Name, std::size_t> targets_; // staged_ index of each target
    std::map<FileId, std::size_t> existing_;        // the same, by file, for targets that exist
    std::unordered_map<Name, std::filesystem::path> folders_;             // canonical forms
    std::vector<std::pair<std::filesystem::path, cleanup::Entry*>> made_; // deepest first
    std::vector<Prune> prunes_;
    bool committed_ = false;
};

} // namespace host::app
