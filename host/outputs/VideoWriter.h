#pragma once

// A video of frames, encoded with FFmpeg's libraries in the format its file's extension names
// (VideoFormat.h), at the replay's frame rate:
// - .mp4: H.264 (libx264 where the library has it, else the library's own MPEG-4 encoder) and
// - .webm: VP9 (libvpx-vp9), both in the YUV 4:2:0 form common players take; frames of an odd
//   size lose their last column or row, which that form cannot hold;
// - .gif: one palette made for the whole clip (libavfilter's palettegen over every frame shown,
//   then paletteuse). The frames wait for the palette in a temporary file, compressed, so that a
//   long clip takes disk, not memory; the file is gone however the program ends. Time is in
//   hundredths of a second and no frame shows for less than two (players read one as ten):
//   above 50 frames a second a frame is left out when it would start under two hundredths
//   after the one before, and the delays add up to the clip's length.
// The encoders' threads start with the stop signals blocked, as every helper thread of the host.

#include "FrameOutput.h"
#include "PictureQueue.h"
#include "Pictures.h"
#include "VideoFormat.h"
#include "host/render/Image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct AVFrame;

namespace host::outputs {

// The largest frames a video is made of. H.264's largest level (6.2) holds 139 264 macroblocks
// of 16 x 16 pixels (8192 x 4352, an 8K frame fits) and libx264 takes no side above 16 384
// pixels. The encoder's memory grows with the frame: about 1 GB at the largest.
inline constexpr std::int64_t kMaxVideoPixels = std::int64_t{139264} * 256;
inline constexpr std::int32_t kMaxVideoSide = 16384;

// Why frames of this size cannot make a video (a side under 2 pixels, above kMaxVideoSide, or
// more than kMaxVideoPixels), or empty when they can.
std::string VideoSizeFault(std::int32_t width, std::int32_t height);

class VideoWriter {
public:
    // Writes to `file`; `name` is the name the video will have, used in messages. Throws
    // RenderError naming it when the file cannot be made or no encoder is there.
    VideoWriter(const std::filesystem::path& file, const std::filesystem::path& name,
                std::int32_t width, std::int32_t height, double fps,
                const VideoSettings& settings = {});
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Adds a frame; a frame of another size is scaled to the video's.
    void Add(const render::Image& frame);
    // Writes what the encoder still holds and the file's index. Throws when anything failed.
    void Close();

    std::int64_t Frames() const { return frames_; }
    // The encoder in use, e.g. "libx264".
    std::string Encoder() const;

private:
    void Encode(AVFrame* frame);
    void AddToPalette(const render::Image& image);
    void WriteGif();
    std::int64_t GifStart(std::int64_t index) const;
    std::int64_t GifNextShown(std::int64_t index) const;
    AVFrame* GifFrame();

    struct State;
    std::unique_ptr<State> state_;
    std::filesystem::path name_;
    std::int64_t frames_ = 0;
    bool closed_ = false;
};

// Every frame from the loop, in the order played: converted and handed to the encoder on a
// thread of its own (PictureQueue) while the loop paints the next frames.
class VideoOutput : public FrameOutput {
public:
    VideoOutput(Pictures& pictures, const std::filesystem::path& file, StageFile stage,
                Vector2 size, double fps, const VideoSettings& settings)
        : pictures_(pictures), writer_(stage(file), file, size.X, size.Y, fps, settings),
          queue_([this](const render::Image& frame, PictureQueue::Tag) { writer_.Add(frame); }) {}
    void Consume(const FrameRecord& frame) override {
        queue_.Push(pictures_.Of(frame), {0, frame.frame});
    }
    void Finish() override {
        queue_.Drain();
        writer_.Close();
    }

private:
    Pictures& pictures_;
    VideoWriter writer_;
    PictureQueue queue_; // last: its thread stops before the writer goes
};

} // namespace host::outputs
