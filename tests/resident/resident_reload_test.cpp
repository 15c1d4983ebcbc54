// A loader that keeps an unloaded module mapped keeps its process-wide data too. Such a module
// stays for the rest of the process, so these tests have an executable of their own.

#include "HostFixture.h"
#include "ReloadChecks.h"

#include <memory>

namespace {

class ResidentReloadTest : public HostFixture {
protected:
    void SetUp() override {
        plugin = load();
        world.frame = 0;
    }

    std::unique_ptr<host::LoadedPlugin> load() {
        host::LoadOptions options;
        options.keepResident = true;
        return std::make_unique<host::LoadedPlugin>(world, TACTORA_PLUGIN_PATH, options);
    }
};

TEST_F(ResidentReloadTest, ReloadRegistersEverythingOnceAndTheLegendShowsEachHintOnce) {
    for (int load = 0; load < 4; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        frame();
        ExpectLegendShowsEachHintOnce(canvas);

        // The flag survives with the module, so the key is checked by what it changes.
        const bool shown = CrosshairDrawn(canvas);
        pressKey("X");
        frame();
        EXPECT_NE(CrosshairDrawn(canvas), shown) << "the bound key reaches its command";

        plugin->Unload();
        plugin = this->load();
        ExpectWiredOnce(world);
    }
}

TEST_F(ResidentReloadTest, TheHudHintFollowsItsFlagAcrossAReload) {
    pressKey("O");
    plugin->Unload();
    plugin = load();
    ExpectWiredOnce(world);
    frame();
    // Flag and label live side by side, so they come back together: hidden, and the one hint
    // left says how to bring the HUD back.
    EXPECT_EQ(drawn<host::op::FillBox>().size(), 1u);
    const auto strings = drawn<host::op::DrawString>();
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].text, "Show HUD (O)");

    pressKey("O");
    frame();
    ExpectLegendShowsEachHintOnce(canvas);
}

} // namespace
