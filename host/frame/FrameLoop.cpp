/*
 * Plays a scenario frame by frame: moves the world, runs inputs, fires ticks and draw call-backs,
 * then passes one record of it all to the outputs. Play drives this, and its helpers turn an
 * escaping exception into a PluginFault that names the call at fault. Calls recorded outside a
 * frame reach the outputs through HandOver or Announce, and a shared count of calls already handed
 * over keeps them from being told twice. Timeline expands saved runs into single frames with their
 * inputs, and PlayTimeline feeds those to Play.
 */
#include "FrameLoop.h"

#include "host/loader/PluginFault.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace host::frame {

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a trace calls an input: Host::PressKey and so on.
const char* InputEventName(InputKind kind) {
    switch (kind) {
    case InputKind::Key:
        return "PressKey";
    case InputKind::Command:
        return "RunCommand";
    case InputKind::GameKey:
        return "KeyEvent";
    }
    return "";
}

} // namespace

FrameLoop::FrameLoop(const Scenario& scenario, World& world, Canvas& canvas)
    : scenario_(scenario), world_(world), canvas_(canvas) {
    playback_.emplace(scenario_, world_);
    IndexInputs();
}

// Sorts indexes, not the inputs, so the scenario stays untouched. The stable sort keeps file order
// within a frame, and Play's binary search depends on the frame order. The indexes go stale when
// the scenario's inputs change, so Restart builds them again.
void FrameLoop::IndexInputs() {
    byFrame_.clear();
    for (std::size_t i = 0; i < scenario_.inputs.size(); ++i) {
        byFrame_.push_back(i);
    }
    std::stable_sort(byFrame_.begin(), byFrame_.end(), [this](std::size_t a, std::size_t b) {
        return scenario_.inputs[a].frame < scenario_.inputs[b].frame;
    });
}

// The old playback goes before the new one is built, so two never refer to the world at once.
// Outputs, their first frame and the record serial are kept, so numbering carries on across a
// restart.
void FrameLoop::Restart() {
    playback_.reset();
    world_.camera = std::make_unique<Camera>();
    world_.frame = -1;
    playback_.emplace(scenario_, world_);
    IndexInputs();
    played_ = false;
}

// A frame rate of zero or less gives 0 rather than a division by zero; at 60 a second, frame 90 is
// 1.5.
double FrameLoop::SecondsOf(std::int64_t frame) const {
    return scenario_.fps > 0.0 ? static_cast<double>(frame) / scenario_.fps : 0.0;
}

void FrameLoop::RunInput(const ScenarioInput& input) {
    try {
        switch (input.kind) {
        case InputKind::Key:
            world_.PressKey(input.text);
            break;
        case InputKind::Command:
            world_.RunCommand(input.text);
            break;
        case InputKind::GameKey:
            world_.FireKeyEvent(world_.NameIndex(input.text), input.type);
            break;
        }
    } catch (...) {
        // The fault reads like: the key "F5" in frame 120. The exception must be described inside
        // this handler, while it is still the current one.
        const char* what = input.kind == InputKind::Key       ? "the key "
                           : input.kind == InputKind::Command ? "the command "
                                                              : "the game key event ";
        throw PluginFault(what + ("\"" + input.text + "\" in frame ") +
                              std::to_string(world_.frame),
                          DescribeCurrentException());
    }
}

void FrameLoop::TickAndDraw() {
    // The plugin's exceptions stop here, named by the call that let them out.
    const char* call = "the replay tick hook";
    try {
        if (world_.inReplay) {
            for (std::int32_t i = 0; i < scenario_.ticks; ++i) {
                world_.Tick();
            }
        }
        // Renamed before the draw starts, so that the handler blames the draw and not the ticks.
        // Outside a replay the ticks are skipped but the draw still runs.
        call = "the draw call-back";
        world_.DrawFrame(canvas_, scenario_.canvas);
    } catch (...) {
        throw PluginFault(call + (" in frame " + std::to_string(world_.frame)),
                          DescribeCurrentException());
    }
}

std::uint64_t FrameLoop::Play(std::int64_t frame, const FrameInputs* inputs) {
    // Whatever the plugin did since the last frame goes out first; then the frame's calls
    // start over in the storage the last frame's left.
    HandOver();
    world_.calls.ClearRecorded();
    handed_ = 0;
    const std::vector<TraceEntry>& recorded = world_.calls.Recorded();

    const std::uint64_t before = world_.calls.Total();
    auto start = std::chrono::steady_clock::now();
    world_.frame = frame;
    // The first frame after construction or Restart counts as coming from a replay, so a Replay
    // event is made for it only if it lands outside one.
    const bool wasInReplay = !played_ || world_.inReplay;
    played_ = true;
    const bool toOutputs = frame >= first_ && (inputs == nullptr || inputs->outputs);
    std::optional<CallLog::Unseen> unseen;
    if (!toOutputs) {
        unseen.emplace(world_.calls);
    }
    std::vector<HostEvent> events;
    playback_->MoveTo(frame);
    if (toOutputs && world_.inReplay != wasInReplay) {
        events.push_back({frame, "Replay", {world_.inReplay}, "", recorded.size()});
    }
    std::optional<CameraPose> flown;
    if (inputs != nullptr && inputs->steer) {
        flown = inputs->steer(world_);
    }
    times_.step = Since(start);

    start = std::chrono::steady_clock::now();
    std::vector<ScenarioInput> ran;
    std::size_t scripted = 0;
    // The event is stored before the input runs, with the number of calls recorded so far: if 5
    // are recorded, it stands just ahead of the sixth, the first the input may make.
    const auto run = [this, &ran, &events, &recorded, toOutputs,
                      frame](const ScenarioInput& input) {
        if (toOutputs) {
            HostEvent event{
                frame, InputEventName(input.kind), {input.text}, input.note, recorded.size()};
            if (input.kind == InputKind::GameKey) {
                event.args.emplace_back(std::int64_t{input.type});
            }
            events.push_back(std::move(event));
        }
        RunInput(input);
        if (toOutputs) {
            ran.push_back(input);
        }
    };
    try {
        const std::optional<std::int64_t> scriptFrom =
            inputs == nullptr ? std::optional<std::int64_t>(frame) : inputs->scriptFrom;
        if (scriptFrom) {
            // Starts at the first input due at or after scriptFrom and stops past the frame
            // played: from 4 with frame 6, the inputs of frames 4, 5 and 6 run.
            auto first = std::lower_bound(byFrame_.begin(), byFrame_.end(), *scriptFrom,
                                          [this](std::size_t index, std::int64_t f) {
                                              return scenario_.inputs[index].frame < f;
                                          });
            for (auto it = first; it != byFrame_.end() && scenario_.inputs[*it].frame <= frame;
                 ++it) {
                run(scenario_.inputs[*it]);
            }
            // Splits the inputs run in two: the first this many came from the script, those after
            // it from the caller.
            scripted = ran.size();
        }
        if (inputs != nullptr) {
            for (const ScenarioInput& input : inputs->inputs) {
                run(input);
            }
        }
        TickAndDraw();
    } catch (...) {
        // A frame cut short is no frame for the outputs, but what it did up to the fault is
        // told as it would have been.
        if (toOutputs) {
            HandOver(events);
        }
        // Marks the calls as passed even when no output saw them, or the next HandOver would tell
        // them as calls made between frames.
        handed_ = recorded.size();
        throw;
    }
    times_.plugin = Since(start);
    const std::uint64_t calls = world_.calls.Total() - before;

    start = std::chrono::steady_clock::now();
    if (toOutputs) {
        // The serial grows only for frames that reach the outputs, so it has no gaps where frames
        // were played unseen. The record refers to the live call list and is used up within this
        // loop.
        const outputs::FrameRecord record{
            ++serial_, frame, SecondsOf(frame), std::move(ran),   world_, canvas_,
            scripted,  flown, recorded,         std::move(events)};
        for (outputs::FrameOutput* output : outputs_) {
            output->Consume(record);
        }
    }
    handed_ = recorded.size();
    times_.outputs = Since(start);
    return calls;
}

void FrameLoop::HandOver(std::span<const HostEvent> events) {
    const std::vector<TraceEntry>& recorded = world_.calls.Recorded();
    // The offset is capped because a subspan starting past the end is undefined, should the
    // recorded list have become shorter than the count.
    const std::span<const TraceEntry> calls =
        std::span(recorded).subspan(std::min(handed_, recorded.size()));
    handed_ = recorded.size();
    if (calls.empty() && events.empty()) {
        return;
    }
    for (outputs::FrameOutput* output : outputs_) {
        output->Between({calls, events});
    }
}

void FrameLoop::HandOver() {
    HandOver({});
}

void FrameLoop::Announce(HostEvent event) {
    const std::size_t recorded = world_.calls.Recorded().size();
    // The position counts from the first call not yet handed over: with 12 recorded and 9 handed,
    // it is 3, right after the three calls that go out with the event.
    event.at = recorded - std::min(handed_, recorded);
    HandOver(std::span(&event, 1));
}

void FrameLoop::Finish() {
    for (outputs::FrameOutput* output : outputs_) {
        output->Finish();
    }
}

Timeline::Timeline(const std::vector<PlayedRun>& runs, bool outputs, std::int64_t limit)
    : runs_(runs), limit_(limit) {
    inputs_.outputs = outputs;
    for (const PlayedRun& run : runs_) {
        length_ += run.count;
    }
    length_ = std::min(length_, limit_);
}

bool Timeline::Next() {
    if (played_ >= limit_ || run_ >= runs_.size()) {
        return false;
    }
    ++index_;
    // A loop rather than a single step, so that runs with a count of zero are skipped. The index
    // starts at -1, so the first call lands on 0.
    while (index_ >= runs_[run_].count) {
        if (++run_ == runs_.size()) {
            return false;
        }
        index_ = 0;
    }
    ++played_;
    const PlayedRun& run = runs_[run_];
    // A run starting at frame 100 with a step of 2 shows frame 106 at index 3.
    frame_ = run.frame + index_ * run.step;
    inputs_.scriptFrom = script_.Take(frame_);
    // A run's inputs go with its first frame only, while its camera stays set for every frame
    // until the next run replaces or clears it.
    if (index_ == 0) {
        inputs_.inputs = run.inputs;
        if (run.camera) {
            // Points into the caller's runs rather than at a copy, so the pose must stay in place
            // while the steering function is in use.
            const CameraPose* camera = &*run.camera;
            inputs_.steer = [camera](World& world) -> std::optional<CameraPose> {
                if (world.camera) {
                    world.camera->location = camera->location;
                    world.camera->rotation = camera->rotation;
                    world.camera->fov = camera->fov;
                }
                return *camera;
            };
        } else {
            inputs_.steer = nullptr;
        }
    } else {
        inputs_.inputs.clear();
    }
    return true;
}

void PlayTimeline(FrameLoop& loop, const std::vector<PlayedRun>& runs, bool outputs,
                  std::int64_t limit, const TimelineHooks& hooks) {
    Timeline timeline(runs, outputs, limit);
    while (timeline.Next()) {
        const std::int64_t frame = timeline.Frame();
        if (hooks.before) {
            hooks.before(frame);
        }
        // The inputs are the timeline's own and change with the next move, so they serve this one
        // call. If it throws, the after hook is not run and the timeline stops here.
        const std::uint64_t calls = loop.Play(frame, &timeline.Inputs());
        if (hooks.after) {
            hooks.after(frame, calls);
        }
    }
}

} // namespace host::frame
