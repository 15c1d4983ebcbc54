// Loading and unloading the module over and over, unloading it in the middle of use, and what
// a reload brings back.

#include "HostFixture.h"
#include "ReloadChecks.h"

#include <memory>

namespace {

// Drives the real plugin module through repeated unloads and loads against one world that outlives
// them all. The fixture holds the loaded plugin, and the helpers swap it for a new one or check
// that the world's hook lists are empty. Each test changes some plugin state, unloads, and then
// looks at the next frame's canvas for anything that survived.
class ReloadTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        world.AddTeam({0.2f, 0.4f, 1.0f, 1.0f});
        world.AddTeam({1.0f, 0.5f, 0.1f, 1.0f});
        world.AddCar("Aster", "A1", 0, {-500, -1000, 17}, 0.5f);
        world.AddCar("Brook", "B2", 1, {500, 1000, 17}, 0.25f);
        // Above the field, looking down along it, so that the aim meets the floor.
        world.camera->location = {0, -4000, 1200};
        world.camera->rotation = {-3000, 16384, 0};
    }

    void reload() {
        // Unload has to come first: the assignment below builds the new plugin before it destroys
        // the old object, so both would otherwise be registered at once.
        plugin->Unload();
        plugin = std::make_unique<host::LoadedPlugin>(world, TACTORA_PLUGIN_PATH);
    }

    bool unregistered() const {
        return world.notifiers.empty() && world.drawables.empty() && world.postHooks.empty() &&
               world.callerHooks.empty();
    }
};

TEST_F(ReloadTest, ThousandCyclesStartFreshAndLeaveNothingRegistered) {
    // The fixture's own plugin would keep its hooks in the world and make every check in the loop
    // fail.
    plugin->Unload();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        host::LoadOptions options;
        // One heap scan per hundred unloads still names any leak of the cycles before it.
        options.checkLeaksOnUnload = cycle % 100 == 99;
        host::LoadedPlugin loaded(world, TACTORA_PLUGIN_PATH, options);

        // Drawn before any command, because the previous cycle left its crosshair switched on.
        frame();
        ASSERT_FALSE(CrosshairDrawn(canvas)) << "cycle " << cycle << " kept the last one's flag";
        command("show_crosshair");
        command("show_player_boost");
        pressKey("V");
        tick();
        frame();
        world.camera->rotation.Yaw += 300;
        frame();
        gameKey("One", 0);
        gameKey("Three", 0);
        tick();
        command("set_camera_side blue");
        frame();

        loaded.Unload();
        ASSERT_TRUE(unregistered()) << "cycle " << cycle;
        frame();
        ASSERT_TRUE(canvas.Ops().empty()) << "cycle " << cycle << ": drawn after unload";
    }
}

TEST_F(ReloadTest, UnloadingWhileALineIsBeingDrawnLosesTheLine) {
    pressKey("V");
    for (int i = 0; i < 6; ++i) {
        frame();
        // Turning between frames moves the aim, which gives the line new points to join.
        world.camera->rotation.Yaw += 400;
    }
    ASSERT_FALSE(drawn<host::op::DrawLineF>().empty()) << "the line in progress is drawn";

    plugin->Unload();
    frame();
    EXPECT_TRUE(canvas.Ops().empty());

    plugin = std::make_unique<host::LoadedPlugin>(world, TACTORA_PLUGIN_PATH);
    frame();
    frame();
    EXPECT_TRUE(drawn<host::op::DrawLineF>().empty()) << "nothing is drawing after a reload";

    pressKey("V");
    frame();
    world.camera->rotation.Yaw += 400;
    frame();
    // Points kept from before the unload would add further segments to this one.
    EXPECT_EQ(drawn<host::op::DrawLineF>().size(), 1u) << "a new line of two points";
}

TEST_F(ReloadTest, ReloadRegistersEverythingOnceAndTheLegendShowsEachHintOnce) {
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        reload();
        ExpectWiredOnce(world);
        frame();
        ExpectLegendShowsEachHintOnce(canvas);
        // The previous pass ended with the crosshair on, so this shows that the toggle starts
        // afresh.
        EXPECT_FALSE(CrosshairDrawn(canvas));
        pressKey("X");
        frame();
        EXPECT_TRUE(CrosshairDrawn(canvas)) << "the bound key reaches its command";
    }
}

} // namespace
