#pragma once

// The comparison of two traces of SDK calls (JSON Lines, one call a line, as tactora-host
// --trace writes them) made by different builds of the same plugin.

#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace trace {

// What trace-compare allows unless told otherwise.
inline constexpr double kDefaultTolerance = 1e-3;

// Two numbers match when both are integers and equal, or otherwise when they differ by at most
// `tolerance`, or by `tolerance` times the larger magnitude once that exceeds 1: the builds'
// maths libraries round differently in the last places.
bool NumbersMatch(double expected, double actual, double tolerance);

// Where two calls, each one line of a trace, part: a JSON pointer such as "/args/0" ("/" for
// the whole line), or "not JSON" with the parser's words; nothing when they match.
std::optional<std::string> LineDifference(std::string_view expected, std::string_view actual,
                                          double tolerance);

// The first place where `actual` departs from `expected`, call by call, said for a person; or
// nothing when they match. Texts, names and the order of calls must match exactly.
std::optional<std::string> FirstDifference(std::istream& expected, std::istream& actual,
                                           double tolerance);

} // namespace trace
