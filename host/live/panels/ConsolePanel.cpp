// The console's history: the commands typed, the keys delivered, the window's messages.

#include "host/live/Panel.h"

#include <imgui.h>

namespace host::live {

namespace {

class ConsolePanel : public Panel {
public:
    const char* Title() const override { return "Console"; }
    float Share() const override { return 0.12f; }

    void Draw(const PanelView& view) override {
        for (const std::string& line : view.console.History()) {
            ImGui::TextUnformatted(line.c_str());
        }
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) {
            ImGui::SetScrollHereY(1.0f);
        }
    }
};

} // namespace

std::unique_ptr<Panel> MakeConsolePanel() {
    return std::make_unique<ConsolePanel>();
}

} // namespace host::live
