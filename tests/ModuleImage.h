#pragma once

// A built plugin module read as a file, the way a host's loader sees it before loading: a
// PE32+ DLL or an ELF64 shared object. Addresses are relative to where the module is loaded
// (RVAs in a DLL, virtual addresses in a position-independent ELF object).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace image {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Format { Pe32Plus, Elf64 };

inline constexpr std::uint16_t kPeMachineAmd64 = 0x8664;

class ModuleImage {
public:
    // Throws FormatError naming the file and the fault when it is neither format or is cut short.
    static ModuleImage Read(const std::filesystem::path& path);

    Format format() const { return format_; }
    std::uint16_t machine() const { return machine_; }
    // The module name recorded in a DLL's export directory; empty for ELF.
    const std::string& exportName() const { return exportName_; }
    // Exported names and their addresses; ELF: defined global symbols of default visibility.
    const std::map<std::string, std::uint64_t>& exports() const { return exports_; }
    // The libraries the module needs: a DLL's import directory, an ELF object's DT_NEEDED.
    const std::vector<std::string>& imports() const { return imports_; }

    // The bytes the file holds for the loaded range [address, address + size).
    std::vector<std::uint8_t> Bytes(std::uint64_t address, std::size_t size) const;
    std::uint64_t Word(std::uint64_t address) const;
    // The NUL-terminated text at an address.
    std::string Text(std::uint64_t address) const;
    // Where the pointer stored at `slot` points once the loader has fixed it up, or nothing
    // when no relocation covers the slot (its value would be wrong wherever the module lands).
    std::optional<std::uint64_t> RelocatedPointer(std::uint64_t slot) const;
    // Whether the loaded address lies in memory the module may write after loading.
    bool Writable(std::uint64_t address) const;

private:
    struct Region {
        std::uint64_t address;
        std::uint64_t size;       // in memory
        std::uint64_t fileOffset; // where its bytes start in the file
        std::uint64_t fileSize;   // bytes present in the file; the rest reads as zero
        bool writable;
    };

    void ParsePe(std::size_t peOffset);
    void ParseElf();
    const Region* RegionAt(std::uint64_t address) const;
    std::uint64_t FileOffset(std::uint64_t address, std::size_t size) const;
    template <class T> T At(std::uint64_t fileOffset) const;
    std::string CString(std::uint64_t fileOffset) const;
    [[noreturn]] void Fail(const std::string& fault) const;

    std::string path_;
    std::vector<std::uint8_t> file_;
    Format format_{};
    std::uint16_t machine_ = 0;
    std::string exportName_;
    std::map<std::string, std::uint64_t> exports_;
    std::vector<std::string> imports_;
    std::vector<Region> regions_;
    // ELF: ranges the loader makes read-only once it has relocated them (RELRO).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> protectedAfterLoad_;
    // PE: slots that base relocations fix up, holding addresses for this image base.
    std::uint64_t imageBase_ = 0;
    std::set<std::uint64_t> baseRelocated_;
    // ELF: what the dynamic relocations write into each slot, relative to the load address.
    std::map<std::uint64_t, std::uint64_t> elfRelocations_;
};

} // namespace image
