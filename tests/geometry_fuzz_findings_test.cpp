// Cases the geometry fuzzer found, kept so that they stay fixed.

#include "geometry/Clip.h"
#include "geometry/ViewVolume.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tactora::Segment;
using tactora::ViewVolume;

float Distance(Vector a, Vector b) {
    return std::hypot(a.X - b.X, a.Y - b.Y, a.Z - b.Z);
}

// A segment that starts a hair outside a face and runs on into the view was not drawn at all:
// the crossing beside its start was refused as off the segment's line, because the direction
// from the start to it was mostly rounding.
TEST(ClipSegmentFindings, ASegmentStartingJustOutsideAFaceIsCutAtThatFace) {
    // Above one end of the field, looking along it and down.
    const ViewVolume volume = tactora::ViewVolumeFor({0.0f, -6000.0f, 1500.0f}, {-2000, 16384, 0},
                                                     90.0f, Vector2{1920, 1080}, 50.0f, 20000.0f);
    struct Case {
        const char* name;
        Segment segment;
    };
    const Case cases[] = {
        {"from below the bottom face",
         {{-3405.71509f, 507.584351f, -4027.44702f}, {1340.79126f, -444.150879f, 1810.3811f}}},
        {"from beyond the top right",
         {{4953.09131f, 6744.97021f, 5732.62793f}, {1256.36633f, 2817.35547f, 993.822021f}}},
        {"from above the top face",
         {{-392.521606f, 650.215332f, 3708.54932f}, {-1816.94714f, 1749.18774f, 1626.93518f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(tactora::ContainsPoint(volume, c.segment.start, 0.0f));
        ASSERT_TRUE(tactora::ContainsPoint(volume, c.segment.end, 0.0f));
        const auto clipped = tactora::ClipSegment(c.segment, volume);
        ASSERT_TRUE(clipped.has_value());
        EXPECT_LT(Distance(clipped->start, c.segment.start), 1.0f);
        EXPECT_EQ(clipped->end, c.segment.end);
    }
}

// The fuzzer's own case, far out (coordinates near 2^15) with both ends outside: the near
// crossing was refused and the far one alone made nothing.
TEST(ClipSegmentFindings, ASegmentCrossingTheWholeVolumeKeepsItsNearCrossing) {
    ViewVolume volume{};
    volume.planes = {{
        {{0.873590052f, -0.0228229091f, -0.486127019f}, 23833.1387f},
        {{0.917312622f, -0.0714733303f, 0.391700238f}, -2979.17822f},
        {{0.933320463f, 0.358054519f, -0.0266426895f}, -3214.56128f},
        {{0.888309598f, -0.453970134f, -0.0694051906f}, 24426.5215f},
        {{0.997235358f, -0.0525057875f, -0.0525816381f}, 11562.1943f},
        {{-0.997235358f, 0.0525073484f, 0.0525800698f}, 8387.80664f},
    }};
    const Segment segment{{-8081.11328f, 32968.0f, 32877.9219f},
                          {25286.7949f, 18058.8555f, 32768.0f}};
    const auto clipped = tactora::ClipSegment(segment, volume);
    ASSERT_TRUE(clipped.has_value());
    EXPECT_LT(Distance(clipped->start, segment.start), 1.0f);
    EXPECT_LT(Distance(clipped->end, {11418.3f, 24255.4f, 32813.7f}), 1.0f) << "at the far face";
}

// A segment that crosses the volume and ends on a face (within rounding) was not drawn at all:
// the face meets it at a slant, which multiplied the rounding of the crossing at its end and
// put it past that end, so it was refused and the entry crossing alone made nothing.
TEST(ClipSegmentFindings, ASegmentEndingOnAFaceIsCutFromWhereItEnters) {
    struct Case {
        const char* name;
        Vector eye;
        Rotator rotation;
        float fov;
        Vector2 canvas;
        Segment segment;
    };
    const Case cases[] = {
        {"above the field's end, a long segment",
         {0.0f, -6000.0f, 1500.0f},
         {-2000, 16384, 0},
         90.0f,
         {1920, 1080},
         {{-22351.6758f, -21035.9609f, -20447.0391f}, {3100.63843f, -2595.42627f, 2630.66504f}}},
        {"above the field's end, a steeper one",
         {0.0f, -6000.0f, 1500.0f},
         {-2000, 16384, 0},
         90.0f,
         {1920, 1080},
         {{18002.2695f, -26977.6211f, 20006.3301f}, {-8771.53027f, 5107.74121f, -7934.75439f}}},
        {"the fuzzer's case, at the far face",
         {-32767.9961f, -4754.57422f, -31634.5723f},
         {28013, -2147483647 - 1, 2147483647},
         64.5097046f,
         {7229, 7229},
         {{-18119.625f, -18118.7773f, -18130.7773f}, {-50700.0977f, -3809.36792f, -22828.5352f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ViewVolume volume =
            tactora::ViewVolumeFor(c.eye, c.rotation, c.fov, c.canvas, 50.0f, 20000.0f);
        ASSERT_FALSE(tactora::ContainsPoint(volume, c.segment.start, 0.0f));
        ASSERT_FALSE(tactora::ContainsPoint(volume, c.segment.end, 0.0f));
        const auto clipped = tactora::ClipSegment(c.segment, volume);
        ASSERT_TRUE(clipped.has_value());
        EXPECT_LT(Distance(clipped->end, c.segment.end), 1.0f);
        EXPECT_TRUE(tactora::ContainsPoint(volume, clipped->start, 1.0f));
        EXPECT_GT(Distance(clipped->start, clipped->end), 1000.0f) << "the part in view";
    }
}

} // namespace
