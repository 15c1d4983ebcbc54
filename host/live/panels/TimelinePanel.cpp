// The timeline: the frame shown, speed, pause, the replay flag, the frame's times and the
// recording.

#include "host/live/Panel.h"

#include <imgui.h>

namespace host::live {

namespace {

class TimelinePanel : public Panel {
public:
    const char* Title() const override { return "Timeline"; }
    float Share() const override { return 0.12f; }

    void Draw(const PanelView& view) override {
        const std::int64_t frame = view.shown.Frame();
        ImGui::Text("frame %lld of %lld   %.2f s", static_cast<long long>(frame),
                    static_cast<long long>(view.transport.Frames()), view.loop.SecondsOf(frame));
        ImGui::Text("speed %.2gx   %s   replay %s", view.transport.Speed(),
                    view.transport.Paused() ? "paused" : "playing",
                    view.world.inReplay ? "on" : "off");
        if (view.recorder.Recording()) {
            ImGui::TextColored({1, 0.3f, 0.3f, 1}, "recording: %lld frames",
                               static_cast<long long>(view.recorder.Frames()));
        }
        ImGui::TextDisabled("Space pause, arrows step, +/- speed, ` console, F1 panels, F5 reload, "
                            "F9 rec");
    }
};

} // namespace

std::unique_ptr<Panel> MakeTimelinePanel() {
    return std::make_unique<TimelinePanel>();
}

} // namespace host::live
