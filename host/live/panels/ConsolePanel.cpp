// The console's history: the commands typed, the keys delivered, the window's messages.

#include "host/live/Panel.h"

#include <imgui.h>

namespace host::live {

namespace {

class ConsolePanel : public Panel {
public:
    const char* Title() const override { return "Console"; }

    // The last lines, in a box of their own that keeps to the newest unless scrolled back; a
    // long line (a reload's error) wraps.
    void Draw(const PanelView& view) override {
        ImGui::BeginChild("history", {0.0f, kLines * ImGui::GetTextLineHeightWithSpacing()}, true);
        for (const std::string& line : view.console.History()) {
            ImGui::TextWrapped("%s", line.c_str());
        }
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) {
            ImGui::SetScrollHereY(1.0f);
        }
        ImGui::EndChild();
    }

private:
    static constexpr float kLines = 8.0f;
};

} // namespace

std::unique_ptr<Panel> MakeConsolePanel() {
    return std::make_unique<ConsolePanel>();
}

} // namespace host::live
