#pragma once

// The comparison of two traces of SDK calls (JSON Lines, one call a line, as tactora-host
// --trace writes them) made by different builds of the same plugin.

#include <istream>
#include <optional>
#include <string>

namespace trace {

// Two numbers match when both are integers and equal, or otherwise when they differ by at most
// `tolerance`, or by `tolerance` times the larger magnitude once that exceeds 1: the builds'
// maths libraries round differently in the last places.
bool NumbersMatch(double expected, double actual, double tolerance);

// The first place where `actual` departs from `expected`, call by call, said for a person; or
// nothing when they match. Texts, names and the order of calls must match exactly.
std::optional<std::string> FirstDifference(std::istream& expected, std::istream& actual,
                                           double tolerance);

} // namespace trace
