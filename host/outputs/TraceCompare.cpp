/*
 * Compares traces as parsed JSON, so spacing and field order do not count and numbers may differ
 * within a tolerance. FirstDifference reads one line from each stream at a time and stops at the
 * first pair that parts; LineDifference compares two given lines. Both rely on Difference, which
 * walks two values together and returns the path to the first mismatch.
 */
#include "TraceCompare.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace trace {

using nlohmann::json;

// The scale never falls below 1, so small numbers get the plain tolerance. With 0.001, 0 matches
// 0.0005, and 2000 matches 2001.5, where up to 2.0015 is allowed.
bool NumbersMatch(double expected, double actual, double tolerance) {
    const double scale = std::max({1.0, std::fabs(expected), std::fabs(actual)});
    return std::fabs(expected - actual) <= tolerance * scale;
}

namespace {

// Where two values part, as a JSON pointer, or nothing.
std::optional<std::string> Difference(const json& expected, const json& actual, double tolerance,
                                      const std::string& where) {
    // Numbers come before the type test because the parser gives 1 and 1.0 different types. Two
    // integers must be equal: 1000 and 1001 differ at any tolerance.
    if (expected.is_number() && actual.is_number()) {
        const bool integers = expected.is_number_integer() && actual.is_number_integer();
        const bool same =
            integers ? expected == actual
                     : NumbersMatch(expected.get<double>(), actual.get<double>(), tolerance);
        return same ? std::nullopt : std::optional<std::string>(where);
    }
    if (expected.type() != actual.type()) {
        return where;
    }
    if (expected.is_array()) {
        if (expected.size() != actual.size()) {
            return where;
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (auto found = Difference(expected[i], actual[i], tolerance,
                                        where + "/" + std::to_string(i))) {
                return found;
            }
        }
        return std::nullopt;
    }
    if (expected.is_object()) {
        if (expected.size() != actual.size()) {
            return where;
        }
        // The sizes are equal, so finding each expected key in actual proves the key sets the
        // same. Keys come in sorted order: if both args and result differ, args is reported.
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key)) {
                return where + "/" + key;
            }
            if (auto found = Difference(value, actual[key], tolerance, where + "/" + key)) {
                return found;
            }
        }
        return std::nullopt;
    }
    return expected == actual ? std::nullopt : std::optional<std::string>(where);
}

// No value means the end of the stream. A line that does not parse, an empty one included, sets
// error and returns a JSON null, so the caller must test error before using the value.
std::optional<json> ReadLine(std::istream& in, std::size_t number, const char* side,
                             std::string& error) {
    std::string text;
    if (!std::getline(in, text)) {
        return std::nullopt;
    }
    try {
        return json::parse(text);
    } catch (const json::parse_error& parse) {
        error =
            std::string(side) + " line " + std::to_string(number) + " is not JSON: " + parse.what();
        return json();
    }
}

} // namespace

std::optional<std::string> LineDifference(std::string_view expected, std::string_view actual,
                                          double tolerance) {
    // Equal texts match without being parsed, even when they are not JSON.
    if (expected == actual) {
        return std::nullopt;
    }
    json want, got;
    try {
        want = json::parse(expected);
        got = json::parse(actual);
    } catch (const json::parse_error& parse) {
        return std::string("not JSON: ") + parse.what();
    }
    if (auto where = Difference(want, got, tolerance, "")) {
        return where->empty() ? "/" : *where;
    }
    return std::nullopt;
}

std::optional<std::string> FirstDifference(std::istream& expected, std::istream& actual,
                                           double tolerance) {
    for (std::size_t number = 1;; ++number) {
        std::string error;
        const std::optional<json> want = ReadLine(expected, number, "expected", error);
        const std::optional<json> got = ReadLine(actual, number, "actual", error);
        if (!error.empty()) {
            return error;
        }
        if (!want && !got) {
            return std::nullopt;
        }
        if (!want || !got) {
            return "line " + std::to_string(number) + ": " +
                   (want ? "the actual trace ends; expected " + want->dump()
                         : "the expected trace ends; got " + got->dump());
        }
        if (auto where = Difference(*want, *got, tolerance, "")) {
            return "line " + std::to_string(number) + " differs at " +
                   (where->empty() ? "/" : *where) + ":\n  expected " + want->dump() +
                   "\n  actual   " + got->dump();
        }
    }
}

} // namespace trace
