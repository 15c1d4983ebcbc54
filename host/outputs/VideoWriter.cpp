#include "VideoWriter.h"

#include "host/render/StopSignals.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host::outputs {

namespace {

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

const char* MuxerOf(VideoFormat format) {
    switch (format) {
    case VideoFormat::Mp4:
        return "mp4";
    case VideoFormat::WebM:
        return "webm";
    case VideoFormat::Gif:
        return "gif";
    }
    return "mp4";
}

// A filter graph of FFmpeg's libavfilter, freed with its filters.
struct Graph {
    AVFilterGraph* graph = avfilter_graph_alloc();
    ~Graph() { avfilter_graph_free(&graph); }
    Graph() = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    // Adds a filter; none when it cannot be made.
    AVFilterContext* Add(const char* filter, const char* name, const std::string& args) {
        AVFilterContext* context = nullptr;
        if (graph == nullptr ||
            avfilter_graph_create_filter(&context, avfilter_get_by_name(filter), name, args.c_str(),
                                         nullptr, graph) < 0) {
            return nullptr;
        }
        return context;
    }
};

// The arguments of a buffer source of frames of this size and form.
std::string SourceArgs(std::int32_t width, std::int32_t height, AVPixelFormat format,
                       AVRational timeBase) {
    return "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
           ":pix_fmt=" + std::to_string(static_cast<int>(format)) +
           ":time_base=" + std::to_string(timeBase.num) + "/" + std::to_string(timeBase.den) +
           ":pixel_aspect=1/1";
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

    // A GIF: the frames go to palettegen and, compressed, to a temporary file until the clip's
    // palette is known.
    VideoFormat kind = VideoFormat::Mp4;
    int colours = 256;
    std::unique_ptr<Graph> palette;
    AVFilterContext* paletteIn = nullptr;
    AVFilterContext* paletteOut = nullptr;
    std::FILE* waiting = nullptr; // the frames, each its compressed size then its bytes
    std::vector<Bytef> packed;    // one frame compressed
    AVFrame* opaque = nullptr;    // a frame of the video's size, opaque RGB32

    ~State() {
        if (waiting != nullptr) {
            std::fclose(waiting);
        }
        av_frame_free(&opaque);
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
                         std::int32_t width, std::int32_t height, double fps,
                         const VideoSettings& settings)
    : state_(std::make_unique<State>()), name_(name) {
    auto fail = [this](const std::string& what, int code = 0) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + what +
                                  (code != 0 ? ": " + AvError(code) : std::string()));
    };
    const VideoFormatInfo& info = InfoOf(settings.format);
    const int quality = settings.quality.value_or(info.defaultQuality);
    if (quality < info.bestQuality || quality > info.worstQuality) {
        fail("the quality " + std::to_string(quality) + " is not from " +
             std::to_string(info.bestQuality) + " to " + std::to_string(info.worstQuality));
    }
    const bool gif = settings.format == VideoFormat::Gif;
    // GIF holds any size; 4:2:0 colour only even ones.
    const std::int32_t videoWidth = gif ? width : width & ~1;
    const std::int32_t videoHeight = gif ? height : height & ~1;
    if (const std::string fault = VideoSizeFault(width, height); !fault.empty()) {
        fail(fault);
    }
    if (!(fps > 0.0) || !std::isfinite(fps)) {
        fail("a video needs a positive frame rate");
    }
    av_log_set_level(AV_LOG_ERROR); // the encoder's statistics are no news to a user
    // The encoders start their threads when they open or with their first frames.
    const render::StopSignalsBlocked held;
    State& s = *state_;
    s.kind = settings.format;
    int code =
        avformat_alloc_output_context2(&s.format, nullptr, MuxerOf(s.kind), file.string().c_str());
    if (code < 0 || s.format == nullptr) {
        fail(std::string("no ") + MuxerOf(settings.format) + " writer", code);
    }
    const AVCodec* encoder = nullptr;
    switch (settings.format) {
    case VideoFormat::Mp4:
        encoder = avcodec_find_encoder_by_name("libx264");
        if (encoder == nullptr) {
            encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
        }
        if (encoder == nullptr) {
            encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        }
        if (encoder == nullptr) {
            fail("no H.264 or MPEG-4 encoder in this FFmpeg");
        }
        break;
    case VideoFormat::WebM:
        encoder = avcodec_find_encoder_by_name("libvpx-vp9");
        if (encoder == nullptr) {
            fail("no VP9 encoder (libvpx-vp9) in this FFmpeg");
        }
        break;
    case VideoFormat::Gif:
        encoder = avcodec_find_encoder(AV_CODEC_ID_GIF);
        if (encoder == nullptr) {
            fail("no GIF encoder in this FFmpeg");
        }
        break;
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
    s.codec->pix_fmt = gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
    if (!gif) {
        s.codec->gop_size = static_cast<int>(std::lround(std::min(fps, 600.0))) * 2;
        s.codec->color_range = AVCOL_RANGE_MPEG;
        s.codec->colorspace = AVCOL_SPC_SMPTE170M;
        s.codec->color_primaries = AVCOL_PRI_SMPTE170M;
        s.codec->color_trc = AVCOL_TRC_SMPTE170M;
    }
    if ((s.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const std::string encoderName = encoder->name;
    if (encoderName == "libx264") {
        // Fast to encode; the default quality is fine enough that overlay text stays sharp.
        av_opt_set(s.codec->priv_data, "preset", "veryfast", 0);
        av_opt_set_int(s.codec->priv_data, "crf", quality, 0);
    } else if (encoderName == "libvpx-vp9") {
        // Constant quality without a bit-rate cap. libvpx's good-quality modes are many times
        // slower than x264's veryfast; its real-time mode at its fastest speed, with rows
        // encoded in parallel, keeps a replay's video about as quick to make as its MP4, and
        // the flat colours of the overlay lose little by it.
        s.codec->bit_rate = 0;
        av_opt_set_int(s.codec->priv_data, "crf", quality, 0);
        av_opt_set(s.codec->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(s.codec->priv_data, "cpu-used", 8, 0);
        av_opt_set_int(s.codec->priv_data, "row-mt", 1, 0);
    } else if (!gif) {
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
    if (gif) {
        s.colours = 256 >> quality;
        s.palette = std::make_unique<Graph>();
        s.paletteIn = s.palette->Add(
            "buffer", "in",
            SourceArgs(videoWidth, videoHeight, AV_PIX_FMT_RGB32, s.codec->time_base));
        // The whole picture's colours: the clip has no transparent pixel to keep one for.
        s.paletteOut = s.palette->Add("palettegen", "palette",
                                      "max_colors=" + std::to_string(s.colours) +
                                          ":reserve_transparent=0:stats_mode=full");
        AVFilterContext* sink = s.palette->Add("buffersink", "out", "");
        if (s.paletteIn == nullptr || s.paletteOut == nullptr || sink == nullptr ||
            avfilter_link(s.paletteIn, 0, s.paletteOut, 0) < 0 ||
            avfilter_link(s.paletteOut, 0, sink, 0) < 0 ||
            (code = avfilter_graph_config(s.palette->graph, nullptr)) < 0) {
            fail("cannot make the palette's filters (libavfilter's palettegen)", code);
        }
        s.paletteOut = sink;
        s.waiting = std::tmpfile();
        if (s.waiting == nullptr) {
            fail("no temporary file for the frames while the palette is made");
        }
        s.opaque = av_frame_alloc();
        if (s.opaque == nullptr) {
            fail("out of memory");
        }
        s.opaque->format = AV_PIX_FMT_RGB32;
        s.opaque->width = videoWidth;
        s.opaque->height = videoHeight;
        if ((code = av_frame_get_buffer(s.opaque, 0)) < 0) {
            fail("out of memory", code);
        }
        return;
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
    const render::StopSignalsBlocked held; // see the constructor
    State& s = *state_;
    if (s.kind == VideoFormat::Gif) {
        AddToPalette(image);
        ++frames_;
        return;
    }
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
        s.scale = sws_getContext(width, height, AV_PIX_FMT_0RGB32, s.codec->width, s.codec->height,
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
    Encode(s.frame);
}

// Hands a frame to the encoder (none: the end) and writes the packets it gives back.
void VideoWriter::Encode(AVFrame* frame) {
    State& s = *state_;
    int code = avcodec_send_frame(s.codec, frame);
    if (code < 0) {
        throw render::RenderError(name_.string() + ": cannot encode frame " +
                                  std::to_string(frame != nullptr ? frame->pts : frames_) + ": " +
                                  AvError(code));
    }
    while ((code = avcodec_receive_packet(s.codec, s.packet)) == 0) {
        s.packet->duration = 1; // one frame: the last frame of a GIF lasts as long as the others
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

// A GIF's frame: counted into the palette and kept, compressed, until the palette is made.
void VideoWriter::AddToPalette(const render::Image& image) {
    State& s = *state_;
    const auto fail = [this](const std::string& what) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + what);
    };
    int code = av_frame_make_writable(s.opaque);
    if (code < 0) {
        fail(AvError(code));
    }
    const std::int32_t width = s.codec->width, height = s.codec->height;
    if (image.Width() == width && image.Height() == height) {
        for (std::int32_t y = 0; y < height; ++y) {
            std::memcpy(s.opaque->data[0] + std::ptrdiff_t{y} * s.opaque->linesize[0],
                        image.Data() + std::ptrdiff_t{y} * image.Stride(),
                        static_cast<std::size_t>(width) * 4);
        }
    } else {
        if (s.scale == nullptr || s.sourceWidth != image.Width() ||
            s.sourceHeight != image.Height()) {
            sws_freeContext(s.scale);
            s.scale =
                sws_getContext(image.Width(), image.Height(), AV_PIX_FMT_0RGB32, width, height,
                               AV_PIX_FMT_0RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
            s.sourceWidth = image.Width();
            s.sourceHeight = image.Height();
            if (s.scale == nullptr) {
                fail("cannot convert the frames");
            }
        }
        const std::uint8_t* source[1] = {image.Data()};
        const int stride[1] = {image.Stride()};
        sws_scale(s.scale, source, stride, 0, image.Height(), s.opaque->data, s.opaque->linesize);
    }
    // Cairo leaves the word's top byte undefined; the palette's filters read it as alpha.
    for (std::int32_t y = 0; y < height; ++y) {
        auto* row = s.opaque->data[0] + std::ptrdiff_t{y} * s.opaque->linesize[0];
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t word;
            std::memcpy(&word, row + std::ptrdiff_t{x} * 4, 4);
            word |= 0xFF000000u;
            std::memcpy(row + std::ptrdiff_t{x} * 4, &word, 4);
        }
    }
    s.opaque->pts = frames_;
    if ((code = av_buffersrc_add_frame_flags(
             s.paletteIn, s.opaque, AV_BUFFERSRC_FLAG_KEEP_REF | AV_BUFFERSRC_FLAG_PUSH)) < 0) {
        fail("cannot count the frame's colours: " + AvError(code));
    }

    // The frame kept for later: its rows, compressed at zlib's fastest level.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<Bytef> rows(rowBytes * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(rows.data() + rowBytes * static_cast<std::size_t>(y),
                    s.opaque->data[0] + std::ptrdiff_t{y} * s.opaque->linesize[0], rowBytes);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    s.packed.resize(packedSize);
    if (compress2(s.packed.data(), &packedSize, rows.data(), static_cast<uLong>(rows.size()),
                  Z_BEST_SPEED) != Z_OK) {
        fail("cannot keep the frame");
    }
    const std::uint64_t size = packedSize;
    if (std::fwrite(&size, sizeof size, 1, s.waiting) != 1 ||
        std::fwrite(s.packed.data(), 1, packedSize, s.waiting) != packedSize) {
        fail("cannot keep the frame in a temporary file (is the disk full?)");
    }
}

// The GIF itself: the clip's palette, then every frame kept mapped onto it.
void VideoWriter::WriteGif() {
    State& s = *state_;
    const auto fail = [this](const std::string& what, int code = 0) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + what +
                                  (code != 0 ? ": " + AvError(code) : std::string()));
    };
    if (frames_ == 0) {
        return;
    }
    int code = av_buffersrc_add_frame(s.paletteIn, nullptr);
    AVFrame* palette = av_frame_alloc();
    if (code < 0 || palette == nullptr ||
        (code = av_buffersink_get_frame(s.paletteOut, palette)) < 0) {
        av_frame_free(&palette);
        fail("no palette", code);
    }
    s.palette.reset();

    const std::int32_t width = s.codec->width, height = s.codec->height;
    Graph use;
    AVFilterContext* in =
        use.Add("buffer", "in", SourceArgs(width, height, AV_PIX_FMT_RGB32, s.codec->time_base));
    AVFilterContext* colours =
        use.Add("buffer", "palette",
                SourceArgs(palette->width, palette->height,
                           static_cast<AVPixelFormat>(palette->format), AVRational{1, 1}));
    // Dithered with FFmpeg's default error diffusion; only the rectangle that changed from the
    // frame before is mapped again, so that still parts do not shimmer.
    AVFilterContext* map = use.Add("paletteuse", "map", "diff_mode=rectangle");
    AVFilterContext* out = use.Add("buffersink", "out", "");
    if (in == nullptr || colours == nullptr || map == nullptr || out == nullptr ||
        avfilter_link(in, 0, map, 0) < 0 || avfilter_link(colours, 0, map, 1) < 0 ||
        avfilter_link(map, 0, out, 0) < 0 ||
        (code = avfilter_graph_config(use.graph, nullptr)) < 0) {
        av_frame_free(&palette);
        fail("cannot make the filters that map the frames (libavfilter's paletteuse)", code);
    }
    palette->pts = 0;
    code = av_buffersrc_add_frame(colours, palette);
    av_frame_free(&palette);
    if (code < 0 || (code = av_buffersrc_add_frame(colours, nullptr)) < 0) {
        fail("cannot hand over the palette", code);
    }

    AVFrame* mapped = av_frame_alloc();
    if (mapped == nullptr) {
        fail("out of memory");
    }
    const std::unique_ptr<AVFrame, void (*)(AVFrame*)> freeMapped(
        mapped, [](AVFrame* frame) { av_frame_free(&frame); });
    const auto drain = [&] {
        while ((code = av_buffersink_get_frame(out, mapped)) >= 0) {
            Encode(mapped);
            av_frame_unref(mapped);
        }
        if (code != AVERROR(EAGAIN) && code != AVERROR_EOF) {
            fail("cannot map a frame onto the palette", code);
        }
    };
    std::rewind(s.waiting);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<Bytef> rows(rowBytes * static_cast<std::size_t>(height));
    for (std::int64_t frame = 0; frame < frames_; ++frame) {
        std::uint64_t size = 0;
        if (std::fread(&size, sizeof size, 1, s.waiting) != 1 ||
            size > compressBound(rows.size())) {
            fail("a kept frame cannot be read back");
        }
        s.packed.resize(size);
        uLongf unpacked = static_cast<uLongf>(rows.size());
        if (std::fread(s.packed.data(), 1, size, s.waiting) != size ||
            uncompress(rows.data(), &unpacked, s.packed.data(), static_cast<uLong>(size)) != Z_OK ||
            unpacked != rows.size()) {
            fail("a kept frame cannot be read back");
        }
        if ((code = av_frame_make_writable(s.opaque)) < 0) {
            fail("out of memory", code);
        }
        for (std::int32_t y = 0; y < height; ++y) {
            std::memcpy(s.opaque->data[0] + std::ptrdiff_t{y} * s.opaque->linesize[0],
                        rows.data() + rowBytes * static_cast<std::size_t>(y), rowBytes);
        }
        s.opaque->pts = frame;
        if ((code = av_buffersrc_add_frame_flags(in, s.opaque, AV_BUFFERSRC_FLAG_KEEP_REF)) < 0) {
            fail("cannot map a frame onto the palette", code);
        }
        drain();
    }
    if ((code = av_buffersrc_add_frame(in, nullptr)) < 0) {
        fail("cannot map the last frames onto the palette", code);
    }
    drain();
    std::fclose(s.waiting);
    s.waiting = nullptr;
}

void VideoWriter::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    const render::StopSignalsBlocked held; // see the constructor
    State& s = *state_;
    if (s.kind == VideoFormat::Gif) {
        WriteGif();
    }
    Encode(nullptr);
    int code = 0;
    if ((code = av_write_trailer(s.format)) < 0) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + AvError(code));
    }
    s.fileOpen = false;
    if ((code = avio_closep(&s.format->pb)) < 0) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + AvError(code));
    }
}

} // namespace host::outputs
