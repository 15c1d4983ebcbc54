// The timeline: the frame shown, speed, pause, the replay flag, the frame's times, the
// recording, whose the camera is, and the keys.

#include "host/live/Panel.h"

#include <imgui.h>

namespace host::live {

namespace {

// Keeps no state of its own: each draw reads the shown frame, transport, loop, recorder and world
// through the view, so a change in them shows at the next draw.
class TimelinePanel : public Panel {
public:
    const char* Title() const override { return "Timeline"; }

    void Draw(const PanelView& view) override {
        // Taken from the frame shown, not from the transport's position, so the number matches the
        // picture. Frames count from zero: a replay of 300 ends at "299 of 300".
        const std::int64_t frame = view.shown.Frame();
        ImGui::Text("frame %lld of %lld   %.2f s", static_cast<long long>(frame),
                    static_cast<long long>(view.transport.Frames()), view.loop.SecondsOf(frame));
        // Two significant digits print each speed in kSpeeds exactly, without trailing zeros:
        // 0.25, 0.5, 1, 2, 4.
        ImGui::Text("speed %.2gx   %s   replay %s", view.transport.Speed(),
                    view.transport.Paused() ? "paused" : "playing",
                    view.world.inReplay ? "on" : "off");
        if (view.recorder.Recording()) {
            ImGui::TextColored({1, 0.3f, 0.3f, 1}, "recording: %lld frames",
                               static_cast<long long>(view.recorder.Frames()));
        }
        if (view.cameraFlown) {
            ImGui::TextColored({1.0f, 0.8f, 0.3f, 1.0f},
                               "camera: yours, flown; Home gives it back to the replay");
        } else {
            ImGui::Text("camera: the replay's (or the player followed)");
        }
        // TextDisabled does not wrap, so its colour is borrowed for a wrapped text and popped
        // straight after.
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        ImGui::TextWrapped("Space pause, arrows step, +/- speed, ` console, F1 panels, F5 reload, "
                           "F9 rec; hold the right button over the view to fly: mouse turns, "
                           "W A S D Q E move, Shift faster");
        ImGui::PopStyleColor();
    }
};

} // namespace

std::unique_ptr<Panel> MakeTimelinePanel() {
    return std::make_unique<TimelinePanel>();
}

} // namespace host::live
