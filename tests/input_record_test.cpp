// The plugin's synthetic input reaches the host's input log and trace; on Windows through the
// loader's patch of the module's import of user32's SendInput.

#include "TestValues.h"
#include "host/loader/PluginLoader.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

class InputRecording : public ::testing::Test {
protected:
    void TearDown() override { plugin.reset(); }

    void load(host::LoadOptions options = {}) {
        plugin = std::make_unique<host::LoadedPlugin>(world, TACTORA_INPUT_PROBE_PATH, options);
    }
    // What the probe's last SendInput call answered.
    unsigned lastAnswer() const {
        auto answer = reinterpret_cast<unsigned (*)()>(plugin->Symbol("lastSendInputAnswer"));
        return answer != nullptr ? answer() : 0xFFFFFFFFu;
    }

    host::World world;
    host::ActiveWorldScope active{world};
    std::unique_ptr<host::LoadedPlugin> plugin;
};

TEST_F(InputRecording, ClicksReachTheLogAndTheTrace) {
    load();
    const host::CallLog::Asking asking(world.calls);
    const std::vector<host::TraceEntry>& trace = world.calls.Recorded();

    ASSERT_TRUE(world.RunCommand("click"));

    ASSERT_EQ(world.inputLog.size(), 2u);
    EXPECT_EQ(world.inputLog[0].type, INPUT_MOUSE);
    EXPECT_EQ(world.inputLog[0].mi.dwFlags, static_cast<DWORD>(MOUSEEVENTF_LEFTDOWN));
    EXPECT_EQ(world.inputLog[1].type, INPUT_MOUSE);
    EXPECT_EQ(world.inputLog[1].mi.dwFlags, static_cast<DWORD>(MOUSEEVENTF_LEFTUP));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].call, host::Call::SendInput);
    EXPECT_EQ(trace[0].args, (std::vector<host::TraceValue>{TracedInt(MOUSEEVENTF_LEFTDOWN),
                                                            TracedInt(MOUSEEVENTF_LEFTUP)}));
    EXPECT_EQ(trace[0].result, TracedInt(2));
    EXPECT_EQ(lastAnswer(), 2u);
}

#if defined(_WIN32)
// Unpatched, the plugin reaches user32's own SendInput. Wherever the tests run, under Wine with
// no display too, the call comes back and the run goes on.
TEST_F(InputRecording, UnrecordedClicksReachUser32AndComeBack) {
    load({.recordInput = false});

    ASSERT_TRUE(world.RunCommand("click"));

    EXPECT_LE(lastAnswer(), 2u);
    EXPECT_TRUE(world.inputLog.empty());
    EXPECT_EQ(std::as_const(world.calls).Count(host::Call::SendInput), 0u);
}
#endif

} // namespace
