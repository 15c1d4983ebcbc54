#pragma once

// The comparison of two plugins played in lock-step, frame by frame: their calls by
// trace-compare's rules and, where pictures are painted, their pixels. It keeps what each frame
// showed and sums it up for the report and the summary line.

#include "CallCompare.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace host::render {
class Image;
}

namespace host::outputs {

// How two paintings of a frame differ (PixelCompare.h compares them).
struct PixelDifference {
    std::int64_t pixels = 0; // pixels whose colours differ
    int largest = 0;         // the largest difference in one colour channel, 0 to 255
    // The smallest rectangle holding every differing pixel, right and bottom excluded; all
    // zero when no pixel differs.
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct ComparedFrame {
    std::int64_t frame = 0;             // the replay frame
    std::optional<std::int64_t> played; // a session's frames counted as played, from 1
    std::size_t index = 0;              // among the frames compared, from 0
    std::size_t baselineCalls = 0, candidateCalls = 0;
    std::optional<CallMismatch> calls; // where the calls first differ
    bool pictured = false;             // whether the pixels were compared
    PixelDifference pixels;

    bool Differs() const { return calls.has_value() || pixels.pixels > 0; }
};

// The first call that differs in the whole run, with both sides' lines (empty where that side
// made no such call).
struct FirstCall {
    std::int64_t frame = 0;
    std::optional<std::int64_t> played;
    CallMismatch mismatch;
    std::string baseline, candidate;
};

struct ComparisonSummary {
    std::int64_t framesCompared = 0;
    std::int64_t framesDiffering = 0;
    std::int64_t framesWithOtherCalls = 0;
    std::int64_t framesWithOtherPixels = 0;
    int largestPixelDifference = 0;
    std::optional<FirstCall> firstCall;
    std::optional<std::int64_t> firstPixelFrame;
    std::optional<std::int64_t> firstPixelPlayed;
    bool pictured = false; // whether pixels were compared at all

    bool Differs() const { return framesDiffering > 0; }
};

class Comparison {
public:
    explicit Comparison(double tolerance) : tolerance_(tolerance) {}

    // Compares one frame's calls; the pixels follow with AddPixels when pictures are painted.
    // `played`: where a saved session's timeline plays the frame.
    const ComparedFrame& AddFrame(std::int64_t frame, std::span<const std::string> baseline,
                                  std::span<const std::string> candidate,
                                  std::optional<std::int64_t> played = std::nullopt);
    // Needs a build with pictures (TACTORA_PNG).
    const ComparedFrame& AddPixels(const render::Image& baseline, const render::Image& candidate);

    const ComparisonSummary& Summary() const { return summary_; }
    const std::vector<ComparedFrame>& Frames() const { return frames_; }

private:
    double tolerance_;
    ComparisonSummary summary_;
    std::vector<ComparedFrame> frames_;
};

// "frame 4", or in a session "frame 4 (played frame 6)".
std::string FrameName(std::int64_t frame, std::optional<std::int64_t> played);

// The summary for a person, a few lines ending in a newline: frames compared, frames that
// differ, and the first differing call with its frame.
void WriteSummary(std::ostream& out, const ComparisonSummary& summary);

} // namespace host::outputs
