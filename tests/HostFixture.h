#pragma once

// A world with the plugin module loaded into it, and verbs that drive it as the host would.

#include "TestValues.h"
#include "host/loader/PluginLoader.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plugin = std::make_unique<host::LoadedPlugin>(world, TACTORA_PLUGIN_PATH);
        world.frame = 0;
    }

    void TearDown() override { plugin.reset(); }

    // Draws one frame; the canvas then holds what the plugin drew in it.
    void frame() {
        world.DrawFrame(canvas, canvasSize);
        ++world.frame;
    }
    void tick() { world.Tick(); }
    bool command(const std::string& line) { return world.RunCommand(line); }
    void pressKey(const std::string& key) { world.PressKey(key); }
    void gameKey(const std::string& name, std::uint8_t eventType) {
        world.FireKeyEvent(world.NameIndex(name), eventType);
    }

    // Every trace entry from now on.
    const std::vector<host::TraceEntry>& startTrace() {
        if (!asking) {
            asking.emplace(world.calls);
        }
        world.calls.ClearRecorded();
        return trace;
    }

    template <class Op> std::vector<Op> drawn() const { return canvas.OpsOf<Op>(); }

    host::World world;
    host::ActiveWorldScope active{world};
    host::Canvas canvas;
    Vector2 canvasSize{1920, 1080};
    std::unique_ptr<host::LoadedPlugin> plugin;
    std::optional<host::CallLog::Asking> asking;
    const std::vector<host::TraceEntry>& trace = world.calls.Recorded();
};
