/*
 * Compares two runs frame by frame and keeps both a record per frame and running totals. AddFrame
 * opens a record from the two call lists, then AddPixels may complete that same record with the
 * pixel result, so the calls of a frame have to come first. Both update the shared summary as they
 * go, and WriteSummary turns it into text without looking at the records again.
 */
#include "Comparison.h"

#if defined(TACTORA_PNG)
#include "PixelCompare.h"
#endif

#include <algorithm>
#include <stdexcept>

namespace host::outputs {

// The returned reference points into frames_, so the next AddFrame may invalidate it when the
// vector grows.
const ComparedFrame& Comparison::AddFrame(std::int64_t frame, std::span<const std::string> baseline,
                                          std::span<const std::string> candidate,
                                          std::optional<std::int64_t> played) {
    ComparedFrame& compared = frames_.emplace_back();
    compared.frame = frame;
    compared.played = played;
    // Taken after the record is appended, hence the minus one: the first frame gets index 0.
    compared.index = frames_.size() - 1;
    compared.baselineCalls = baseline.size();
    compared.candidateCalls = candidate.size();
    compared.calls = FirstCallDifference(baseline, candidate, tolerance_);
    ++summary_.framesCompared;
    if (compared.calls) {
        ++summary_.framesDiffering;
        ++summary_.framesWithOtherCalls;
        // Only the earliest difference is kept. Its lines are copied, as the spans belong to the
        // caller; an index past the end of one side leaves that side empty, which WriteSummary
        // prints as "(no call)".
        if (!summary_.firstCall) {
            const std::size_t index = compared.calls->index;
            summary_.firstCall = FirstCall{frame, played, *compared.calls,
                                           index < baseline.size() ? baseline[index] : "",
                                           index < candidate.size() ? candidate[index] : ""};
        }
    }
    return compared;
}

// Works on the last record, so it is meant to be called once per frame, straight after AddFrame; a
// second call would count the same frame's pixels again.
const ComparedFrame& Comparison::AddPixels([[maybe_unused]] const render::Image& baseline,
                                           [[maybe_unused]] const render::Image& candidate) {
    if (frames_.empty()) {
        throw std::logic_error("pixels compared before their frame's calls");
    }
#if defined(TACTORA_PNG)
    ComparedFrame& compared = frames_.back();
    compared.pictured = true;
    summary_.pictured = true;
    compared.pixels = ComparePixels(baseline, candidate);
    if (compared.pixels.pixels > 0) {
        // AddFrame has already counted a frame whose calls differ. With 3 frames differing in
        // calls, 2 in pixels and 1 of them in both, framesDiffering ends at 4.
        if (!compared.calls) {
            ++summary_.framesDiffering;
        }
        ++summary_.framesWithOtherPixels;
        summary_.largestPixelDifference =
            std::max(summary_.largestPixelDifference, compared.pixels.largest);
        if (!summary_.firstPixelFrame) {
            summary_.firstPixelFrame = compared.frame;
            summary_.firstPixelPlayed = compared.played;
        }
    }
    return compared;
#else
    throw std::logic_error("this build paints no pictures");
#endif
}

std::string FrameName(std::int64_t frame, std::optional<std::int64_t> played) {
    std::string name = "frame " + std::to_string(frame);
    if (played) {
        name += " (played frame " + std::to_string(*played) + ")";
    }
    return name;
}

void WriteSummary(std::ostream& out, const ComparisonSummary& summary) {
    out << "Frames compared: " << summary.framesCompared
        << "; frames that differ: " << summary.framesDiffering << " (calls in "
        << summary.framesWithOtherCalls;
    if (summary.pictured) {
        out << ", pixels in " << summary.framesWithOtherPixels;
    } else {
        out << ", pixels not compared";
    }
    out << ").\n";
    if (summary.firstCall) {
        const FirstCall& first = *summary.firstCall;
        // The index counts from 0 and is printed from 1, so index 0 reads "call 1".
        out << "First differing call: " << FrameName(first.frame, first.played) << ", call "
            << first.mismatch.index + 1 << ", " << first.mismatch.where << "\n  baseline  "
            << (first.baseline.empty() ? "(no call)" : first.baseline) << "\n  candidate "
            << (first.candidate.empty() ? "(no call)" : first.candidate) << '\n';
    } else {
        out << "First differing call: none.\n";
    }
    if (summary.firstPixelFrame) {
        out << "First differing pixels: "
            << FrameName(*summary.firstPixelFrame, summary.firstPixelPlayed)
            << "; largest difference " << summary.largestPixelDifference << " of 255.\n";
    }
}

} // namespace host::outputs
