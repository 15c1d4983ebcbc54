#pragma once

// Two plugins' calls in one frame, compared by trace-compare's rules: call by call, texts and
// names exactly, numbers within a tolerance. A call is its trace line (docs/trace.md).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::outputs {

// Where two lists of calls first part.
struct CallMismatch {
    std::size_t index = 0; // of the first call that differs, from 0 (may be one list's size)
    // A JSON pointer into the call ("/args/0", "/call", "/" for the whole), or what is missing:
    // "the candidate makes fewer calls", "the candidate makes more calls".
    std::string where;
};

// trace-compare's own tolerance, which a comparison uses unless told otherwise.
double DefaultTolerance();

std::optional<CallMismatch> FirstCallDifference(std::span<const std::string> baseline,
                                                std::span<const std::string> candidate,
                                                double tolerance);

// The calls of a frame as lines without their newlines, kept while a frame is played.
using CallLines = std::vector<std::string>;

} // namespace host::outputs
