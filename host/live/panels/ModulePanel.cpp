// The plugin module: its file, size and time as loaded, the reloads and the last one's split,
// and the error of a reload that left the previous version running.

#include "host/live/Panel.h"

#include <imgui.h>

#include <chrono>
#include <ctime>

namespace host::live {

namespace {

// Gives the time in the host's own time zone; a four-digit year makes 19 characters, which fit the
// buffer with their terminator.
std::string LocalTime(std::time_t when) {
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&when));
    return text;
}

// Holds nothing between draws: each one reads the module's status afresh from the view.
class ModulePanel : public Panel {
public:
    const char* Title() const override { return "Module"; }

    void Draw(const PanelView& view) override {
        // Without a module status the panel's body stays empty.
        if (view.module == nullptr) {
            return;
        }
        const ModuleStatus& status = *view.module;
        ImGui::TextWrapped("%s", status.module.string().c_str());
        if (status.loaded.exists) {
            // The division turns nanoseconds into the whole seconds a time_t counts, dropping the
            // fraction: 1700000000500000000 gives 1700000000.
            const auto seconds = static_cast<std::time_t>(status.loaded.modified / 1000000000);
            ImGui::Text("%.1f KiB, %s", static_cast<double>(status.loaded.size) / 1024.0,
                        LocalTime(seconds).c_str());
        }
        if (status.lastReload) {
            const ReloadReport& last = status.last;
            ImGui::Text("reloads %d, last at %s", status.reloads,
                        LocalTime(*status.lastReload).c_str());
            // The count and time above are drawn whether or not the last reload succeeded; the
            // split is drawn only for one that did.
            if (last.ok) {
                ImGui::Text("waited %.0f ms, load %.0f ms, replay %.0f ms (%lld frames)",
                            last.waitSeconds * 1e3, last.loadSeconds * 1e3,
                            last.replaySeconds * 1e3, static_cast<long long>(last.replayed));
            }
        } else {
            ImGui::TextDisabled("reloads 0: F5, or a new build of the file");
        }
        // Tested apart from the branches above, so an error shows below the figures even when no
        // reload time is set. The colour pushed here must be popped, or it would tint whatever is
        // drawn next.
        if (!status.lastError.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4{1.0f, 0.35f, 0.35f, 1.0f});
            ImGui::TextWrapped("not reloaded: %s", status.lastError.c_str());
            ImGui::PopStyleColor();
        }
    }
};

} // namespace

std::unique_ptr<Panel> MakeModulePanel() {
    return std::make_unique<ModulePanel>();
}

} // namespace host::live
