// How two traces are compared: call by call, texts exactly, numbers within a tolerance.

#include "host/outputs/TraceCompare.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Each row holds two traces as JSON Lines text and the verdict they should get. The same table
// feeds the whole-trace test and the single-line test, so a new row has to hold in both unless its
// texts make the second one skip it.
struct CompareCase {
    const char* name;
    const char* expected;
    const char* actual;
    bool match;
    // Empty where a match is expected. A value that begins with a slash is a JSON pointer, which
    // the single-line test checks too; the others are words looked for only in whole-trace
    // messages.
    const char* where; // a text the difference names
};

// At a tolerance of 1e-3, 0.25 against 0.2509 is off by 0.0009 and matches, while 0.2512 is off by
// 0.0012 and does not. For large numbers the margin grows with the value: near 5120 it is about
// 5.12, so 5122 passes and 5130 fails.
constexpr CompareCase kCases[] = {
    {"identical", R"j({"frame":0,"call":"A","args":[1.5,"x"]})j",
     R"j({"frame":0,"call":"A","args":[1.5,"x"]})j", true, ""},
    {"float within 1e-3", R"j({"args":[0.25]})j", R"j({"args":[0.2509]})j", true, ""},
    {"float beyond 1e-3", R"j({"args":[0.25]})j", R"j({"args":[0.2512]})j", false, "/args/0"},
    {"large float within its relative tolerance", R"j({"args":[5120.0]})j",
     R"j({"args":[5122.0]})j", true, ""},
    {"large float beyond it", R"j({"args":[5120.0]})j", R"j({"args":[5130.0]})j", false, "/args/0"},
    {"integers exactly", R"j({"args":[960]})j", R"j({"args":[961]})j", false, "/args/0"},
    {"integer against a float", R"j({"result":2})j", R"j({"result":2.0004})j", true, ""},
    {"texts exactly", R"j({"args":["Orbit (1)"]})j", R"j({"args":["Orbit (2)"]})j", false,
     "/args/0"},
    {"another call", R"j({"call":"CanvasWrapper::FillBox"})j",
     R"j({"call":"CanvasWrapper::DrawLine"})j", false, "/call"},
    {"fewer arguments", R"j({"args":[1,2]})j", R"j({"args":[1]})j", false, "/args"},
    {"a result missing", R"j({"call":"A","result":true})j", R"j({"call":"A"})j", false, "line 1"},
    {"null against false", R"j({"result":null})j", R"j({"result":false})j", false, "/result"},
    {"the actual trace is shorter", "{}\n{}", "{}", false, "the actual trace ends"},
    {"the actual trace is longer", "{}", "{}\n{}", false, "the expected trace ends"},
    {"not JSON", "{}", "{", false, "not JSON"},
    {"both empty", "", "", true, ""},
};

TEST(TraceCompare, MatchesCallByCall) {
    for (const CompareCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::istringstream expected(c.expected);
        std::istringstream actual(c.actual);
        const auto difference = trace::FirstDifference(expected, actual, 1e-3);
        EXPECT_EQ(!difference.has_value(), c.match) << difference.value_or("");
        // On a row that should match, the place is empty and is found in any text, so only the
        // check above reports the failure.
        if (difference) {
            EXPECT_NE(difference->find(c.where), std::string::npos) << *difference;
        }
    }
}

// One call against one call, as tactora-host --compare asks: the same answers, the place as a
// JSON pointer.
TEST(TraceCompare, MatchesOneLineAgainstAnother) {
    for (const CompareCase& c : kCases) {
        const std::string expected = c.expected, actual = c.actual;
        // Drops the rows about trace length and the one whose texts are both empty.
        if (expected.empty() || expected.find('\n') != std::string::npos ||
            actual.find('\n') != std::string::npos) {
            continue; // whole traces only
        }
        SCOPED_TRACE(c.name);
        const auto difference = trace::LineDifference(expected, actual, 1e-3);
        EXPECT_EQ(!difference.has_value(), c.match) << difference.value_or("");
        if (difference && c.where[0] == '/') {
            // Searching back from position 0 can match only at the start, so the pointer has to
            // open the text.
            EXPECT_EQ(difference->rfind(c.where, 0), 0u) << *difference;
        }
    }
}

TEST(TraceCompare, NamesTheLineOfTheFirstDifference) {
    std::istringstream expected("{\"args\":[1]}\n{\"args\":[2]}\n{\"args\":[3]}\n");
    std::istringstream actual("{\"args\":[1]}\n{\"args\":[2]}\n{\"args\":[4]}\n");
    const auto difference = trace::FirstDifference(expected, actual, 1e-3);
    ASSERT_TRUE(difference.has_value());
    // Lines count from 1, and the equal pairs before the third are passed over.
    EXPECT_EQ(difference->rfind("line 3 differs at /args/0", 0), 0u) << *difference;
}

} // namespace
