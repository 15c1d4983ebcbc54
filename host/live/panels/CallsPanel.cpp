// The frame's SDK calls: counts per operation and, when asked, the list, filterable.

#include "host/live/Panel.h"
#include "host/outputs/Trace.h"

#include <imgui.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace host::live {

namespace {

constexpr std::size_t kListedCalls = 5000; // the list keeps this many of a frame

class CallsPanel : public Panel {
public:
    const char* Title() const override { return "SDK calls this frame"; }
    float Share() const override { return 0.32f; }

    void BeforeFrame(World& world) override {
        before_ = world.calls.Counts();
        frameCalls_.clear();
        if (!listCalls_) {
            if (hooked_) {
                world.calls.sink = std::move(previousSink_);
                hooked_ = false;
            }
            return;
        }
        if (!hooked_) {
            previousSink_ = world.calls.sink;
            hooked_ = true;
        }
        world.calls.sink = [this](const TraceEntry& entry) {
            if (previousSink_) {
                previousSink_(entry);
            }
            if (frameCalls_.size() < kListedCalls) {
                frameCalls_.push_back(entry);
            }
        };
    }

    void AfterFrame(const PanelView& view) override {
        const auto after = view.world.calls.Counts();
        for (std::size_t i = 0; i < after.size(); ++i) {
            counts_[i] = after[i] - before_[i];
        }
    }

    void Draw(const PanelView& /*view*/) override {
        std::uint64_t total = 0;
        for (std::uint64_t n : counts_) {
            total += n;
        }
        ImGui::Text("%llu calls", static_cast<unsigned long long>(total));
        ImGui::SameLine();
        ImGui::Checkbox("list them", &listCalls_);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(160);
        ImGui::InputTextWithHint("##filter", "filter", filter_, sizeof filter_);
        const std::string filter = filter_;
        if (ImGui::BeginTable("counts", 2,
                              ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_BordersInnerV,
                              {0, listCalls_ ? 110.0f : 0.0f})) {
            ImGui::TableSetupColumn("call", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("count", ImGuiTableColumnFlags_WidthFixed, 56.0f);
            for (std::size_t i = 0; i < counts_.size(); ++i) {
                const std::string_view name = CallName(static_cast<Call>(i));
                if (counts_[i] == 0 ||
                    (!filter.empty() && name.find(filter) == std::string_view::npos)) {
                    continue;
                }
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(name.data(), name.data() + name.size());
                ImGui::TableNextColumn();
                ImGui::Text("%llu", static_cast<unsigned long long>(counts_[i]));
            }
            ImGui::EndTable();
        }
        if (listCalls_) {
            ImGui::BeginChild("list");
            std::size_t shown = 0;
            for (const TraceEntry& entry : frameCalls_) {
                std::string text = outputs::TraceLine(entry);
                if (!text.empty() && text.back() == '\n') {
                    text.pop_back();
                }
                if (!filter.empty() && text.find(filter) == std::string::npos) {
                    continue;
                }
                ImGui::TextUnformatted(text.c_str());
                if (++shown >= 400) {
                    ImGui::TextDisabled("(the rest not shown)");
                    break;
                }
            }
            ImGui::EndChild();
        }
    }

private:
    bool listCalls_ = false;
    bool hooked_ = false;
    char filter_[64] = {};
    std::function<void(const TraceEntry&)> previousSink_;
    std::vector<TraceEntry> frameCalls_;
    std::array<std::uint64_t, kCallKinds> before_{}, counts_{};
};

} // namespace

std::unique_ptr<Panel> MakeCallsPanel() {
    return std::make_unique<CallsPanel>();
}

} // namespace host::live
