// The recording canvas's fixed text metrics: 8 pixels per code point times the x scale, 16
// times the y scale, whatever the bytes; a byte that starts no valid UTF-8 sequence counts as
// one code point.

#include "host/canvas/Canvas.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace {

struct CodePointRow {
    const char* name;
    std::string_view text;
    std::size_t codePoints;
};

using namespace std::string_view_literals;

constexpr CodePointRow kCodePoints[] = {
    {"empty", ""sv, 0},
    {"ASCII", "Boost (B)"sv, 9},
    {"two-byte", "\xc3\xa9t\xc3\xa9"sv, 3},          // été
    {"three-byte", "\xe2\x82\xac"sv, 1},             // €
    {"four-byte", "\xf0\x9f\x9a\x97"sv, 1},          // a car emoji
    {"highest code point", "\xf4\x8f\xbf\xbf"sv, 1}, // U+10FFFF
    {"an embedded NUL", "a\0b"sv, 3},
    {"a byte that starts nothing",
     "a\xff"
     "b"sv,
     3},
    {"a stray continuation byte", "\x80"sv, 1},
    {"a cut sequence, each byte alone", "\xe2\x82"sv, 2},
    {"a cut sequence at the end after text", "ab\xf0\x9f"sv, 4},
    {"overlong", "\xc0\xaf"sv, 2},
    {"overlong three-byte", "\xe0\x80\xaf"sv, 3},
    {"a surrogate", "\xed\xa0\x80"sv, 3},
    {"past U+10FFFF", "\xf4\x90\x80\x80"sv, 4},
    {"valid after invalid", "\xff\xc3\xa9"sv, 2},
};

TEST(CanvasTextMetrics, CountCodePointsWithEachInvalidByteAsOne) {
    for (const CodePointRow& row : kCodePoints) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(host::CountCodePoints(row.text), row.codePoints);
    }
}

TEST(CanvasTextMetrics, FixedMetricsScaleEightByCodePointAndSixteenHigh) {
    for (const CodePointRow& row : kCodePoints) {
        SCOPED_TRACE(row.name);
        const Vector2F size = host::FixedTextMetrics(row.text, 1.5f, 2.0f);
        EXPECT_EQ(size.X, 12.0f * static_cast<float>(row.codePoints));
        EXPECT_EQ(size.Y, 32.0f);
    }
}

} // namespace
