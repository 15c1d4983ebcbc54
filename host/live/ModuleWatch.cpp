/*
 * Notices when a file on disk has changed and come to rest, and judges from its ELF headers
 * whether a module is completely written. Each look takes a stamp with stat and compares it with
 * two remembered ones: the last stamp seen, which times how long the file has been still, and the
 * last one settled, which tells whether there is anything to act on. Once the file is still, its
 * shape and the patience given for that shape decide between waiting, taking and refusing. The
 * shape comes from a callback, so the watching does not depend on the ELF check.
 */
#include "ModuleWatch.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

namespace host::live {

// A missing path, or one that is not a regular file, such as a directory, gives the default stamp.
// The inode is kept so that a file renamed over the old one shows as changed even with equal size
// and time.
FileStamp StampOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    FileStamp stamp;
    stamp.exists = true;
    stamp.size = static_cast<std::uintmax_t>(info.st_size);
    // Nanoseconds in one integer: 2 s and 5 ns become 2000000005.
    stamp.modified = std::int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    return stamp;
}

// The file as it stands now counts as known, so only later changes are reported. The initialisers
// read file_ and then known_, so the members must be declared in that order.
FileWatch::FileWatch(std::filesystem::path file, double settle)
    : file_(std::move(file)), settle_(settle), known_(StampOf(file_)), seen_(known_) {}

// Accepts the file as it is now and drops a change still being waited on.
void FileWatch::Know() {
    known_ = seen_ = StampOf(file_);
    changing_ = false;
}

WatchAction JudgeChangedFile(double stillFor, FileShape shape, const WatchTimes& times) {
    if (stillFor < times.settle) {
        return WatchAction::Wait;
    }
    switch (shape) {
    case FileShape::Whole:
        return WatchAction::Take;
    // Unwritten has a patience of its own; CutShort and Foreign share brokenPatience. With a
    // settle of 0.5 and a brokenPatience of 3, a cut short file still waits at 2 seconds and is
    // refused at 3.
    case FileShape::Unwritten:
        return stillFor < times.unwrittenPatience ? WatchAction::Wait : WatchAction::Refuse;
    case FileShape::CutShort:
    case FileShape::Foreign:
        break;
    }
    return stillFor < times.brokenPatience ? WatchAction::Wait : WatchAction::Refuse;
}

// Without a shape callback a settled file counts as Whole, so the answer is Take or Wait and the
// patience times play no part.
bool FileWatch::Poll(double now) {
    WatchTimes times;
    times.settle = settle_;
    return Look(now, nullptr, times) == WatchAction::Take;
}

WatchAction FileWatch::Look(double now,
                            const std::function<FileShape(const std::filesystem::path&)>& shape,
                            const WatchTimes& times) {
    const FileStamp stamp = StampOf(file_);
    // Every new stamp restarts the stillness clock. With a settle of 0.5, writes seen at 10.0 and
    // 10.3 hold the file back until about 10.8.
    if (stamp != seen_) {
        seen_ = stamp;
        seenSince_ = now;
    }
    // Back to the known stamp: the change has undone itself.
    if (stamp == known_) {
        changing_ = false;
        return WatchAction::Wait;
    }
    if (!changing_) {
        changing_ = true;
        changedAt_ = now;
    }
    const double stillFor = now - seenSince_;
    // Tested before the shape is asked for, so a missing or still changing file is not opened.
    if (!stamp.exists || stillFor < times.settle) {
        return WatchAction::Wait;
    }
    const WatchAction action =
        JudgeChangedFile(stillFor, shape ? shape(file_) : FileShape::Whole, times);
    // Take and Refuse both settle this stamp, so a refused file is not judged again until it
    // changes.
    if (action != WatchAction::Wait) {
        known_ = stamp;
        changing_ = false;
    }
    return action;
}

namespace {

// Little-endian fields of the ELF headers.
template <class T> T Field(const unsigned char* bytes, std::size_t at) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<T>(static_cast<T>(bytes[at + i]) << (8 * i));
    }
    return value;
}

// Reads `count` bytes at `offset`; false when the file ends first.
bool ReadAt(std::ifstream& in, std::uint64_t offset, std::vector<unsigned char>& bytes,
            std::size_t count) {
    bytes.resize(count);
    // An earlier read that hit the end leaves the stream failed, and the seek would fail with it.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return in.gcount() == static_cast<std::streamsize>(count);
}

std::string EndsPast(const char* what, std::uint64_t end, std::uint64_t size) {
    return std::string("cut short: its ") + what + " end at byte " + std::to_string(end) + " of " +
           std::to_string(size);
}

} // namespace

ModuleFileCheck CheckModuleFile(const std::filesystem::path& file) {
    const auto broken = [](FileShape shape, std::string fault) {
        return ModuleFileCheck{shape, std::move(fault)};
    };
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    if (error) {
        return broken(FileShape::Foreign, "cannot read it: " + error.message());
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return broken(FileShape::Foreign, "cannot open it");
    }
    constexpr std::size_t kHeader = 64, kProgramEntry = 56, kSectionEntry = 64;
    std::vector<unsigned char> header;
    const bool headerRead = ReadAt(in, 0, header, kHeader);
    // Must come before the next read, which replaces gcount. An empty file gives 0, and all_of
    // over no bytes is true, so it counts as Unwritten.
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
    if (std::all_of(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(got),
                    [](unsigned char byte) { return byte == 0; })) {
        return broken(FileShape::Unwritten, got == 0 ? "not an ELF shared object: it is empty"
                                                     : "not an ELF shared object: its first "
                                                       "bytes are zeros");
    }
    constexpr unsigned char kMagic[] = {0x7f, 'E', 'L', 'F'};
    // Compares only the bytes there are: a file of just 0x7f 'E' passes here and is reported as
    // cut short below.
    if (std::memcmp(header.data(), kMagic, std::min(got, sizeof kMagic)) != 0) {
        return broken(FileShape::Foreign, "not an ELF shared object");
    }
    if (!headerRead) {
        return broken(FileShape::CutShort, "not an ELF shared object: cut short in its header, "
                                           "at byte " +
                                               std::to_string(got));
    }
    if (header[4] != 2 || header[5] != 1) {
        return broken(FileShape::Foreign, "not a 64-bit little-endian ELF file");
    }
    if (Field<std::uint16_t>(header.data(), 16) != 3) {
        return broken(FileShape::Foreign, "an ELF file but not a shared object");
    }
    const auto phoff = Field<std::uint64_t>(header.data(), 32);
    const auto shoff = Field<std::uint64_t>(header.data(), 40);
    const auto phentsize = Field<std::uint16_t>(header.data(), 54);
    const auto phnum = Field<std::uint16_t>(header.data(), 56);
    const auto shentsize = Field<std::uint16_t>(header.data(), 58);
    const auto shnum = Field<std::uint16_t>(header.data(), 60);
    // Entries larger than the known layout are accepted, smaller ones are not: the field reads
    // below would run past the table. No sections at all is allowed.
    if (phnum == 0 || phentsize < kProgramEntry || (shnum != 0 && shentsize < kSectionEntry)) {
        return broken(FileShape::Foreign, "its ELF header is damaged");
    }
    const std::uint64_t programEnd = phoff + std::uint64_t{phnum} * phentsize;
    // Testing the start first also covers a sum that wraps around.
    if (phoff > size || programEnd > size) {
        return broken(FileShape::CutShort, EndsPast("program headers", programEnd, size));
    }
    const std::uint64_t sectionEnd = shoff + std::uint64_t{shnum} * shentsize;
    if (shnum != 0 && (shoff > size || sectionEnd > size)) {
        return broken(FileShape::CutShort, EndsPast("section headers", sectionEnd, size));
    }
    std::vector<unsigned char> table;
    ReadAt(in, phoff, table, std::size_t{phnum} * phentsize);
    for (std::size_t i = 0; i < phnum; ++i) {
        const unsigned char* entry = table.data() + i * phentsize;
        constexpr std::uint32_t kLoad = 1;
        const auto offset = Field<std::uint64_t>(entry, 8);
        const auto bytes = Field<std::uint64_t>(entry, 32);
        // Subtracting, once offset is known to be within size, avoids an overflowing sum. In a
        // file of 1000 bytes, 200 bytes at 900 exceed the 100 left.
        if (Field<std::uint32_t>(entry, 0) == kLoad && (offset > size || bytes > size - offset)) {
            return broken(FileShape::CutShort, EndsPast("loaded segments", offset + bytes, size));
        }
    }
    ReadAt(in, shoff, table, std::size_t{shnum} * shentsize);
    for (std::size_t i = 0; i < shnum; ++i) {
        const unsigned char* entry = table.data() + i * shentsize;
        constexpr std::uint32_t kNoBits = 8;
        const auto offset = Field<std::uint64_t>(entry, 24);
        const auto bytes = Field<std::uint64_t>(entry, 32);
        // A NOBITS section, such as .bss, takes no room in the file, so its size says nothing
        // about the file's end.
        if (Field<std::uint32_t>(entry, 4) != kNoBits && (offset > size || bytes > size - offset)) {
            return broken(FileShape::CutShort, EndsPast("sections", offset + bytes, size));
        }
    }
    return {};
}

// Empty when the check finds no fault.
std::string ModuleFileFault(const std::filesystem::path& file) {
    return CheckModuleFile(file).fault;
}

} // namespace host::live
