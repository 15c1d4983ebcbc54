// The frame's times over the last seconds, as profilers plot them: the world moving, the
// plugin, painting and presenting, each a line with its median and 99th percentile.

#include "host/live/Observation.h"
#include "host/live/Panel.h"

#include <imgui.h>

#include <array>
#include <chrono>
#include <deque>
#include <vector>

namespace host::live {

namespace {

constexpr double kSeconds = 5.0; // how far back the plots reach

class FrameTimesPanel : public Panel {
public:
    const char* Title() const override { return "Frame times"; }

    // One sample a frame presented: the loop's parts of the frame last played, the painting of
    // the frame shown, the presenting of the frame before.
    void Draw(const PanelView& view) override {
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        const frame::FrameTimes& t = view.loop.LastTimes();
        samples_.push_back({now, {t.step, t.plugin, view.paintSeconds, view.presentSeconds}});
        while (!samples_.empty() && samples_.front().at < now - kSeconds) {
            samples_.pop_front();
        }
        ImGui::Text("last %.0f s, %zu frames; ms: median, p99", kSeconds, samples_.size());
        constexpr std::array<const char*, 4> kParts = {"world", "plugin", "painting", "presenting"};
        // Each part's figures beside its plot rather than over it.
        if (!ImGui::BeginTable("parts", 2, ImGuiTableFlags_SizingFixedFit)) {
            return;
        }
        ImGui::TableSetupColumn("part", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("plot", ImGuiTableColumnFlags_WidthStretch);
        std::vector<float> line(samples_.size());
        for (std::size_t part = 0; part < kParts.size(); ++part) {
            std::vector<double> seconds;
            seconds.reserve(samples_.size());
            for (std::size_t i = 0; i < samples_.size(); ++i) {
                seconds.push_back(samples_[i].parts[part]);
                line[i] = static_cast<float>(samples_[i].parts[part] * 1e3);
            }
            const Spread spread = SpreadOf(seconds);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::Text("%-10s %6.2f %6.2f", kParts[part], spread.median * 1e3, spread.p99 * 1e3);
            ImGui::TableNextColumn();
            ImGui::PushID(static_cast<int>(part));
            // From zero to a little above the 99th percentile, so a rare spike does not flatten
            // the rest.
            ImGui::PlotLines("##times", line.data(), static_cast<int>(line.size()), 0, nullptr,
                             0.0f, static_cast<float>(spread.p99 * 1.25e3) + 0.01f,
                             {ImGui::GetContentRegionAvail().x, 20.0f});
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

private:
    struct Sample {
        double at;
        std::array<double, 4> parts;
    };
    std::deque<Sample> samples_;
};

} // namespace

std::unique_ptr<Panel> MakeFrameTimesPanel() {
    return std::make_unique<FrameTimesPanel>();
}

} // namespace host::live
