/*
 * Parses a comma-separated pattern list into one keep flag per call kind, so that a later lookup
 * is a plain array read. Patterns are matched against the names CallName gives, the same ones the
 * trace lines carry, and a match only ever switches a flag on. A blank or unmatched pattern throws
 * out of the constructor, so no half-filled filter survives.
 */
#include "TraceFilter.h"

#include "host/scenario/Spelling.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace host::app {

bool MatchesPattern(std::string_view pattern, std::string_view name) {
    // Greedy with one step back to the last star: linear for the short patterns used here.
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // Mismatch after a star: the star takes one more character and the rest is retried.
            // With a*bc and abbc the first try fails at the second b, resume goes from 1 to 2, and
            // bc then matches.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so Send* accepts Send.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

TraceFilter::TraceFilter() {
    keep_.fill(true);
}

TraceFilter::TraceFilter(std::string_view patterns) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kCallKinds; ++i) {
        names.emplace_back(CallName(static_cast<Call>(i)));
    }
    auto trim = [](std::string_view text) {
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
        while (!text.empty() && text.back() == ' ') {
            text.remove_suffix(1);
        }
        return text;
    };
    // The bound is <= so that an empty list or a trailing comma still yields an empty pattern and
    // throws: for "A," start reaches 2, equal to the size.
    for (std::size_t start = 0; start <= patterns.size();) {
        const std::size_t comma = std::min(patterns.find(',', start), patterns.size());
        const std::string_view pattern = trim(patterns.substr(start, comma - start));
        start = comma + 1;
        if (pattern.empty()) {
            throw std::invalid_argument("an empty pattern; separate the names by single commas");
        }
        bool matched = false;
        for (std::size_t i = 0; i < kCallKinds; ++i) {
            if (MatchesPattern(pattern, names[i])) {
                keep_[i] = true;
                matched = true;
            }
        }
        if (!matched) {
            // A pattern longer than any name is shown by its start, and not spelled against
            // the names.
            constexpr std::size_t kShown = 60;
            const bool longer = pattern.size() > kShown;
            throw std::invalid_argument(
                "\"" +
                (longer ? std::string(pattern.substr(0, kShown)) + "...\" (" +
                              std::to_string(pattern.size()) + " bytes)"
                        : std::string(pattern) + "\"") +
                " matches no SDK call" + (longer ? std::string() : DidYouMean(pattern, names)) +
                "; calls are named as in the trace, such as CameraWrapper::SetLocation");
        }
    }
}

bool TraceFilter::KeepsAll() const {
    return std::all_of(keep_.begin(), keep_.end(), [](bool keep) { return keep; });
}

} // namespace host::app
