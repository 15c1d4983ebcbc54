#pragma once

// The one frame loop every mode of tactora-host runs, and the only code that calls into the
// plugin for a frame: the world moves to the frame, the frame's inputs run (the scenario's,
// then those a user or a saved session adds, all as values), the replay's ticks fire, the draw
// call-backs run on the canvas, and whatever the plugin throws is named by the call that let it
// out; then each output consumes the frame, its calls and the host's events among them.

#include "host/outputs/FrameOutput.h"
#include "host/scenario/Playback.h"
#include "host/scenario/Scenario.h"
#include "host/world/World.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace host::frame {

// What a frame gets beside, or instead of, the scenario's script.
struct FrameInputs {
    // The scenario's inputs of the frames from this one to the frame played run first; none:
    // no scripted input runs.
    std::optional<std::int64_t> scriptFrom;
    std::vector<ScenarioInput> inputs; // run after the scenario's, in order
    // After the world moved, before any input: the camera a user flies. Returns the pose it gave
    // the camera, or none when the script has it.
    std::function<std::optional<CameraPose>(World&)> steer;
    // False: the frame is played for the plugin's state alone and no output sees it (a
    // benchmark's preparation, a reload's replay).
    bool outputs = true;
};

// Seconds each part of the last frame took.
struct FrameTimes {
    double step = 0.0;    // the world moving to the frame
    double plugin = 0.0;  // the inputs, ticks and draw call-backs: the plugin's own work
    double outputs = 0.0; // every output consuming the frame
};

// The script's inputs run once each, the first time playback passes their frame, however the
// frames are played (looping, stepping back, several frames at a time).
class ScriptCursor {
public:
    // The first frame whose inputs are still to run with `frame`, or none; takes them as run.
    std::optional<std::int64_t> Take(std::int64_t frame) {
        if (frame <= done_) {
            return std::nullopt;
        }
        const std::int64_t from = done_ + 1;
        done_ = frame;
        return from;
    }
    // The inputs up to `frame` count as run.
    void RunTo(std::int64_t frame) { done_ = frame; }

private:
    std::int64_t done_ = -1; // the last frame whose inputs ran
};

class FrameLoop {
public:
    // Builds the scenario's replay in the world.
    FrameLoop(const Scenario& scenario, World& world, Canvas& canvas);

    void AddOutput(outputs::FrameOutput& output) { outputs_.push_back(&output); }
    // Outputs see the frames from `first` on.
    void RecordFrom(std::int64_t first) { first_ = first; }

    // Plays one frame; returns the number of SDK calls the plugin made in it. Without `inputs`
    // the frame's scripted inputs run. Throws PluginFault naming the call when the plugin throws.
    std::uint64_t Play(std::int64_t frame, const FrameInputs* inputs = nullptr);
    // Lets each output write what it still holds.
    void Finish();
    // Starts over as before the first frame: the scenario's replay is built in the world anew
    // (the scenario may have been replaced in place since), the camera is the world's first one
    // and the frame is -1, as while a module loads. A reload does this before it loads a module
    // and replays the frames played so far.
    void Restart();

    // The host's events between frames (a module unloaded or loaded, a session played again)
    // go to every output, after the calls made since the last frame or event.
    void Announce(HostEvent event);
    // Hands the outputs the calls made since the last frame or event (a module's loading or
    // unloading calls), when there are any.
    void HandOver();

    const FrameTimes& LastTimes() const { return times_; }
    const Scenario& ScenarioPlayed() const { return scenario_; }
    double SecondsOf(std::int64_t frame) const;

private:
    void IndexInputs();
    void RunInput(const ScenarioInput& input);
    void TickAndDraw();
    void HandOver(std::span<const HostEvent> events);

    const Scenario& scenario_;
    World& world_;
    Canvas& canvas_;
    std::optional<Playback> playback_;
    std::vector<std::size_t> byFrame_; // input indexes by frame, in file order within a frame
    std::vector<outputs::FrameOutput*> outputs_;
    std::int64_t first_ = 0;
    std::uint64_t serial_ = 0;
    std::size_t handed_ = 0; // the world's recorded calls the outputs have been handed, or passed
    bool played_ = false;
    FrameTimes times_;
};

// A saved session's timeline (Scenario::played), or its first `limit` frames, frame by frame in
// the order played: each frame with the script's inputs as the window ran them, then the run's
// inputs and camera. The inputs refer to `runs`, which must outlive the timeline.
class Timeline {
public:
    Timeline(const std::vector<PlayedRun>& runs, bool outputs,
             std::int64_t limit = kMaxPlayedFrames);

    // Moves to the next frame played; false once the timeline is over.
    bool Next();
    // The replay frame the current played frame shows, and what it gets.
    std::int64_t Frame() const { return frame_; }
    const FrameInputs& Inputs() const { return inputs_; }
    // How many frames the timeline plays in all.
    std::int64_t Length() const { return length_; }

private:
    const std::vector<PlayedRun>& runs_;
    std::int64_t limit_;
    std::int64_t length_ = 0;
    std::size_t run_ = 0;     // the run of the current frame
    std::int64_t index_ = -1; // the current frame within its run
    std::int64_t played_ = 0; // frames moved to so far
    std::int64_t frame_ = 0;
    ScriptCursor script_;
    FrameInputs inputs_;
};

// Plays a session's timeline through one loop.
struct TimelineHooks {
    std::function<void(std::int64_t frame)> before;                     // each frame, first
    std::function<void(std::int64_t frame, std::uint64_t calls)> after; // its SDK calls
};
void PlayTimeline(FrameLoop& loop, const std::vector<PlayedRun>& runs, bool outputs,
                  std::int64_t limit = kMaxPlayedFrames, const TimelineHooks& hooks = {});

} // namespace host::frame
