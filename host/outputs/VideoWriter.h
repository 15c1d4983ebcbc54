#pragma once

// A video of frames, encoded with FFmpeg's libraries: H.264 (libx264 where the library has it,
// else the library's own MPEG-4 encoder) in an MP4 file, at the replay's frame rate, in the
// YUV 4:2:0 form common players take. Frames of an odd size lose their last column or row,
// which that form cannot hold.

#include "FrameOutput.h"
#include "Pictures.h"
#include "host/render/Image.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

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
                std::int32_t width, std::int32_t height, double fps);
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
    struct State;
    std::unique_ptr<State> state_;
    std::filesystem::path name_;
    std::int64_t frames_ = 0;
    bool closed_ = false;
};

// Every frame from the loop, in the order played.
class VideoOutput : public FrameOutput {
public:
    VideoOutput(Pictures& pictures, const std::filesystem::path& file, StageFile stage,
                Vector2 size, double fps)
        : pictures_(pictures), writer_(stage(file), file, size.X, size.Y, fps) {}
    void Consume(const FrameRecord& frame) override { writer_.Add(pictures_.Of(frame)); }
    void Finish() override { writer_.Close(); }

private:
    Pictures& pictures_;
    VideoWriter writer_;
};

} // namespace host::outputs
