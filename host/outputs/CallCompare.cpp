/*
 * Finds the first place where two lists of call texts part, by a pairwise walk over their common
 * length and then, if that finds nothing, a check of their sizes.
 */
#include "CallCompare.h"

#include "TraceCompare.h"

#include <algorithm>

namespace host::outputs {

double DefaultTolerance() {
    return trace::kDefaultTolerance;
}

std::optional<CallMismatch> FirstCallDifference(std::span<const std::string> baseline,
                                                std::span<const std::string> candidate,
                                                double tolerance) {
    const std::size_t common = std::min(baseline.size(), candidate.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Equal texts need no parsing: the usual case costs one string comparison.
        if (baseline[i] == candidate[i]) {
            continue;
        }
        // Differing texts may still match, as numbers within the tolerance do; the walk then goes
        // on.
        if (auto where = trace::LineDifference(baseline[i], candidate[i], tolerance)) {
            return CallMismatch{i, std::move(*where)};
        }
    }
    if (baseline.size() == candidate.size()) {
        return std::nullopt;
    }
    // With 3 baseline calls and 2 matching candidate calls, index is 2, one past the candidate's
    // last.
    return CallMismatch{common, baseline.size() > candidate.size()
                                    ? "the candidate makes fewer calls"
                                    : "the candidate makes more calls"};
}

} // namespace host::outputs
