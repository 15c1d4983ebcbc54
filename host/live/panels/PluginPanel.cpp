// The plugin's state as a user sees it: crosshair, boost amounts, HUD, the play line being
// traced, the camera, the play lines in view with their points, the focus keys and the legend.

#include "host/live/Observation.h"
#include "host/live/Panel.h"

#include <imgui.h>

#include <string>
#include <vector>

namespace host::live {

namespace {

// Whether an input runs a command, typed or bound to a key.
bool RunsCommand(const World& world, const ScenarioInput& input, const std::string& command) {
    std::string line;
    if (input.kind == InputKind::Command) {
        line = input.text;
    } else if (input.kind == InputKind::Key) {
        const auto bind = world.binds.find(input.text);
        if (bind == world.binds.end()) {
            return false;
        }
        line = bind->second;
    }
    const std::vector<std::string> words = World::SplitCommandLine(line);
    return !words.empty() && words.front() == command;
}

class PluginPanel : public Panel {
public:
    const char* Title() const override { return "Plugin"; }

    // The host cannot see inside the plugin: it counts the toggles it delivered.
    void AfterFrame(const PanelView& view) override {
        for (const ScenarioInput& input : view.shown.Inputs()) {
            drawing_ ^= RunsCommand(view.world, input, "draw_line");
            hudHidden_ ^= RunsCommand(view.world, input, "hide_hud");
        }
    }

    void Draw(const PanelView& view) override {
        if (!view.shown.HasFrame()) {
            return;
        }
        const PluginView seen = Observe(view.shown.Record().canvas, view.world);
        ImGui::Text("crosshair %s   boost amounts %zu   HUD %s", seen.crosshair ? "shown" : "off",
                    seen.boostAmounts, hudHidden_ ? "hidden" : "shown");
        ImGui::Text("tracing a play line: %s (draw_line toggles seen: %s)", drawing_ ? "yes" : "no",
                    drawing_ ? "odd" : "even");
        ImGui::Text("camera %s", seen.cameraState.empty() ? "(none)" : seen.cameraState.c_str());
        ImGui::Text("focus  %s", seen.focus.empty() ? "(nobody)" : seen.focus.c_str());
        if (ImGui::TreeNodeEx("Play lines in view", ImGuiTreeNodeFlags_DefaultOpen,
                              "%zu play %s in view", seen.lines.size(),
                              seen.lines.size() == 1 ? "line" : "lines")) {
            for (std::size_t i = 0; i < seen.lines.size() && i < 50; ++i) {
                ImGui::BulletText("line %zu: %zu points", i + 1, seen.lines[i]);
            }
            ImGui::TreePop();
        }
        // While the HUD hides the player bar the keys still work: the list stays as last drawn.
        if (!seen.players.empty()) {
            players_ = seen.players;
        }
        const bool stale = seen.players.empty() && !players_.empty();
        if (ImGui::TreeNodeEx("Focus keys", ImGuiTreeNodeFlags_DefaultOpen, "Focus keys%s",
                              stale ? " (bar not drawn; as last shown)" : "")) {
            for (const std::string& hint : players_) {
                ImGui::BulletText("%s", hint.c_str());
            }
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Legend")) {
            for (const std::string& hint : seen.legend) {
                ImGui::BulletText("%s", hint.c_str());
            }
            ImGui::TreePop();
        }
    }

private:
    bool drawing_ = false;
    bool hudHidden_ = false;
    std::vector<std::string> players_; // the focus bar's captions as last drawn
};

} // namespace

std::unique_ptr<Panel> MakePluginPanel() {
    return std::make_unique<PluginPanel>();
}

} // namespace host::live
