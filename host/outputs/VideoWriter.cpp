#include "VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace host::outputs {

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

std::string VideoSizeFault(std::int32_t width, std::int32_t height) {
    // 4:2:0 drops an odd last column or row.
    const std::int64_t w = width & ~1, h = height & ~1;
    if (w < 2 || h < 2) {
        return "a video needs frames of at least 2 x 2 pixels";
    }
    if (w > kMaxVideoSide || h > kMaxVideoSide || w * h > kMaxVideoPixels) {
        return "the encoder takes frames of up to " + std::to_string(kMaxVideoSide) +
               " pixels a side and " + std::to_string(kMaxVideoPixels) +
               " pixels in all (8192 x 4352)";
    }
    return "";
}

struct VideoWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;
    std::int32_t sourceWidth = 0, sourceHeight = 0;
    bool fileOpen = false;

    ~State() {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            if (fileOpen) {
                avio_closep(&format->pb);
            }
            avformat_free_context(format);
        }
    }
};

VideoWriter::VideoWriter(const std::filesystem::path& file, const std::filesystem::path& name,
                         std::int32_t width, std::int32_t height, double fps)
    : state_(std::make_unique<State>()), name_(name) {
    auto fail = [this](const std::string& what, int code = 0) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + what +
                                  (code != 0 ? ": " + AvError(code) : std::string()));
    };
    const std::int32_t videoWidth = width & ~1, videoHeight = height & ~1;
    if (const std::string fault = VideoSizeFault(width, height); !fault.empty()) {
        fail(fault);
    }
    if (!(fps > 0.0) || !std::isfinite(fps)) {
        fail("a video needs a positive frame rate");
    }
    av_log_set_level(AV_LOG_ERROR); // the encoder's statistics are no news to a user
    State& s = *state_;
    int code = avformat_alloc_output_context2(&s.format, nullptr, "mp4", file.string().c_str());
    if (code < 0 || s.format == nullptr) {
        fail("no MP4 writer", code);
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr) {
        encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    }
    if (encoder == nullptr) {
        encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    }
    if (encoder == nullptr) {
        fail("no H.264 or MPEG-4 encoder in this FFmpeg");
    }
    s.stream = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(encoder);
    if (s.stream == nullptr || s.codec == nullptr) {
        fail("out of memory");
    }
    const AVRational rate = av_d2q(fps, 100000);
    s.codec->width = videoWidth;
    s.codec->height = videoHeight;
    s.codec->framerate = rate;
    s.codec->time_base = av_inv_q(rate);
    s.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    s.codec->gop_size = static_cast<int>(std::lround(std::min(fps, 600.0))) * 2;
    s.codec->color_range = AVCOL_RANGE_MPEG;
    s.codec->colorspace = AVCOL_SPC_SMPTE170M;
    s.codec->color_primaries = AVCOL_PRI_SMPTE170M;
    s.codec->color_trc = AVCOL_TRC_SMPTE170M;
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (std::string(encoder->name) == "libx264") {
        // Fast to encode, and fine enough that overlay text stays sharp.
        av_opt_set(s.codec->priv_data, "preset", "veryfast", 0);
        av_opt_set(s.codec->priv_data, "crf", "16", 0);
    } else {
        s.codec->bit_rate = static_cast<std::int64_t>(videoWidth) * videoHeight * 8;
    }
    if ((code = avcodec_open2(s.codec, encoder, nullptr)) < 0) {
        fail(std::string("cannot start the ") + encoder->name + " encoder", code);
    }
    if ((code = avcodec_parameters_from_context(s.stream->codecpar, s.codec)) < 0) {
        fail("cannot describe the stream", code);
    }
    s.stream->time_base = s.codec->time_base;
    s.stream->avg_frame_rate = rate;
    if ((code = avio_open(&s.format->pb, file.string().c_str(), AVIO_FLAG_WRITE)) < 0) {
        fail("cannot make the file", code);
    }
    s.fileOpen = true;
    // Each frame goes to the file as it is written, so that a full disk is seen at the frame
    // that fills it, not at the end.
    s.format->flush_packets = 1;
    if ((code = avformat_write_header(s.format, nullptr)) < 0) {
        fail("cannot write the header", code);
    }
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.frame == nullptr || s.packet == nullptr) {
        fail("out of memory");
    }
    s.frame->format = AV_PIX_FMT_YUV420P;
    s.frame->width = videoWidth;
    s.frame->height = videoHeight;
    if ((code = av_frame_get_buffer(s.frame, 0)) < 0) {
        fail("out of memory", code);
    }
}

VideoWriter::~VideoWriter() = default;

std::string VideoWriter::Encoder() const {
    return state_->codec != nullptr && state_->codec->codec != nullptr ? state_->codec->codec->name
                                                                       : "";
}

void VideoWriter::Add(const render::Image& image) {
    State& s = *state_;
    int code = 0;
    // A frame one pixel too wide or high for 4:2:0 loses that column or row; a frame of
    // another size is scaled.
    const bool crop =
        (image.Width() & ~1) == s.codec->width && (image.Height() & ~1) == s.codec->height;
    const std::int32_t width = crop ? s.codec->width : image.Width();
    const std::int32_t height = crop ? s.codec->height : image.Height();
    if (s.scale == nullptr || s.sourceWidth != width || s.sourceHeight != height) {
        sws_freeContext(s.scale);
        // Cairo's RGB24 is a native-endian 0x00RRGGBB word: bytes B, G, R, X on this machine.
        s.scale = sws_getContext(width, height, AV_PIX_FMT_BGR0, s.codec->width, s.codec->height,
                                 AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                 nullptr, nullptr);
        s.sourceWidth = width;
        s.sourceHeight = height;
        if (s.scale == nullptr) {
            throw render::RenderError(name_.string() +
                                      ": cannot write the video: cannot convert the frames");
        }
    }
    if ((code = av_frame_make_writable(s.frame)) < 0) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + AvError(code));
    }
    const std::uint8_t* source[1] = {image.Data()};
    const int stride[1] = {image.Stride()};
    sws_scale(s.scale, source, stride, 0, height, s.frame->data, s.frame->linesize);
    s.frame->pts = frames_++;
    if ((code = avcodec_send_frame(s.codec, s.frame)) < 0) {
        throw render::RenderError(name_.string() + ": cannot encode frame " +
                                  std::to_string(frames_ - 1) + ": " + AvError(code));
    }
    while ((code = avcodec_receive_packet(s.codec, s.packet)) == 0) {
        av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        if ((code = av_interleaved_write_frame(s.format, s.packet)) < 0) {
            throw render::RenderError(name_.string() +
                                      ": cannot write the video: " + AvError(code));
        }
    }
    if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) {
        throw render::RenderError(name_.string() + ": cannot encode: " + AvError(code));
    }
    // A write that failed (a full disk) shows only in the file's error, not in what the writes
    // return.
    if (s.format->pb != nullptr && s.format->pb->error < 0) {
        throw render::RenderError(name_.string() +
                                  ": cannot write the video: " + AvError(s.format->pb->error));
    }
}

void VideoWriter::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    State& s = *state_;
    int code = avcodec_send_frame(s.codec, nullptr);
    while (code >= 0 && (code = avcodec_receive_packet(s.codec, s.packet)) == 0) {
        av_packet_rescale_ts(s.packet, s.codec->time_base, s.stream->time_base);
        s.packet->stream_index = s.stream->index;
        code = av_interleaved_write_frame(s.format, s.packet);
    }
    if (code < 0 && code != AVERROR_EOF) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + AvError(code));
    }
    if ((code = av_write_trailer(s.format)) < 0) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + AvError(code));
    }
    s.fileOpen = false;
    if ((code = avio_closep(&s.format->pb)) < 0) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + AvError(code));
    }
}

} // namespace host::outputs
