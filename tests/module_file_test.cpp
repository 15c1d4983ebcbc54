// The built plugin module as a file, before any loader touches it: its format, what it exports
// and needs, and the descriptor's 64 bytes with the pointers the loader will fix up.

#include "ModuleImage.h"

#if defined(_WIN32)
#include "TactoraVersion.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using image::ModuleImage;

// Reads the built module as plain data and checks its format, exports, imports and descriptor
// without loading it. The suite parses the file once into a shared image, which the fixture's
// tests only read. An export's name leads to an address, and the descriptor's fields are read at
// offsets from it; its pointers are taken through their relocations, since that is what the loader
// will act on. The tests outside the fixture go to the file themselves: one searches the raw bytes
// for the version resource, the other checks the reader's errors.
class ModuleFile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module = new ModuleImage(ModuleImage::Read(TACTORA_PLUGIN_PATH));
    }
    static void TearDownTestSuite() {
        delete module;
        // Cleared so that no dangling pointer is left between runs when the suite is repeated in
        // one process.
        module = nullptr;
    }

    // ASSERT macros need a void function, so a missing name is recorded as a failure and 0 is
    // returned. Callers that go on to read at the address must check for 0 first.
    static std::uint64_t exported(const std::string& name) {
        const auto found = module->exports().find(name);
        if (found == module->exports().end()) {
            ADD_FAILURE() << name << " is not exported";
            return 0;
        }
        return found->second;
    }

    static inline const ModuleImage* module = nullptr;
};

TEST_F(ModuleFile, IsA64BitModuleForItsPlatform) {
#if defined(_WIN32)
    EXPECT_EQ(module->format(), image::Format::Pe32Plus);
    EXPECT_EQ(module->machine(), image::kPeMachineAmd64);
    // This is the name stored in the export directory, which can differ from the file's own name.
    EXPECT_EQ(module->exportName(), "TactoraPlugin.dll");
#else
    EXPECT_EQ(module->format(), image::Format::Elf64);
#endif
}

struct ExportRow {
    const char* what;
    const char* symbol;
};

// The mangled names follow the Itanium C++ ABI, on Windows as well. In the default constructor's,
// 6, 6 and 12 are the lengths of Orvane, Plugin and OrvanePlugin, C1 marks the complete-object
// constructor and Ev an empty parameter list.
constexpr ExportRow kExports[] = {
    {"descriptor", "exports"},
    {"getPlugin", "getPlugin"},
    {"deleteMe", "deleteMe"},
    {"default constructor", "_ZN6Orvane6Plugin12OrvanePluginC1Ev"},
    {"copy constructor", "_ZN6Orvane6Plugin12OrvanePluginC1ERKS1_"},
    {"move constructor", "_ZN6Orvane6Plugin12OrvanePluginC1EOS1_"},
    {"copy assignment", "_ZN6Orvane6Plugin12OrvanePluginaSERKS1_"},
    {"move assignment", "_ZN6Orvane6Plugin12OrvanePluginaSEOS1_"},
    {"destructor", "_ZN6Orvane6Plugin12OrvanePluginD1Ev"},
    {"virtual table", "_ZTVN6Orvane6Plugin12OrvanePluginE"},
    {"onLoad", "_ZN6Orvane6Plugin12OrvanePlugin6onLoadEv"},
    {"onUnload", "_ZN6Orvane6Plugin12OrvanePlugin8onUnloadEv"},
};

TEST_F(ModuleFile, ExportsTheEntryPointsAndThePluginBase) {
    for (const ExportRow& row : kExports) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(module->exports().contains(row.symbol)) << row.symbol;
    }
}

TEST_F(ModuleFile, DescriptorHoldsTheHostContractOnceRelocated) {
    const std::uint64_t descriptor = exported("exports");
    ASSERT_NE(descriptor, 0u);
    // The descriptor is eight slots of 8 bytes: numbers at 0 and 40, text pointers from 8 to 32,
    // function pointers at 48 and 56, ending at 64. Reordering its fields breaks these offsets.
    EXPECT_EQ(module->Word(descriptor), 95u);
    EXPECT_EQ(module->Word(descriptor + 40), 16u);

    struct TextSlot {
        std::size_t offset;
        const char* text;
    };
    for (const TextSlot& slot : {TextSlot{8, "plugin/module.cpp"}, TextSlot{16, "Tactora"},
                                 TextSlot{24, "Tactora"}, TextSlot{32, "0.2.0"}}) {
        SCOPED_TRACE(slot.offset);
        const auto target = module->RelocatedPointer(descriptor + slot.offset);
        ASSERT_TRUE(target.has_value()) << "no relocation fixes up the pointer";
        EXPECT_EQ(module->Text(*target), slot.text);
        EXPECT_FALSE(module->Writable(*target)) << "the text is not in read-only data";
    }

    struct FunctionSlot {
        std::size_t offset;
        const char* name;
    };
    for (const FunctionSlot& slot : {FunctionSlot{48, "getPlugin"}, FunctionSlot{56, "deleteMe"}}) {
        SCOPED_TRACE(slot.name);
        const auto target = module->RelocatedPointer(descriptor + slot.offset);
        ASSERT_TRUE(target.has_value()) << "no relocation fixes up the pointer";
        // The slot and the export table must lead to the same function, whichever way a host finds
        // it.
        EXPECT_EQ(*target, exported(slot.name));
    }
}

#if defined(_WIN32)
// The runtimes are linked in: a user's game directory holds no libstdc++ or winpthread DLL.
TEST_F(ModuleFile, ImportsOnlySystemLibrariesAndTheSdk) {
    const std::vector<std::string> allowed{"kernel32.dll", "user32.dll", "msvcrt.dll", "ntdll.dll",
                                           "pluginsdk.dll"};
    // Taken by copy, as the name is lowered in place: Windows ignores case in DLL names, so
    // KERNEL32.dll must match too.
    for (std::string name : module->imports()) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_TRUE(std::find(allowed.begin(), allowed.end(), name) != allowed.end() ||
                    name.starts_with("api-ms-win-"))
            << name;
    }
    // The loop above would also pass if the SDK were not imported at all, so its presence is
    // checked separately.
    EXPECT_TRUE(std::find(module->imports().begin(), module->imports().end(), "pluginsdk.dll") !=
                module->imports().end());
}

// Windows shows a DLL's version from its version resource: the fixed part that follows the
// UTF-16 key "VS_VERSION_INFO" must carry the project's version.
TEST(ModuleVersionResource, CarriesTheProjectVersion) {
    std::ifstream file(TACTORA_PLUGIN_PATH, std::ios::binary);
    ASSERT_TRUE(file) << TACTORA_PLUGIN_PATH;
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    std::string key;
    // A zero byte after each character makes UTF-16LE: 15 characters become 30 bytes.
    for (const char c : std::string_view("VS_VERSION_INFO")) {
        key += c;
        key += '\0';
    }
    const std::size_t at = bytes.find(key);
    ASSERT_NE(at, std::string::npos) << "no version resource";
    // Keeps the unsigned subtraction of the 6 header bytes from wrapping.
    ASSERT_GE(at, 6u);
    // After the key's terminating NUL, padded to four bytes from the block's start (six bytes
    // of header before the key), comes VS_FIXEDFILEINFO.
    const std::size_t blockStart = at - 6;
    std::size_t fixed = at + key.size() + 2;
    // With the block at 0 the key starts at 6 and its NUL ends at 38; 38 % 4 is 2, so 2 more bytes
    // give 40. The outer % 4 adds nothing when already aligned.
    fixed += (4 - (fixed - blockStart) % 4) % 4;
    ASSERT_LE(fixed + 16, bytes.size());
    const auto dword = [&](std::size_t offset) {
        std::uint32_t value = 0;
        // Values are little-endian, so the highest byte is taken first: BD 04 EF FE reads as
        // 0xFEEF04BD. The cast stops bytes above 0x7F from being sign-extended.
        for (int i = 3; i >= 0; --i) {
            value = (value << 8) |
                    static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
        }
        return value;
    };
    EXPECT_EQ(dword(fixed), 0xFEEF04BDu) << "VS_FIXEDFILEINFO signature";
    // Major fills the upper 16 bits and minor the lower, so 0.2.0 gives 0x00000002. In the next
    // value the patch is on top and the lower half must be 0.
    EXPECT_EQ(dword(fixed + 8),
              (std::uint32_t{TACTORA_VERSION_MAJOR} << 16) | TACTORA_VERSION_MINOR);
    EXPECT_EQ(dword(fixed + 12), std::uint32_t{TACTORA_VERSION_PATCH} << 16);
}
#endif

TEST(ModuleImageErrors, NameTheFileAndTheFault) {
    struct Case {
        const char* name;
        const char* path;
        const char* fault;
    };
    // The second file exists and opens, so it gets as far as the format check, which the first
    // never reaches.
    for (const Case& c :
         {Case{"missing file", "/nonexistent/TactoraPlugin.dll", "cannot be opened"},
          Case{"not a module", TACTORA_SOURCE_DIR "/CMakeLists.txt", "neither a PE nor an ELF"}}) {
        SCOPED_TRACE(c.name);
        try {
            ModuleImage::Read(c.path);
            // Without this, a read that throws nothing would let the test pass.
            ADD_FAILURE() << "read without an error";
        } catch (const image::FormatError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.path), std::string::npos) << message;
            EXPECT_NE(message.find(c.fault), std::string::npos) << message;
        }
    }
}

} // namespace
