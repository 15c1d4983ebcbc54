// tactora-host --video: an MP4 that FFmpeg's own tools read back with the replay's size, frame
// count and duration, whose frames are the PNG writer's pictures; and --captions on both.

#if defined(TACTORA_VIDEO)

#include "host/app/HostApp.h"
#include "host/outputs/Pictures.h"
#include "host/render/Image.h"

#include "Subprocess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 45 frames at 30 fps: the camera turns while a play line is traced, the crosshair is on,
// and the canvas has an odd height, which the video cannot hold.
constexpr const char* kScenario = R"({
  "canvas": [480, 271], "frames": 45, "fps": 30,
  "teams": [{"fontColor": [0, 0, 1, 1]}, {"fontColor": [1, 0.5, 0, 1]}],
  "players": [
    {"name": "Bee", "team": 0, "id": "b1", "car": [{"frame": 0, "location": [0, -1000, 17]}]},
    {"name": "Al", "team": 1, "id": "a1", "car": [{"frame": 0, "location": [0, 1000, 17]}]}],
  "ball": [{"frame": 0, "location": [0, 0, 93]}],
  "camera": [{"frame": 0, "location": [0, -5000, 900], "rotation": [-1500, 14000, 0]},
             {"frame": 44, "location": [0, -5000, 900], "rotation": [-1500, 19000, 0]}],
  "inputs": [{"frame": 0, "key": "X"}, {"frame": 2, "key": "V"}, {"frame": 20, "key": "B"}],
  "snapshots": [10, 30]
})";

class VideoRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("ffprobe -version >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "ffprobe is not installed (Debian package ffmpeg; scripts/deps.sh)";
        }
        dir = fs::temp_directory_path() /
              ("tactora-video-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
        std::ofstream(dir / "s.json") << kScenario;
    }
    void TearDown() override { fs::remove_all(dir); }

    int run(std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"tactora-host", (dir / "s.json").string(), "--plugin", TACTORA_PLUGIN_PATH});
        out.str("");
        err.str("");
        return host::app::RunHost(args, {out, err, false});
    }

    // One decoded frame of the video as a PNG.
    host::render::Image decoded(const fs::path& video, int frame) {
        const fs::path png = dir / ("decoded-" + std::to_string(frame) + ".png");
        const std::string command = "ffmpeg -v error -y -i '" + video.string() +
                                    "' -vf 'select=eq(n\\," + std::to_string(frame) +
                                    ")' -frames:v 1 '" + png.string() + "' 2>&1";
        EXPECT_EQ(CaptureOutput(command), "");
        return host::render::Image::ReadPng(png);
    }

    fs::path dir;
    std::ostringstream out, err;
};

// How far apart two pictures are: the mean difference per channel, and the share of pixels
// with a channel more than `tolerance` off.
struct Difference {
    double mean = 0.0;
    double offShare = 0.0;
};

Difference Compare(const host::render::Image& a, const host::render::Image& b, int tolerance) {
    double sum = 0.0;
    std::size_t off = 0, pixels = 0;
    for (int y = 0; y < std::min(a.Height(), b.Height()); ++y) {
        for (int x = 0; x < std::min(a.Width(), b.Width()); ++x) {
            const auto p = a.Pixel(x, y), q = b.Pixel(x, y);
            int worst = 0;
            for (int i = 0; i < 3; ++i) {
                const int d =
                    std::abs(p[static_cast<std::size_t>(i)] - q[static_cast<std::size_t>(i)]);
                sum += d;
                worst = std::max(worst, d);
            }
            off += worst > tolerance ? 1 : 0;
            ++pixels;
        }
    }
    return {sum / (3.0 * static_cast<double>(pixels)),
            static_cast<double>(off) / static_cast<double>(pixels)};
}

TEST_F(VideoRun, FFprobeReadsTheReplaysSizeFrameCountAndDuration) {
    const fs::path video = dir / "replay.mp4";
    ASSERT_EQ(run({"--video", video.string()}), 0) << err.str();
    EXPECT_NE(out.str().find("Video: 45 frames in " + video.string()), std::string::npos)
        << out.str();
    const json probe = json::parse(CaptureOutput(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames,avg_frame_rate,pix_fmt:format=duration "
        "-of json '" +
        video.string() + "'"));
    const json& stream = probe["streams"][0];
    EXPECT_EQ(stream["codec_name"], "h264");
    EXPECT_EQ(stream["pix_fmt"], "yuv420p");
    EXPECT_EQ(stream["width"], 480);
    EXPECT_EQ(stream["height"], 270) << "an odd row cannot be held";
    EXPECT_EQ(stream["nb_read_frames"], "45");
    EXPECT_EQ(stream["avg_frame_rate"], "30/1");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 1.5, 0.001);
    EXPECT_FALSE(fs::exists(video.string() + ".partial"));
}

TEST_F(VideoRun, ADecodedFrameIsThePngOfThatFrameCaptionsIncluded) {
    const fs::path video = dir / "replay.mp4";
    const fs::path pictures = dir / "png";
    ASSERT_EQ(run({"--video", video.string(), "--png", "--out", pictures.string(), "--captions"}),
              0)
        << err.str();
    for (const int frame : {10, 30}) {
        SCOPED_TRACE(frame);
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", frame);
        const auto png = host::render::Image::ReadPng(pictures / name);
        const auto fromVideo = decoded(video, frame);
        // H.264 at this quality and 4:2:0 colour blur edges a little; a wrong frame, a shifted
        // picture or swapped colours are far beyond these bounds.
        const Difference d = Compare(png, fromVideo, 48);
        EXPECT_LT(d.mean, 2.5);
        EXPECT_LT(d.offShare, 0.01);
        // The neighbouring frame differs, so the comparison can tell frames apart.
        const Difference neighbour = Compare(png, decoded(video, frame + 3), 48);
        EXPECT_GT(neighbour.mean, d.mean);
    }

    // The caption: a dark band in the bottom-left corner with white text in it, in the PNG;
    // the video's frames matched the PNGs above.
    const auto png = host::render::Image::ReadPng(pictures / "frame-00030.png");
    bool white = false;
    for (int y = png.Height() - 50; y < png.Height() - 10; ++y) {
        for (int x = 14; x < 90; ++x) {
            const auto p = png.Pixel(x, y);
            white = white || (p[0] > 220 && p[1] > 220 && p[2] > 220);
        }
    }
    EXPECT_TRUE(white) << "caption text";
    const auto band = png.Pixel(10, png.Height() - 12);
    EXPECT_LT(band[0] + band[1] + band[2], 3 * 60) << "the caption's dark band";
}

TEST_F(VideoRun, CaptionsNameTheFrameTheTimeAndTheInputThatRan) {
    const fs::path pictures = dir / "png";
    ASSERT_EQ(run({"--png", "--out", pictures.string(), "--captions"}), 0) << err.str();
    ASSERT_EQ(run({"--png", "--out", (dir / "plain").string()}), 0) << err.str();
    const auto with = host::render::Image::ReadPng(pictures / "frame-00010.png");
    const auto without = host::render::Image::ReadPng(dir / "plain" / "frame-00010.png");
    // Only the corner differs.
    int differing = 0, outside = 0;
    for (int y = 0; y < with.Height(); ++y) {
        for (int x = 0; x < with.Width(); ++x) {
            if (with.Pixel(x, y) != without.Pixel(x, y)) {
                ++differing;
                outside += (x > with.Width() / 2 || y < with.Height() / 2) ? 1 : 0;
            }
        }
    }
    EXPECT_GT(differing, 200);
    EXPECT_EQ(outside, 0);
}

TEST(CaptionLines, SayTheFrameTheTimeAndEachInput) {
    const host::World world;
    const host::Canvas canvas;
    const host::outputs::FrameRecord record{
        7,
        12,
        0.4,
        {{12, host::InputKind::Key, "V", 0, ""},
         {12, host::InputKind::Command, "set_camera_side orange", 0, ""},
         {12, host::InputKind::GameKey, "One", 1, ""}},
        world,
        canvas};
    EXPECT_EQ(host::outputs::CaptionLines(record),
              (std::vector<std::string>{"frame 12   0.40 s", "key V",
                                        "command set_camera_side orange", "game key One, type 1"}));
}

} // namespace

#endif
