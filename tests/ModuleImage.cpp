/*
 * Parses a built module from its raw bytes, without loading it, into tables both formats share:
 * mapped regions, exports, imports and relocated slots. Read takes in the whole file, picks the
 * format from its first bytes and lets ParsePe or ParseElf fill the tables, after which the public
 * queries only look things up. Reads are bounds-checked, and a load address is first turned into a
 * file position by FileOffset. The regions must therefore be in place before anything is read by
 * address. A fault found on the way ends in Fail, which throws.
 */
#include "ModuleImage.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace image {

namespace {

// The few constants of the two formats that are read here; <elf.h> and <windows.h> exist on
// only one side each.
namespace pe {
constexpr std::uint16_t kOptionalMagic64 = 0x20B;
constexpr std::uint32_t kSectionWritable = 0x80000000;
// Directory indexes count entries in the optional header's table of address and size pairs.
constexpr std::size_t kExportDirectory = 0;
constexpr std::size_t kImportDirectory = 1;
constexpr std::size_t kBaseRelocationDirectory = 5;
constexpr unsigned kRelocationDir64 = 10;
} // namespace pe

namespace elf {
constexpr std::uint8_t kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1;
constexpr std::uint32_t kSectionRela = 4;
constexpr std::uint32_t kSectionDynamic = 6;
constexpr std::uint32_t kSectionDynsym = 11;
constexpr std::uint32_t kSegmentLoad = 1;
constexpr std::uint32_t kSegmentRelro = 0x6474e552;
constexpr std::uint32_t kSegmentWritable = 2;
constexpr std::int64_t kDynamicNeeded = 1;
constexpr std::uint32_t kRelocation64 = 1;
constexpr std::uint32_t kRelocationGlobDat = 6;
constexpr std::uint32_t kRelocationRelative = 8;
constexpr unsigned kBindGlobal = 1;
constexpr unsigned kBindWeak = 2;
constexpr unsigned kVisibilityDefault = 0;
} // namespace elf

} // namespace

// Both parsers work on file_, so it is filled before either runs. Since Fail throws, the caller
// gets a completely parsed image or none.
ModuleImage ModuleImage::Read(const std::filesystem::path& path) {
    ModuleImage image;
    image.path_ = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        image.Fail("cannot be opened");
    }
    image.file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());

    constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
    // The size is tested before the bytes are touched, so an empty or three-byte file falls
    // through to the last branch and is rejected there.
    if (image.file_.size() >= 4 && std::memcmp(image.file_.data(), kElfMagic, 4) == 0) {
        image.format_ = Format::Elf64;
        image.ParseElf();
    } else if (image.file_.size() >= 0x40 && image.file_[0] == 'M' && image.file_[1] == 'Z') {
        image.format_ = Format::Pe32Plus;
        // The four bytes at 0x3C give the offset of the PE header; reading them is why the branch
        // asks for 0x40 bytes (0x3C + 4).
        image.ParsePe(image.At<std::uint32_t>(0x3C));
    } else {
        image.Fail("is neither a PE nor an ELF file");
    }
    return image;
}

// Callers rely on this not returning: they go on without a return or an else after a failed check.
void ModuleImage::Fail(const std::string& fault) const {
    throw FormatError(path_ + ": " + fault);
}

// Comparing the offset with the size first keeps the subtraction from wrapping below zero. In a
// 100-byte file, four bytes at offset 97 fail because only 3 are left. The copy through memcpy
// allows offsets that are not aligned for T.
template <class T> T ModuleImage::At(std::uint64_t fileOffset) const {
    if (fileOffset > file_.size() || file_.size() - fileOffset < sizeof(T)) {
        Fail("is cut short at offset " + std::to_string(fileOffset));
    }
    T value;
    std::memcpy(&value, file_.data() + fileOffset, sizeof(T));
    return value;
}

std::string ModuleImage::CString(std::uint64_t fileOffset) const {
    if (fileOffset >= file_.size()) {
        Fail("has a text outside the file at offset " + std::to_string(fileOffset));
    }
    const auto* begin = reinterpret_cast<const char*>(file_.data()) + fileOffset;
    // The search stops at the end of the file, so a text without a NUL gives null here instead of
    // running past the buffer.
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, file_.size() - fileOffset));
    if (end == nullptr) {
        Fail("has an unterminated text at offset " + std::to_string(fileOffset));
    }
    return std::string(begin, end);
}

// Matches on the size in memory, so zero-filled addresses with no bytes in the file are found too,
// as Writable needs. The first matching region wins; null means the address is not mapped.
const ModuleImage::Region* ModuleImage::RegionAt(std::uint64_t address) const {
    for (const Region& region : regions_) {
        if (address >= region.address && address - region.address < region.size) {
            return &region;
        }
    }
    return nullptr;
}

// The range must fit in the part of the region that the file holds. With a region at 0x3000, file
// offset 0x2400 and file size 0x200, eight bytes at 0x3010 give 0x2410, while eight at 0x31FC end
// at 0x204 and fail.
std::uint64_t ModuleImage::FileOffset(std::uint64_t address, std::size_t size) const {
    const Region* region = RegionAt(address);
    if (region == nullptr || address - region->address + size > region->fileSize) {
        Fail("has no file bytes for address " + std::to_string(address));
    }
    return region->fileOffset + (address - region->address);
}

std::vector<std::uint8_t> ModuleImage::Bytes(std::uint64_t address, std::size_t size) const {
    const std::uint64_t offset = FileOffset(address, size);
    // FileOffset trusts the sizes the headers state; this compares the range with the bytes really
    // read, before iterators are formed from it.
    if (offset > file_.size() || file_.size() - offset < size) {
        Fail("is cut short at address " + std::to_string(address));
    }
    const auto begin = file_.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(size));
}

std::uint64_t ModuleImage::Word(std::uint64_t address) const {
    return At<std::uint64_t>(FileOffset(address, sizeof(std::uint64_t)));
}

// Only the first byte has to lie in a region's file bytes; CString then finds the end of the text.
std::string ModuleImage::Text(std::uint64_t address) const {
    return CString(FileOffset(address, 1));
}

bool ModuleImage::Writable(std::uint64_t address) const {
    const Region* region = RegionAt(address);
    if (region == nullptr || !region->writable) {
        return false;
    }
    // A writable region is not enough: RELRO ranges lie inside writable segments but are locked
    // once relocation is done. Each pair is a start and a size, not a start and an end.
    return std::none_of(protectedAfterLoad_.begin(), protectedAfterLoad_.end(),
                        [address](const auto& range) {
                            return address >= range.first && address - range.first < range.second;
                        });
}

std::optional<std::uint64_t> ModuleImage::RelocatedPointer(std::uint64_t slot) const {
    if (format_ == Format::Pe32Plus) {
        if (!baseRelocated_.contains(slot)) {
            return std::nullopt;
        }
        // The file stores the address as if the module sat at its preferred base. With a base of
        // 0x180000000, a stored 0x180003010 becomes 0x3010.
        return Word(slot) - imageBase_;
    }
    // The ELF value comes from the relocation table alone; the bytes stored in the slot are not
    // consulted.
    const auto found = elfRelocations_.find(slot);
    if (found == elfRelocations_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Works through the headers in file offsets, then the directories in load addresses. The section
// loop has to come before the directories, because FileOffset and Text resolve addresses through
// regions_.
void ModuleImage::ParsePe(std::size_t peOffset) {
    if (At<std::uint32_t>(peOffset) != 0x00004550) { // "PE\0\0"
        Fail("has no PE signature");
    }
    const std::size_t coff = peOffset + 4;
    machine_ = At<std::uint16_t>(coff);
    const std::uint16_t sectionCount = At<std::uint16_t>(coff + 2);
    const std::uint16_t optionalSize = At<std::uint16_t>(coff + 16);
    const std::size_t optional = coff + 20;
    if (At<std::uint16_t>(optional) != pe::kOptionalMagic64) {
        Fail("is not PE32+");
    }
    imageBase_ = At<std::uint64_t>(optional + 24);
    const std::uint32_t directoryCount = At<std::uint32_t>(optional + 108);
    struct Directory {
        std::uint32_t address = 0, size = 0;
    };
    // A directory beyond the recorded count reads as address 0 and size 0, which the code below
    // treats as absent. Entries are 8 bytes: index 5 has its address at 112 + 40 = 152 and its
    // size at 156.
    auto directory = [&](std::size_t index) {
        if (index >= directoryCount) {
            return Directory{};
        }
        return Directory{At<std::uint32_t>(optional + 112 + 8 * index),
                         At<std::uint32_t>(optional + 116 + 8 * index)};
    };

    // The section table follows the optional header, whose length is taken from the file rather
    // than assumed.
    const std::size_t sections = optional + optionalSize;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::size_t header = sections + 40u * i;
        const std::uint32_t virtualSize = At<std::uint32_t>(header + 8);
        const std::uint32_t rawSize = At<std::uint32_t>(header + 16);
        // The raw size is rounded up to the file alignment and can exceed the virtual size, so the
        // larger one bounds the region. When the virtual size is larger, the rest is zero-filled
        // and has no file bytes.
        regions_.push_back(Region{At<std::uint32_t>(header + 12), std::max(virtualSize, rawSize),
                                  At<std::uint32_t>(header + 20), rawSize,
                                  (At<std::uint32_t>(header + 36) & pe::kSectionWritable) != 0});
    }

    if (const Directory exportDir = directory(pe::kExportDirectory); exportDir.address != 0) {
        const std::uint64_t base = FileOffset(exportDir.address, 40);
        exportName_ = Text(At<std::uint32_t>(base + 12));
        const std::uint32_t nameCount = At<std::uint32_t>(base + 24);
        const std::uint32_t functions = At<std::uint32_t>(base + 28);
        const std::uint32_t names = At<std::uint32_t>(base + 32);
        const std::uint32_t ordinals = At<std::uint32_t>(base + 36);
        for (std::uint32_t i = 0; i < nameCount; ++i) {
            const std::string name = Text(At<std::uint32_t>(FileOffset(names + 4ull * i, 4)));
            // Names and ordinals run in parallel, but the function table is indexed by the
            // ordinal, not by i. If name 2 has ordinal 5, its address is at functions + 20.
            // Exports without a name are not recorded.
            const std::uint16_t ordinal = At<std::uint16_t>(FileOffset(ordinals + 2ull * i, 2));
            exports_[name] = At<std::uint32_t>(FileOffset(functions + 4ull * ordinal, 4));
        }
    }

    if (const Directory importDir = directory(pe::kImportDirectory); importDir.address != 0) {
        // The import table carries no count here; the walk ends at the descriptor whose name
        // address is zero.
        for (std::uint64_t entry = importDir.address;; entry += 20) {
            const std::uint64_t offset = FileOffset(entry, 20);
            const std::uint32_t name = At<std::uint32_t>(offset + 12);
            if (name == 0) {
                break;
            }
            imports_.push_back(Text(name));
        }
    }

    const Directory relocations = directory(pe::kBaseRelocationDirectory);
    for (std::uint64_t block = relocations.address;
         block < std::uint64_t{relocations.address} + relocations.size;) {
        const std::uint64_t offset = FileOffset(block, 8);
        const std::uint32_t page = At<std::uint32_t>(offset);
        const std::uint32_t blockSize = At<std::uint32_t>(offset + 4);
        // A block includes its own 8-byte header. A smaller size is refused because a size of zero
        // would keep the loop on the same block forever.
        if (blockSize < 8) {
            Fail("has a malformed base relocation block");
        }
        for (std::uint32_t at = 8; at + 2 <= blockSize; at += 2) {
            const std::uint16_t entry = At<std::uint16_t>(offset + at);
            // The top four bits are the type and the low twelve the offset in the page: entry
            // 0xA018 in page 0x3000 is type 10 and marks slot 0x3018. Other types, padding among
            // them, are skipped.
            if ((entry >> 12) == pe::kRelocationDir64) {
                baseRelocated_.insert(page + (entry & 0x0FFFu));
            }
        }
        block += blockSize;
    }
}

// Takes regions from the program headers and everything else from the section headers. Symbols are
// collected before the relocations, which refer to them by index.
void ModuleImage::ParseElf() {
    if (At<std::uint8_t>(4) != elf::kClass64 || At<std::uint8_t>(5) != elf::kLittleEndian) {
        Fail("is not a little-endian ELF64 file");
    }
    machine_ = At<std::uint16_t>(18);
    const std::uint64_t programHeaders = At<std::uint64_t>(32);
    const std::uint64_t sectionHeaders = At<std::uint64_t>(40);
    const std::uint16_t programEntrySize = At<std::uint16_t>(54);
    const std::uint16_t programCount = At<std::uint16_t>(56);
    const std::uint16_t sectionEntrySize = At<std::uint16_t>(58);
    const std::uint16_t sectionCount = At<std::uint16_t>(60);

    for (std::uint16_t i = 0; i < programCount; ++i) {
        const std::uint64_t header = programHeaders + std::uint64_t{programEntrySize} * i;
        const std::uint32_t type = At<std::uint32_t>(header);
        const std::uint64_t address = At<std::uint64_t>(header + 16);
        const std::uint64_t memorySize = At<std::uint64_t>(header + 40);
        if (type == elf::kSegmentLoad) {
            regions_.push_back(Region{
                address, memorySize, At<std::uint64_t>(header + 8), At<std::uint64_t>(header + 32),
                (At<std::uint32_t>(header + 4) & elf::kSegmentWritable) != 0});
        } else if (type == elf::kSegmentRelro) {
            protectedAfterLoad_.emplace_back(address, memorySize);
        }
    }

    struct Section {
        std::uint32_t type;
        std::uint64_t offset, size, entrySize;
        std::uint32_t link;
    };
    // Every section is kept in file order, because links between sections are indexes into this
    // list.
    std::vector<Section> sections;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        const std::uint64_t header = sectionHeaders + std::uint64_t{sectionEntrySize} * i;
        sections.push_back(Section{At<std::uint32_t>(header + 4), At<std::uint64_t>(header + 24),
                                   At<std::uint64_t>(header + 32), At<std::uint64_t>(header + 56),
                                   At<std::uint32_t>(header + 40)});
    }
    auto linked = [&](const Section& section) -> const Section& {
        if (section.link >= sections.size()) {
            Fail("has a section linked to a missing one");
        }
        return sections[section.link];
    };

    const auto dynsym = std::find_if(sections.begin(), sections.end(), [](const Section& s) {
        return s.type == elf::kSectionDynsym;
    });
    // An entry size under 24 is refused: the symbol loop steps by it, and zero would never end.
    if (dynsym == sections.end() || dynsym->entrySize < 24) {
        Fail("has no dynamic symbol table");
    }
    struct Symbol {
        std::string name;
        std::uint64_t value;
        bool defined;
    };
    std::vector<Symbol> symbols;
    const Section& symbolNames = linked(*dynsym);
    for (std::uint64_t at = 0; at + 24 <= dynsym->size; at += dynsym->entrySize) {
        const std::uint64_t entry = dynsym->offset + at;
        const std::uint8_t info = At<std::uint8_t>(entry + 4);
        const std::uint8_t other = At<std::uint8_t>(entry + 5);
        const bool defined = At<std::uint16_t>(entry + 6) != 0;
        Symbol symbol{CString(symbolNames.offset + At<std::uint32_t>(entry)),
                      At<std::uint64_t>(entry + 8), defined};
        const unsigned binding = info >> 4u;
        // The binding is the high half of the info byte, so 0x12 means global; the low two bits of
        // the other byte are the visibility. Undefined symbols are needs of this module, not
        // exports.
        if (defined && (binding == elf::kBindGlobal || binding == elf::kBindWeak) &&
            (other & 3u) == elf::kVisibilityDefault) {
            exports_[symbol.name] = symbol.value;
        }
        // Undefined and local symbols are stored as well, since leaving one out would shift the
        // index of each later one.
        symbols.push_back(std::move(symbol));
    }

    for (const Section& section : sections) {
        if (section.type == elf::kSectionDynamic) {
            for (std::uint64_t at = 0; at + 16 <= section.size; at += 16) {
                if (At<std::int64_t>(section.offset + at) == elf::kDynamicNeeded) {
                    // A needed entry holds an offset into the string table the dynamic section
                    // links to, not an address.
                    imports_.push_back(CString(linked(section).offset +
                                               At<std::uint64_t>(section.offset + at + 8)));
                }
            }
        }
        if (section.type != elf::kSectionRela) {
            continue;
        }
        for (std::uint64_t at = 0; at + 24 <= section.size; at += 24) {
            const std::uint64_t entry = section.offset + at;
            const std::uint64_t slot = At<std::uint64_t>(entry);
            const std::uint64_t info = At<std::uint64_t>(entry + 8);
            const std::uint64_t addend = At<std::uint64_t>(entry + 16);
            // The low 32 bits are the type and the high 32 the symbol index: 0x500000006 is type 6
            // for symbol 5.
            const auto type = static_cast<std::uint32_t>(info & 0xFFFFFFFFu);
            const std::uint64_t symbolIndex = info >> 32;
            if (type == elf::kRelocationRelative) {
                // A relative relocation names no symbol; its addend already is the target relative
                // to the load address.
                elfRelocations_[slot] = addend;
            } else if ((type == elf::kRelocation64 || type == elf::kRelocationGlobDat) &&
                       symbolIndex < symbols.size() && symbols[symbolIndex].defined) {
                // Slots for undefined symbols get no entry, as their target lies in another
                // module. A negative addend works through unsigned wrap-around: 0x4010 plus -8
                // gives 0x4008.
                elfRelocations_[slot] = symbols[symbolIndex].value + addend;
            }
        }
    }
}

} // namespace image
