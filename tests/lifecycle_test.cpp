// The module's descriptor, the plugin object's lifetime and the plugin base's special members.

#include "HostFixture.h"
#include "RunFolder.h"
#include "sdk/OrvanePlugin.h"

#include <gmock/gmock.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using Orvane::Plugin::OrvanePlugin;
using Orvane::Plugin::PluginDescriptor;

namespace {

using GetPluginFn = std::shared_ptr<OrvanePlugin>* (*)();
using DeleteMeFn = void (*)();

// Reads the exported descriptor as raw bytes at fixed offsets, not through the PluginDescriptor
// type, so a field that moved, changed size or gained padding fails here even if the plugin and
// these tests were built from the same header.
TEST_F(HostFixture, DescriptorHoldsTheHostContract) {
    const auto* bytes = static_cast<const unsigned char*>(plugin->Symbol("exports"));
    ASSERT_NE(bytes, nullptr);

    // Both arrays spell a 64-bit little-endian number: 0x5F is 95 and 0x10 is 16. Comparing eight
    // bytes also checks that the upper seven are zero.
    const unsigned char ninetyFive[8] = {0x5F, 0, 0, 0, 0, 0, 0, 0};
    const unsigned char sixteen[8] = {0x10, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, ninetyFive, 8), 0);
    EXPECT_EQ(std::memcmp(bytes + 40, sixteen, 8), 0);

    // memcpy reads the pointer without an aliasing cast. The offsets used below step by 8, which
    // fits only 64-bit pointers.
    auto pointerAt = [bytes](std::size_t offset) {
        void* pointer = nullptr;
        std::memcpy(&pointer, bytes + offset, sizeof pointer);
        return pointer;
    };
    const std::string sourceFile = static_cast<const char*>(pointerAt(8));
    EXPECT_EQ(sourceFile, "plugin/module.cpp");
    EXPECT_STREQ(static_cast<const char*>(pointerAt(16)), "Tactora");
    EXPECT_STREQ(static_cast<const char*>(pointerAt(24)), "Tactora");
    EXPECT_STREQ(static_cast<const char*>(pointerAt(32)), "0.2.0");
    EXPECT_EQ(pointerAt(48), plugin->Symbol("getPlugin"));
    EXPECT_EQ(pointerAt(56), plugin->Symbol("deleteMe"));
}

// Follows one shared_ptr variable inside the module: getPlugin hands out its address, deleteMe
// empties it, and the next getPlugin fills it again. The weak_ptr watches the first object without
// adding to the use counts checked here.
TEST_F(HostFixture, GetPluginReturnsTheOneObjectUntilDeleteMe) {
    auto getPlugin = reinterpret_cast<GetPluginFn>(plugin->Symbol("getPlugin"));
    auto deleteMe = reinterpret_cast<DeleteMeFn>(plugin->Symbol("deleteMe"));
    ASSERT_NE(getPlugin, nullptr);
    ASSERT_NE(deleteMe, nullptr);

    std::shared_ptr<OrvanePlugin>* instance = getPlugin();
    EXPECT_EQ(getPlugin(), instance);
    EXPECT_EQ(instance->get(), plugin->Object());
    EXPECT_EQ(instance->use_count(), 2) << "the module's pointer and the host's copy";

    // The host's copy keeps the object alive past deleteMe; a second deleteMe is harmless.
    std::weak_ptr<OrvanePlugin> first = *instance;
    // Only the module's own reference goes, so the count falls from 2 to 1 and the object lives
    // on. The variable that instance points to stays valid and merely holds null.
    deleteMe();
    EXPECT_EQ(instance->get(), nullptr);
    EXPECT_FALSE(first.expired());
    deleteMe();
    EXPECT_FALSE(first.expired());

    // A new object, with empty handles until the host fills them.
    std::shared_ptr<OrvanePlugin>* again = getPlugin();
    EXPECT_EQ(again, instance);
    ASSERT_TRUE(*again);
    // The first object is still alive through the host's copy, so the new one cannot have been
    // given its address and the inequality proves a second object.
    EXPECT_NE(again->get(), first.lock().get());
    EXPECT_EQ((*again)->commandManager, nullptr);
    EXPECT_EQ((*again)->gameHandle, nullptr);
    // The count is 1, not 2 as above, because the host took its copy at load time and has none of
    // this new object.
    EXPECT_EQ(again->use_count(), 1);
}

// Read together with the next test: onUnload alone removes nothing, so the lists checked here are
// emptied by some other step of Unload.
TEST_F(HostFixture, UnloadDropsEveryCallBack) {
    plugin->Unload();
    EXPECT_TRUE(world.notifiers.empty());
    EXPECT_TRUE(world.drawables.empty());
    EXPECT_TRUE(world.postHooks.empty());
    EXPECT_TRUE(world.callerHooks.empty());
}

TEST_F(HostFixture, OnUnloadLeavesEveryRegistrationInPlace) {
    plugin->Object()->onUnload();
    EXPECT_EQ(world.notifiers.size(), 6u);
    EXPECT_EQ(world.binds.size(), 5u);
    EXPECT_EQ(world.drawables.size(), 1u);
    EXPECT_EQ(world.postHooks.size(), 1u);
    EXPECT_EQ(world.callerHooks.size(), 1u);
}

// Both ways of loading must fail with the same exception type and name the path the caller passed,
// even where a private copy would have been made first.
TEST(LoadErrors, NameTheFileAndTheFault) {
    host::World world;
    host::ActiveWorldScope active(world);
    const std::string missing = "/nonexistent/TactoraPlugin.so";
    for (const bool privateCopy : {false, true}) {
        SCOPED_TRACE(privateCopy ? "private copy" : "the file itself");
        EXPECT_THAT(
            [&] { host::LoadedPlugin plugin(world, missing, {.privateCopy = privateCopy}); },
            ::testing::ThrowsMessage<host::LoadError>(::testing::HasSubstr(missing)));
    }
}

// Two loads of one file: the loader's own answer is the module it already has; private copies
// are two modules, each with its own process-wide data and its own world.
TEST(PrivateCopy, OneFileLoadsAsTwoModules) {
    host::World first, second;
    host::ActiveWorldScope active(first);
    host::LoadedPlugin shared(first, TACTORA_PLUGIN_PATH);
    host::LoadedPlugin again(second, TACTORA_PLUGIN_PATH);
    EXPECT_EQ(again.Symbol("exports"), shared.Symbol("exports"));
    EXPECT_EQ(again.Object(), shared.Object());
    // Only the second holder lets go. The shared module must stay loaded, because its symbols are
    // compared with those of the copies below.
    again.Unload();

    const host::LoadOptions copy{.privateCopy = true};
    auto one = std::make_unique<host::LoadedPlugin>(first, TACTORA_PLUGIN_PATH, copy);
    auto two = std::make_unique<host::LoadedPlugin>(second, TACTORA_PLUGIN_PATH, copy);
    // These address comparisons mean something only while all three modules are loaded at once,
    // since an address can be reused after an unload.
    EXPECT_NE(one->Symbol("exports"), shared.Symbol("exports"));
    EXPECT_NE(one->Symbol("exports"), two->Symbol("exports"));
    EXPECT_NE(one->Object(), two->Object());
    EXPECT_NE(one->LoadedFrom(), two->LoadedFrom());
    EXPECT_EQ(one->LoadedFrom().filename(), std::filesystem::path(TACTORA_PLUGIN_PATH).filename());
    EXPECT_FALSE(second.notifiers.empty()); // the second copy's onLoad registered in its world

    // Taken before the reset, as one is null afterwards. Both copies keep the original file name,
    // so they differ by folder, and dropping one must leave the other's file alone.
    const std::filesystem::path folder = one->LoadedFrom().parent_path();
    EXPECT_TRUE(std::filesystem::exists(one->LoadedFrom()));
    one.reset();
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the copy outlives its module";
    EXPECT_TRUE(std::filesystem::exists(two->LoadedFrom()));
}

// A build that replaces the file while its old code still runs: the new load gets the new
// code, the old module keeps its own.
class PrivateCopyFolder : public RunFolder {};

TEST_F(PrivateCopyFolder, AFileReplacedInPlaceLoadsItsNewCode) {
    namespace fs = std::filesystem;
    const fs::path file = dir / fs::path(TACTORA_PLUGIN_PATH).filename();
    // Works on a copy in the test's own folder, so the overwrite below never touches the built
    // plugin that other tests load.
    fs::copy_file(TACTORA_PLUGIN_PATH, file);

    host::World first, second;
    host::ActiveWorldScope active(first);
    const host::LoadOptions copy{.privateCopy = true};
    host::LoadedPlugin old(first, file, copy);
    // Without overwrite_existing, copy_file would throw because the file is already there. The old
    // module runs from its private copy, so this write does not reach the file it was loaded from.
    fs::copy_file(TACTORA_INPUT_PROBE_PATH, file, fs::copy_options::overwrite_existing);
    host::LoadedPlugin rebuilt(second, file, copy);
    EXPECT_STREQ(old.Descriptor().pluginName, "Tactora");
    EXPECT_STREQ(rebuilt.Descriptor().pluginName, "InputProbe");
    EXPECT_NE(rebuilt.Symbol("lastSendInputAnswer"), nullptr);
    EXPECT_EQ(old.Symbol("lastSendInputAnswer"), nullptr);
}

// The plugin base: what each special member does with the two handles, and in which order
// it lets go of the old ones.
class PluginBaseTest : public ::testing::Test {
protected:
    // The deleter logs the name when the last owner lets go, so sharing or moving a handle logs
    // nothing. It holds a copy of the name but a bare pointer to the fixture, so no handle may
    // outlive the fixture.
    template <class Wrapper> std::shared_ptr<Wrapper> handle(std::string name) {
        return std::shared_ptr<Wrapper>(new Wrapper(), [this, name](Wrapper* wrapper) {
            released.push_back(name);
            delete wrapper;
        });
    }
    OrvanePlugin filled(const std::string& suffix) {
        OrvanePlugin plugin;
        plugin.commandManager = handle<CVarManagerWrapper>("commandManager" + suffix);
        plugin.gameHandle = handle<GameWrapper>("gameHandle" + suffix);
        return plugin;
    }
    std::vector<std::string> released;
};

TEST_F(PluginBaseTest, DefaultHasEmptyHandles) {
    OrvanePlugin plugin;
    EXPECT_EQ(plugin.commandManager, nullptr);
    EXPECT_EQ(plugin.gameHandle, nullptr);
}

// The copy raises the count to 2. The move leaves it at 2, now held by copy and moved, because
// ownership passes over without a release.
TEST_F(PluginBaseTest, CopySharesAndMoveTakes) {
    OrvanePlugin source = filled("");
    OrvanePlugin copy(source);
    EXPECT_EQ(copy.commandManager, source.commandManager);
    EXPECT_EQ(source.gameHandle.use_count(), 2);

    OrvanePlugin moved(std::move(source));
    EXPECT_EQ(source.commandManager, nullptr); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.gameHandle, nullptr);     // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.gameHandle.use_count(), 2);
    EXPECT_TRUE(released.empty());
}

// The inner scope destroys the plugin before the log is read. The order is the reverse of the one
// for assignments below.
TEST_F(PluginBaseTest, DestructorReleasesGameHandleFirst) {
    { OrvanePlugin plugin = filled(""); }
    EXPECT_EQ(released, (std::vector<std::string>{"gameHandle", "commandManager"}));
}

TEST_F(PluginBaseTest, AssignmentsReleaseCommandManagerFirst) {
    struct Case {
        const char* name;
        bool move;
    };
    for (const Case& c : {Case{"copy assignment", false}, Case{"move assignment", true}}) {
        SCOPED_TRACE(c.name);
        // Needed because the end of the previous pass destroyed its target and source, which
        // logged the "New" handles.
        released.clear();
        OrvanePlugin target = filled("Old");
        OrvanePlugin source = filled("New");
        if (c.move) {
            target = std::move(source);
            EXPECT_EQ(source.commandManager, nullptr); // NOLINT(bugprone-use-after-move)
            EXPECT_EQ(source.gameHandle, nullptr);     // NOLINT(bugprone-use-after-move)
        } else {
            target = source;
            EXPECT_EQ(source.commandManager, target.commandManager);
        }
        // Checked while target still holds the "New" handles, so only the replaced "Old" ones are
        // in the log.
        EXPECT_EQ(released, (std::vector<std::string>{"commandManagerOld", "gameHandleOld"}));
    }
}

// An assignment that dropped its old handles before taking the new ones would lose both here and
// leave their names in the log.
TEST_F(PluginBaseTest, SelfAssignmentKeepsTheHandles) {
    OrvanePlugin plugin = filled("");
    OrvanePlugin& alias = plugin;
    plugin = alias;
    EXPECT_NE(plugin.commandManager, nullptr);
    EXPECT_NE(plugin.gameHandle, nullptr);
    EXPECT_TRUE(released.empty());
}

} // namespace
