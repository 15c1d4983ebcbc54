#pragma once

// Where the window is in the replay: the frame shown, pause, steps, speed. The replay loops; the
// plugin's own state is never rewound. The replay's scripted inputs run once, the first time
// playback passes their frame, however fast it plays.

#include "host/frame/FrameLoop.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace host::live {

inline constexpr std::array<double, 5> kSpeeds{0.25, 0.5, 1.0, 2.0, 4.0};

class Transport {
public:
    Transport(std::int64_t frames, double fps) : frames_(frames), fps_(fps) {}

    void TogglePause() { paused_ = !paused_; }
    // Steps or jumps by a number of frames, wrapping around the replay; stepping pauses.
    void Step(double frames) {
        paused_ = true;
        Move(frames);
    }
    void Jump(double frames) { Move(frames); }
    void Faster() {
        if (speedIndex_ + 1 < kSpeeds.size()) {
            ++speedIndex_;
        }
    }
    void Slower() { speedIndex_ = speedIndex_ == 0 ? 0 : speedIndex_ - 1; }
    // The replay's new length, after its scenario was reloaded: the position stays within it.
    void SetFrames(std::int64_t frames) {
        frames_ = frames;
        Move(0.0);
    }

    // Once a frame, before it is played: moves on at the speed unless paused (not before the
    // first frame).
    void Advance() {
        if (started_ && !paused_) {
            Move(kSpeeds[speedIndex_]);
        }
        started_ = true;
    }
    // The frame to play now.
    std::int64_t Frame() const;
    // The first frame whose scripted inputs are still to run with the frame played now, or none
    // when they have run; takes them as run.
    std::optional<std::int64_t> TakeScript(std::int64_t frame) { return script_.Take(frame); }
    // The script's inputs up to `frame` count as run.
    void ScriptRunTo(std::int64_t frame) { script_.RunTo(frame); }

    bool Paused() const { return paused_; }
    double Speed() const { return kSpeeds[speedIndex_]; }
    std::int64_t Frames() const { return frames_; }
    double Fps() const { return fps_; }

private:
    void Move(double frames);

    std::int64_t frames_;
    double fps_;
    double position_ = 0.0;
    std::size_t speedIndex_ = 2;
    bool paused_ = false;
    bool started_ = false;
    frame::ScriptCursor script_;
};

} // namespace host::live
