// The frame's SDK calls: counts per operation and, when asked, the list, filterable. A call
// selected in the list shows its arguments and result, and the game view shows the frame
// painted up to and including that call with the pixels the call changed marked, as a frame
// debugger does.

#include "host/live/Panel.h"
#include "host/outputs/CallPicture.h"
#include "host/outputs/Trace.h"

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::live {

namespace {

constexpr std::size_t kListedCalls = 5000; // the list holds this many of a frame
constexpr float kListRows = 14.0f;         // the list's height; it scrolls

class CallsPanel : public Panel {
public:
    const char* Title() const override { return "SDK calls this frame"; }

    // The list's calls are the frame's record's, which the world's call log keeps only while
    // some reader asks for them: this panel does while it lists them.
    void BeforeFrame(World& world) override {
        before_ = world.calls.Counts();
        if (listCalls_ && !asking_) {
            asking_.emplace(world.calls);
        } else if (!listCalls_) {
            asking_.reset();
        }
    }

    void AfterFrame(const PanelView& view) override {
        const auto after = view.world.calls.Counts();
        for (std::size_t i = 0; i < after.size(); ++i) {
            counts_[i] = after[i] - before_[i];
        }
        // A selection holds while the same replay frame is played again (paused, or the same
        // frame stepped to); another frame has other calls.
        if (selected_ &&
            (view.shown.Frame() != selectedFrame_ || *selected_ >= Listed(view).size())) {
            selected_.reset();
        }
    }

    const render::Image* GameView(const PanelView& view) override {
        if (!listCalls_ || !selected_ || *selected_ >= Listed(view).size()) {
            return nullptr;
        }
        const outputs::FrameRecord record = view.shown.Record();
        if (!marked_ || markedFor_ != std::pair{record.serial, *selected_}) {
            const outputs::CallPicture call =
                outputs::PaintThrough(view.painter, record.world, record.canvas,
                                      outputs::OpsThrough(record.calls, *selected_));
            marked_.emplace(outputs::Highlighted(call));
            changedPixels_ = call.changedCount;
            markedFor_ = {record.serial, *selected_};
        }
        return &*marked_;
    }

    void Draw(const PanelView& view) override {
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
        // The counts as tall as their rows, up to a few; past that they scroll.
        std::size_t rows = 0;
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            const std::string_view name = CallName(static_cast<Call>(i));
            if (counts_[i] != 0 &&
                (filter.empty() || name.find(filter) != std::string_view::npos)) {
                ++rows;
            }
        }
        const float row = ImGui::GetTextLineHeight() + 2.0f * ImGui::GetStyle().CellPadding.y;
        const float countsHeight =
            row *
            (static_cast<float>(std::clamp<std::size_t>(rows, 1, listCalls_ ? 6 : 12)) + 0.5f);
        if (ImGui::BeginTable("counts", 2,
                              ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_BordersInnerV,
                              {0, countsHeight})) {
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
            const std::span<const TraceEntry> frameCalls = Listed(view);
            const bool detail = selected_ && *selected_ < frameCalls.size();
            ImGui::BeginChild("list", {0, kListRows * ImGui::GetTextLineHeightWithSpacing()}, true);
            std::size_t shown = 0;
            for (std::size_t i = 0; i < frameCalls.size(); ++i) {
                const std::string text = LineOf(frameCalls[i]);
                if (!filter.empty() && text.find(filter) == std::string::npos) {
                    continue;
                }
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(text.c_str(), selected_ == i)) {
                    if (selected_ == i) {
                        selected_.reset();
                    } else {
                        selected_ = i;
                        selectedFrame_ = view.shown.Frame();
                    }
                }
                ImGui::PopID();
                if (++shown >= 400) {
                    ImGui::TextDisabled("(the rest not shown)");
                    break;
                }
            }
            ImGui::EndChild();
            if (detail) {
                DrawDetail(frameCalls[*selected_]);
            }
        } else {
            selected_.reset();
        }
    }

private:
    // The shown frame's calls the list holds; none while it lists none.
    std::span<const TraceEntry> Listed(const PanelView& view) const {
        if (!asking_ || !view.shown.HasFrame()) {
            return {};
        }
        const std::span<const TraceEntry> calls = view.shown.Record().calls;
        return calls.first(std::min(calls.size(), kListedCalls));
    }

    static std::string LineOf(const TraceEntry& entry) {
        std::string text = outputs::TraceLine(entry);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }

    // The selected call: its name, each argument, its result and the pixels it changed.
    void DrawDetail(const TraceEntry& entry) const {
        const nlohmann::json line = nlohmann::json::parse(LineOf(entry), nullptr, false);
        const std::string_view name = CallName(entry.call);
        ImGui::Separator();
        ImGui::Text("call %zu: %.*s%s", *selected_ + 1, static_cast<int>(name.size()), name.data(),
                    entry.nullHandle ? " (through a null handle)" : "");
        if (line.is_object() && line.contains("args")) {
            std::string args;
            for (const auto& arg : line["args"]) {
                args += (args.empty() ? "" : ",  ") +
                        arg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            }
            ImGui::TextWrapped("arguments: %s", args.empty() ? "none" : args.c_str());
            ImGui::TextWrapped(
                "result: %s",
                line.contains("result")
                    ? line["result"]
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                          .c_str()
                    : "none");
        }
        if (marked_ && markedFor_.second == *selected_) {
            ImGui::Text("%lld pixels changed (marked in the game view)",
                        static_cast<long long>(changedPixels_));
        }
    }

    std::optional<std::size_t> selected_; // an index into the listed calls
    std::int64_t selectedFrame_ = 0;
    std::optional<render::Image> marked_; // the frame through the selected call, marked
    std::pair<std::uint64_t, std::size_t> markedFor_{}; // the frame's serial, the call
    std::int64_t changedPixels_ = 0;
    bool listCalls_ = false;
    std::optional<CallLog::Asking> asking_; // while the calls are listed
    char filter_[64] = {};
    std::array<std::uint64_t, kCallKinds> before_{}, counts_{};
};

} // namespace

std::unique_ptr<Panel> MakeCallsPanel() {
    return std::make_unique<CallsPanel>();
}

} // namespace host::live
