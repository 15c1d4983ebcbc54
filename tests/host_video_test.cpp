// tactora-host --video: an MP4 that FFmpeg's own tools read back with the replay's size, frame
// count and duration, whose frames are the PNG writer's pictures; each format the extension
// names, read back through FFmpeg's libraries; --video-quality; and --captions.

#if defined(TACTORA_VIDEO)

#include "host/app/HostApp.h"
#include "host/outputs/Pictures.h"
#include "host/render/Image.h"

#include "RunFolder.h"
#include "Subprocess.h"

#include <sys/resource.h>
#include <sys/wait.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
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

// A video read back through libavformat and libavcodec: its codec, size, the frames it holds
// and one of them as a picture.
struct DecodedVideo {
    std::string codec;
    int width = 0, height = 0;
    int frames = 0;
    std::optional<host::render::Image> picture; // the frame asked for
};

DecodedVideo Decode(const fs::path& file, int pictureFrame) {
    DecodedVideo video;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.string().c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << file << " does not open";
        return video;
    }
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFormat(
        &format, avformat_close_input);
    EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || decoder == nullptr) {
        ADD_FAILURE() << file << " holds no video stream";
        return video;
    }
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    const std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> freeCodec(
        &codec, avcodec_free_context);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    EXPECT_EQ(avcodec_open2(codec, decoder, nullptr), 0);
    video.codec = avcodec_get_name(codec->codec_id);
    video.width = codec->width;
    video.height = codec->height;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const auto receive = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            if (video.frames++ == pictureFrame) {
                host::render::Image image(frame->width, frame->height);
                SwsContext* convert = sws_getContext(frame->width, frame->height,
                                                     static_cast<AVPixelFormat>(frame->format),
                                                     frame->width, frame->height, AV_PIX_FMT_0RGB32,
                                                     SWS_POINT, nullptr, nullptr, nullptr);
                cairo_surface_flush(image.Surface());
                std::uint8_t* data[1] = {cairo_image_surface_get_data(image.Surface())};
                const int stride[1] = {image.Stride()};
                sws_scale(convert, frame->data, frame->linesize, 0, frame->height, data, stride);
                cairo_surface_mark_dirty(image.Surface());
                sws_freeContext(convert);
                video.picture.emplace(std::move(image));
            }
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            EXPECT_EQ(avcodec_send_packet(codec, packet), 0);
            receive();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(codec, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return video;
}

// Six frames on a small canvas of odd height: the camera turns, the crosshair is on, a play
// line is traced.
constexpr const char* kClip = R"({
  "canvas": [160, 91], "frames": 6, "fps": 12,
  "teams": [{"fontColor": [0, 0, 1, 1]}, {"fontColor": [1, 0.5, 0, 1]}],
  "players": [
    {"name": "Bee", "team": 0, "id": "b1", "car": [{"frame": 0, "location": [0, -1000, 17]}]},
    {"name": "Al", "team": 1, "id": "a1", "car": [{"frame": 0, "location": [0, 1000, 17]}]}],
  "ball": [{"frame": 0, "location": [0, 0, 93]}],
  "camera": [{"frame": 0, "location": [0, -5000, 900], "rotation": [-1500, 14000, 0]},
             {"frame": 5, "location": [0, -5000, 900], "rotation": [-1500, 19000, 0]}],
  "inputs": [{"frame": 0, "key": "X"}, {"frame": 1, "key": "V"}]
})";

class VideoFormats : public RunFolder {
protected:
    // Plays the clip into `video`, with more options.
    int clip(const fs::path& video, std::vector<std::string> more = {}) {
        write("clip.json", kClip);
        std::vector<std::string> args = {(dir / "clip.json").string(), "--plugin", plugin,
                                         "--video", video.string()};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }
};

struct FormatCase {
    const char* name;
    const char* file;
    const char* codec;
    int width, height;
    // How close a decoded frame stays to its PNG: the mean difference per channel, and the
    // share of pixels with a channel more than 48 off.
    double mean, offShare;
};

TEST_F(VideoFormats, EachExtensionWritesItsFormatThatDecodesBackToThePaintedFrames) {
    const FormatCase cases[] = {
        // 4:2:0 colour blurs the small canvas's text edges (a mean near 4 measured for both).
        {"H.264", "clip.mp4", "h264", 160, 90, 5.0, 0.05},
        {"VP9, the extension in capitals", "clip.WebM", "vp9", 160, 90, 6.0, 0.06},
        // A palette of the clip's own colours, dithered: near, pixel by pixel, and the odd row
        // kept, as GIF holds any size.
        {"GIF", "clip.gif", "gif", 160, 91, 1.0, 0.005},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path video = dir / c.file;
        const fs::path pictures = dir / "png";
        ASSERT_EQ(clip(video, {"--every", "1", "--out", pictures.string(), "-q"}), 0) << err.str();
        const DecodedVideo decoded = Decode(video, 3);
        EXPECT_EQ(decoded.codec, c.codec);
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.frames, 6);
        ASSERT_TRUE(decoded.picture);
        const auto png = host::render::Image::ReadPng(pictures / "frame-00003.png");
        const Difference d = Compare(png, *decoded.picture, 48);
        EXPECT_LT(d.mean, c.mean);
        EXPECT_LT(d.offShare, c.offShare);
        // A neighbouring frame is farther off: the frames are in their order.
        const Difference neighbour = Compare(
            host::render::Image::ReadPng(pictures / "frame-00000.png"), *decoded.picture, 48);
        EXPECT_GT(neighbour.mean, d.mean);
    }
}

struct QualityCase {
    const char* file;
    const char* fine;
    const char* coarse;
};

// A finer quality gives a larger file; a GIF's quality halves its palette per step.
TEST_F(VideoFormats, AFinerQualityGivesALargerFile) {
    const QualityCase cases[] = {
        {"clip.mp4", "8", "40"}, {"clip.webm", "10", "55"}, {"clip.gif", "0", "5"}};
    for (const QualityCase& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path fine = dir / (std::string("fine-") + c.file);
        const fs::path coarse = dir / (std::string("coarse-") + c.file);
        ASSERT_EQ(clip(fine, {"--video-quality", c.fine, "-q"}), 0) << err.str();
        ASSERT_EQ(clip(coarse, {"--video-quality", c.coarse, "-q"}), 0) << err.str();
        EXPECT_GT(fs::file_size(fine), fs::file_size(coarse));
    }
    // 256 >> 5: a palette of 8 colours.
    const DecodedVideo gif = Decode(dir / "coarse-clip.gif", 3);
    ASSERT_TRUE(gif.picture);
    std::set<std::array<std::uint8_t, 3>> colours;
    for (int y = 0; y < gif.picture->Height(); ++y) {
        for (int x = 0; x < gif.picture->Width(); ++x) {
            colours.insert(gif.picture->Pixel(x, y));
        }
    }
    EXPECT_LE(colours.size(), 8u);
    EXPECT_GE(colours.size(), 4u) << "the picture still has its colours";
}

// A GIF's frames as its demuxer reads them: when each starts and how long it shows, in
// hundredths of a second, as players read them (a delay under two read as ten).
struct GifFrameTime {
    std::int64_t start = 0, delay = 0;
};

std::vector<GifFrameTime> GifTimes(const fs::path& file) {
    std::vector<GifFrameTime> times;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.string().c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << file << " does not open";
        return times;
    }
    const std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closeFormat(
        &format, avformat_close_input);
    EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        const AVRational base = format->streams[packet->stream_index]->time_base;
        times.push_back({av_rescale_q(packet->pts, base, {1, 100}),
                         av_rescale_q(packet->duration, base, {1, 100})});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return times;
}

// Three seconds of a camera that turns, on a small canvas, at `fps`.
std::string TurningClip(int fps, int frames, int width, int height) {
    const std::string last = std::to_string(frames - 1);
    return R"({"canvas": [)" + std::to_string(width) + ", " + std::to_string(height) +
           R"(], "frames": )" + std::to_string(frames) + R"(, "fps": )" + std::to_string(fps) +
           R"(,
  "players": [{"name": "Bee", "team": 0, "id": "b1",
               "car": [{"frame": 0, "location": [0, -1000, 17]},
                       {"frame": )" +
           last + R"(, "location": [3000, 4000, 17]}]}],
  "ball": [{"frame": 0, "location": [0, 0, 93]}, {"frame": )" +
           last + R"(, "location": [2000, 3000, 93]}],
  "camera": [{"frame": 0, "location": [0, -5000, 900], "rotation": [-1500, 14000, 0]},
             {"frame": )" +
           last + R"(, "location": [0, -5000, 900], "rotation": [-1500, 79000, 0]}],
  "inputs": [{"frame": 0, "key": "X"}]
})";
}

struct GifSpeedCase {
    const char* name;
    int fps;
    std::size_t shown; // the frames the GIF holds
};

// A GIF plays as long as the clip: every delay is at least two hundredths (a shorter one plays
// as a tenth), so above 50 frames a second fewer frames are shown, each the frame playing at
// its time.
TEST_F(VideoFormats, AGifPlaysForTheClipsLengthAtAnyFrameRate) {
    const GifSpeedCase cases[] = {
        {"24 fps: every frame", 24, 72},
        {"50 fps: every frame, two hundredths each", 50, 150},
        {"60 fps: two frames of three", 60, 120},
        {"144 fps: 50 a second", 144, 150},
    };
    for (const GifSpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int frames = 3 * c.fps;
        write("clip.json", TurningClip(c.fps, frames, 64, 36));
        const fs::path video = dir / "clip.gif";
        const fs::path pictures = dir / "png";
        fs::remove_all(pictures);
        ASSERT_EQ(run({(dir / "clip.json").string(), "--plugin", plugin, "--video", video.string(),
                       "--every", "1", "--out", pictures.string(), "-q"}),
                  0)
            << err.str();
        const std::vector<GifFrameTime> times = GifTimes(video);
        ASSERT_EQ(times.size(), c.shown);
        std::int64_t total = 0;
        for (const GifFrameTime& time : times) {
            EXPECT_GE(time.delay, 2) << "at " << time.start;
            EXPECT_EQ(time.start, total);
            total += time.delay;
        }
        // Three seconds, within a frame.
        EXPECT_NEAR(static_cast<double>(total), 300.0, 100.0 / c.fps);

        // A frame shown late in the clip is the frame playing at its start.
        const std::size_t k = c.shown - 3;
        const DecodedVideo decoded = Decode(video, static_cast<int>(k));
        ASSERT_TRUE(decoded.picture);
        int playing = 0; // the first frame to start at that hundredth
        while (std::llround(playing * 100.0 / c.fps) < times[k].start) {
            ++playing;
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", playing);
        const Difference d =
            Compare(host::render::Image::ReadPng(pictures / name), *decoded.picture, 48);
        EXPECT_LT(d.mean, 1.5) << name;
        EXPECT_LT(d.offShare, 0.01) << name;
    }
}

#if defined(TACTORA_HOST_PATH) && !defined(__SANITIZE_ADDRESS__)
// A long GIF's peak memory is that of a short one: the frames wait for the palette on disk and
// the mapping's frame copies do not pile up in the heap. Each run has its data segment limited
// with prlimit to twice what a short GIF takes; a heap that grew with the frames would pass
// it. The frames' size is that of a canvas the heap's growth showed at (320 x 180).
TEST_F(VideoFormats, AGifsPeakMemoryDoesNotGrowWithItsLength) {
    if (std::system("prlimit --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "prlimit is not installed (Debian package util-linux)";
    }
    struct Length {
        int frames;
        long peakKb = 0;
    };
    Length lengths[] = {{300}, {1200}};
    for (Length& length : lengths) {
        SCOPED_TRACE(length.frames);
        write("long.json", TurningClip(60, length.frames, 320, 180));
        Subprocess host({"/usr/bin/prlimit", "--data=167772160", "--", TACTORA_HOST_PATH,
                         (dir / "long.json").string(), "--plugin", plugin, "--video",
                         (dir / "long.gif").string(), "-q"},
                        dir / "out.txt", dir / "err.txt");
        ASSERT_GT(host.pid, 0);
        int status = 0;
        rusage usage{};
        ASSERT_EQ(wait4(host.pid, &status, 0, &usage), host.pid);
        host.pid = -1;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read(dir / "err.txt");
        length.peakKb = usage.ru_maxrss;
    }
    // Four times the frames: a few frames' worth more at most (one is 225 KB).
    EXPECT_LT(lengths[1].peakKb - lengths[0].peakKb, 8 * 1024)
        << lengths[0].peakKb << " KB for the short GIF, " << lengths[1].peakKb
        << " KB for the long one";
}
#endif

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
