// Leaks made by a plugin are reported with the plugin's own file and line, although the module
// is unloaded long before the process ends and its code can no longer be looked up.

#include "host/loader/PluginLoader.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"

#include <gtest/gtest.h>

namespace {

#if defined(TACTORA_LEAKY_PLUGIN_PATH)
TEST(LeakReportDeathTest, NamesTheUnloadedModulesSource) {
    if (!host::LeakCheckAvailable()) {
        GTEST_SKIP() << "built without LeakSanitizer";
    }
    EXPECT_DEATH(
        {
            host::World world;
            host::ActiveWorldScope active(world);
            host::LoadedPlugin plugin(world, TACTORA_LEAKY_PLUGIN_PATH);
            plugin.Unload();
        },
        "LeakyPlugin\\.cpp:[0-9]+");
}
#endif

} // namespace
