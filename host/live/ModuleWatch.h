#pragma once

// Watching the files the live window plays from: the plugin module and the scenario. A build
// writes a module in steps (the linker creates it empty, may size it with zeros, writes its
// parts, its headers last, and may rename it into place), so a change is taken once the file
// has held still for a settle time, and a module only once its headers say it is all there.
// A module not yet whole is waited for, and refused only once it has stayed so for a while.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace host::live {

// How long a changed module or scenario file must hold still before the window reloads it: a
// linker writes a module in well under that, with no pause as long.
inline constexpr double kSettleSeconds = 0.3;

// What a stat of a file says of its version.
struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t modified = 0; // nanoseconds since the epoch
    std::uint64_t inode = 0;   // a file renamed into place is another file

    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::filesystem::path& file);

// What a module file is, as far as its headers tell.
enum class FileShape {
    Whole,     // taken: every part its headers place is there (and any file not judged)
    Unwritten, // empty, or its first bytes still zeros: a linker at work
    CutShort,  // an ELF header, but parts it places lie past the end
    Foreign,   // anything else: no ELF shared object of this machine's kind
};

// What the watcher does with a file changed since the version it knows.
enum class WatchAction {
    Wait,   // not yet
    Take,   // reload it
    Refuse, // report it, once: it has stayed broken
};

// How long a changed file must hold still before it is judged, and before a broken one is
// refused: an unwritten one waits longest, a linker leaves its output empty for its whole run.
struct WatchTimes {
    double settle = 0.3;
    double brokenPatience = 1.5; // cut short or foreign
    double unwrittenPatience = 10.0;
};

// The watcher's rule: a file that has held still for `stillFor` seconds and has the shape given.
WatchAction JudgeChangedFile(double stillFor, FileShape shape, const WatchTimes& times = {});

// Polled with the time, it tells once per change when a file has changed since the version it
// knows and has then held still for `settle` seconds. A file that is missing is waited for.
class FileWatch {
public:
    // The file's version now is the one known.
    FileWatch(std::filesystem::path file, double settle);

    // True once for each new version that has held still for the settle time; that version
    // is then the one known.
    bool Poll(double now);
    // The same for a file judged by its shape (looked at only once it has held still for the
    // settle time) under JudgeChangedFile's rule: a version taken or refused is then the one
    // known; one waited for is looked at again at the next call.
    WatchAction Look(double now,
                     const std::function<FileShape(const std::filesystem::path&)>& shape,
                     const WatchTimes& times);
    // The version now is the one known (after a reload by hand).
    void Know();

    const std::filesystem::path& File() const { return file_; }
    const FileStamp& Known() const { return known_; }
    // When the file was first seen to differ from the version known before the last Poll that
    // said true: the wait for the file is the time from then to that Poll.
    double ChangedAt() const { return changedAt_; }

private:
    std::filesystem::path file_;
    double settle_;
    FileStamp known_;
    FileStamp seen_;
    double seenSince_ = 0.0;
    bool changing_ = false; // seen to differ from the version known
    double changedAt_ = 0.0;
};

// Its shape and, when it is not whole, what is wrong, for a message (as ModuleFileFault).
struct ModuleFileCheck {
    FileShape shape = FileShape::Whole;
    std::string fault;
};
ModuleFileCheck CheckModuleFile(const std::filesystem::path& file);

// Empty when the file is a whole 64-bit ELF shared object, as the live window's loader takes: its
// headers read, and every part they place lies within the file. Else what is wrong, for a
// message: "not an ELF shared object", "cut short: its section headers end at byte 812340 of
// 409600", ...
std::string ModuleFileFault(const std::filesystem::path& file);

} // namespace host::live
