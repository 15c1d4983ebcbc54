#pragma once

// Suggestions for a misspelt name: a key name, a console command, an option, an SDK call.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// How many single-letter edits (insert, delete, replace, swap two neighbours) turn one word
// into the other, ignoring case.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The name closest to `word` if it is close enough to be what was meant: the same but for
// case, or one edit away for a short word, two for a longer one. Ties go to the first name.
std::optional<std::string> ClosestName(std::string_view word,
                                       const std::vector<std::string>& names);

// " (did you mean \"NAME\"?)" for the closest name, or nothing.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& names);

} // namespace host
