// What onLoad registers with the host, in which order and with which texts, and how the
// host's keys and console lines reach the handlers.

#include "HostFixture.h"

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

struct CommandRow {
    const char* command;
    const char* description;
};

// Rows stand in registration order, because the test compares row i with call i.
constexpr CommandRow kCommands[] = {
    {"draw_line", "Starts/stops drawing play line"},
    {"clear_line", "Clears the play line"},
    {"show_player_boost", "Shows player boost amounts"},
    {"show_crosshair", "Shows a crosshair for drawing play lines"},
    {"set_camera_side", "Sets camera position to blue/orange side"},
    {"hide_hud", "Shows/hides the hud"},
};

struct BindRow {
    const char* key;
    const char* command;
};

// There are five rows for six commands because set_camera_side has no key. The rows drive both the
// registration test and the key test.
constexpr BindRow kBinds[] = {{"B", "show_player_boost"},
                              {"X", "show_crosshair"},
                              {"V", "draw_line"},
                              {"C", "clear_line"},
                              {"O", "hide_hud"}};

// The fixture already holds a loaded plugin, so it is unloaded and its binds cleared before
// tracing starts. The trace then begins with the calls of the second load.
TEST_F(HostFixture, RegistersCommandsBindsDrawableAndHooksInOrder) {
    plugin.reset();
    world.binds.clear();
    auto& calls = startTrace();
    plugin = std::make_unique<host::LoadedPlugin>(world, TACTORA_PLUGIN_PATH);

    const std::vector<std::string> names = CallNames(calls);
    // This fixes the layout the indexes below rely on: calls 0 to 5 register commands, 6 to 10 set
    // binds, 11 registers the drawable, 12 and 13 hook events. The assertion on the names must
    // come first, since a shorter trace would be read past its end.
    std::vector<std::string> expected(6, "CVarManagerWrapper::registerNotifier");
    expected.insert(expected.end(), 5, "CVarManagerWrapper::setBind");
    expected.insert(expected.end(),
                    {"GameWrapper::RegisterDrawable", "GameWrapper::HookEventWithCaller",
                     "GameWrapper::HookEventPost"});
    ASSERT_EQ(names, expected);

    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
        SCOPED_TRACE(kCommands[i].command);
        const auto& args = calls[i].args;
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(args[0], TracedText(kCommands[i].command));
        // The same constant is expected for every command, so this shows that a callback was
        // passed, not which one.
        EXPECT_EQ(args[1], kTracedCallback);
        EXPECT_EQ(args[2], TracedText(kCommands[i].description));
        EXPECT_EQ(args[3], TracedInt(64));
    }

    for (std::size_t i = 0; i < std::size(kBinds); ++i) {
        EXPECT_EQ(calls[6 + i].args,
                  (std::vector<host::TraceValue>{TracedText(kBinds[i].key),
                                                 TracedText(kBinds[i].command)}));
    }
    EXPECT_EQ(calls[12].args.at(0),
              TracedText("Function TAGame.GameViewportClient_TA.HandleKeyPress"));
    EXPECT_EQ(calls[13].args.at(0), TracedText("Function TAGame.Replay_TA.Tick"));
}

// Replaces a command's call-back with one that notes the words and then runs the original.
class CommandSpy : public HostFixture {
protected:
    // Wraps the first notifier with this name. FAIL leaves only this function, so the calling test
    // runs on after an unknown command.
    void spyOn(const std::string& command) {
        for (auto& notifier : world.notifiers) {
            if (notifier.command == command) {
                // The original is copied into the lambda before the assignment replaces it, so the
                // wrapper does not call itself.
                notifier.callback = [this, original = notifier.callback](Words words) {
                    // Recorded before the words are moved on to the original.
                    received.push_back(words);
                    original(std::move(words));
                };
                return;
            }
        }
        FAIL() << command << " is not registered";
    }
    std::vector<Words> received;
};

TEST_F(CommandSpy, BoundKeyRunsTheSameHandlerAsTheTypedCommand) {
    // Each command has one row here, so none is wrapped twice, which would record its words twice
    // per run.
    for (const auto& [key, command] : kBinds) {
        SCOPED_TRACE(key);
        received.clear();
        spyOn(command);
        pressKey(key);
        // The loop variable hides the fixture's method of the same name, hence the explicit this.
        EXPECT_TRUE(this->command(command));
        EXPECT_EQ(received, (std::vector<Words>{{command}, {command}}));
    }
}

TEST_F(CommandSpy, SetCameraSideWithoutAWordReachesItsHandler) {
    spyOn("set_camera_side");
    EXPECT_TRUE(command("set_camera_side"));
    // Repeated spaces yield no empty words and the quoted part arrives as one word without its
    // quotes, so the handler gets three words, the command's own name first.
    EXPECT_TRUE(command("set_camera_side   orange  \"two words\""));
    EXPECT_EQ(received, (std::vector<Words>{{"set_camera_side"},
                                            {"set_camera_side", "orange", "two words"}}));
}

} // namespace
