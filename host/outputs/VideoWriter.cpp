#include "VideoWriter.h"

#include "host/render/StopSignalsBlocked.h"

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

#include <zstd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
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

    // A GIF: the frames shown go to palettegen and, compressed, to a temporary file until the
    // clip's palette is known.
    VideoFormat kind = VideoFormat::Mp4;
    AVRational rate{1, 1}; // frames a second
    int colours = 256;
    std::unique_ptr<Graph> palette;
    AVFilterContext* paletteIn = nullptr;
    AVFilterContext* paletteOut = nullptr;
    std::FILE* waiting = nullptr; // the frames, each its index and compressed size, then its bytes
    std::int64_t lastShown = -1;  // the last frame kept, none yet
    ZSTD_CCtx* pack = nullptr;
    ZSTD_DCtx* unpack = nullptr;
    std::vector<std::uint8_t> packed; // room for one frame compressed
    AVBufferPool* pool = nullptr;     // the opaque frames' buffers, reused once the filters let go
    AVFrame* opaque = nullptr;        // the frame being filled, opaque RGB32
    std::deque<std::int64_t> delays;  // of the frames in the mapping filters, in hundredths

    ~State() {
        if (waiting != nullptr) {
            std::fclose(waiting);
        }
        av_frame_free(&opaque);
        av_buffer_pool_uninit(&pool);
        ZSTD_freeCCtx(pack);
        ZSTD_freeDCtx(unpack);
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
    // A GIF counts time in hundredths of a second.
    s.codec->time_base = gif ? AVRational{1, 100} : av_inv_q(rate);
    s.rate = rate;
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
    if (!gif) { // a GIF above 50 frames a second shows fewer frames than played
        s.stream->avg_frame_rate = rate;
    }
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
#if defined(__GLIBC__)
        // paletteuse copies each frame it keeps for the next into a new aligned block, and
        // glibc's heap (before 2.38) reuses freed aligned blocks so poorly that the heap grew
        // with every frame: by hundreds of megabytes over a few thousand frames, by a different
        // amount each run. Blocks this large are mapped and unmapped instead, as glibc does
        // until its threshold adapts, so memory stays that of a few frames.
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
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
        const std::size_t frameBytes =
            static_cast<std::size_t>(videoWidth) * 4 * static_cast<std::size_t>(videoHeight);
        s.opaque = av_frame_alloc();
        // Padded as FFmpeg's own frame buffers are, for readers that load whole vectors.
        s.pool = av_buffer_pool_init(frameBytes + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
        s.pack = ZSTD_createCCtx();
        s.unpack = ZSTD_createDCtx();
        if (s.opaque == nullptr || s.pool == nullptr || s.pack == nullptr || s.unpack == nullptr) {
            fail("out of memory");
        }
        s.packed.resize(ZSTD_compressBound(frameBytes));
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
        // One frame; a GIF's frame shows until the next one starts, its last until the clip ends.
        s.packet->duration = 1;
        if (s.kind == VideoFormat::Gif && !s.delays.empty()) {
            s.packet->duration = s.delays.front();
            s.delays.pop_front();
        }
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

// The hundredth of a second a GIF's frame `index` starts at, at `rate` frames a second.
std::int64_t VideoWriter::GifStart(std::int64_t index) const {
    const AVRational rate = state_->rate;
    return av_rescale(index, std::int64_t{100} * rate.den, rate.num);
}

// The frame shown after `index`: the first to start at least two hundredths later, as decoders
// and browsers read a delay of one hundredth (or none) as a tenth of a second.
std::int64_t VideoWriter::GifNextShown(std::int64_t index) const {
    const std::int64_t earliest = GifStart(index) + 2;
    std::int64_t next = index + 1;
    while (GifStart(next) < earliest) {
        ++next;
    }
    return next;
}

// A buffer of the shared pool for one opaque RGB32 frame of the video's size, rows packed
// without padding so that the frame is one block to compress.
AVFrame* VideoWriter::GifFrame() {
    State& s = *state_;
    av_frame_unref(s.opaque);
    s.opaque->buf[0] = av_buffer_pool_get(s.pool);
    if (s.opaque->buf[0] == nullptr) {
        throw render::RenderError(name_.string() + ": cannot write the video: out of memory");
    }
    s.opaque->format = AV_PIX_FMT_RGB32;
    s.opaque->width = s.codec->width;
    s.opaque->height = s.codec->height;
    s.opaque->data[0] = s.opaque->buf[0]->data;
    s.opaque->linesize[0] = s.codec->width * 4;
    return s.opaque;
}

// A GIF's frame: counted into the palette and kept, compressed, until the palette is made; a
// frame that would show for less than two hundredths of a second is left out.
void VideoWriter::AddToPalette(const render::Image& image) {
    State& s = *state_;
    const auto fail = [this](const std::string& what) {
        throw render::RenderError(name_.string() + ": cannot write the video: " + what);
    };
    const std::int64_t index = frames_;
    if (s.lastShown >= 0 && index < GifNextShown(s.lastShown)) {
        return;
    }
    s.lastShown = index;
    AVFrame* frame = GifFrame();
    const std::int32_t width = s.codec->width, height = s.codec->height;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::uint8_t* source = image.Data();
    std::ptrdiff_t stride = image.Stride();
    if (image.Width() != width || image.Height() != height) {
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
        const std::uint8_t* from[1] = {image.Data()};
        const int fromStride[1] = {image.Stride()};
        sws_scale(s.scale, from, fromStride, 0, image.Height(), frame->data, frame->linesize);
        source = frame->data[0];
        stride = frame->linesize[0];
    }
    // Cairo leaves the word's top byte undefined; the palette's filters read it as alpha.
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* from = source + y * stride;
        std::uint8_t* to = frame->data[0] + std::ptrdiff_t{y} * frame->linesize[0];
        for (std::size_t x = 0; x < rowBytes; x += 4) {
            std::uint32_t word;
            std::memcpy(&word, from + x, 4);
            word |= 0xFF000000u;
            std::memcpy(to + x, &word, 4);
        }
    }

    // The frame kept for later, compressed at zstd's fastest level: overlay frames are mostly
    // flat colour, so a clip takes a small part of its raw size on disk.
    const std::size_t frameBytes = rowBytes * static_cast<std::size_t>(height);
    const std::size_t packedSize =
        ZSTD_compressCCtx(s.pack, s.packed.data(), s.packed.size(), frame->data[0], frameBytes, 1);
    if (ZSTD_isError(packedSize) != 0) {
        fail(std::string("cannot keep the frame: ") + ZSTD_getErrorName(packedSize));
    }
    const std::uint64_t header[2] = {static_cast<std::uint64_t>(index), packedSize};
    if (std::fwrite(header, sizeof header, 1, s.waiting) != 1 ||
        std::fwrite(s.packed.data(), 1, packedSize, s.waiting) != packedSize) {
        fail("cannot keep the frame in a temporary file (is the disk full?)");
    }

    frame->pts = GifStart(index);
    int code = av_buffersrc_add_frame_flags(s.paletteIn, frame, AV_BUFFERSRC_FLAG_PUSH);
    if (code < 0) {
        fail("cannot count the frame's colours: " + AvError(code));
    }
}

// The GIF itself: the clip's palette, then every frame kept mapped onto it, each shown until
// the next one starts and the last until the clip's end.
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
    const std::size_t frameBytes =
        static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
    const std::int64_t end = GifStart(frames_);
    for (std::int64_t index = 0; index < frames_;) {
        std::uint64_t header[2] = {};
        if (std::fread(header, sizeof header, 1, s.waiting) != 1 ||
            header[0] != static_cast<std::uint64_t>(index) || header[1] > s.packed.size()) {
            fail("a kept frame cannot be read back");
        }
        AVFrame* frame = GifFrame();
        if (std::fread(s.packed.data(), 1, header[1], s.waiting) != header[1] ||
            ZSTD_decompressDCtx(s.unpack, frame->data[0], frameBytes, s.packed.data(), header[1]) !=
                frameBytes) {
            fail("a kept frame cannot be read back");
        }
        // Shown until the next frame kept starts; the last until the clip ends. A last frame
        // that would show for less than two hundredths is left out, the one before it shown
        // that much longer.
        std::int64_t next = GifNextShown(index);
        if (next < frames_ && GifNextShown(next) >= frames_ && end - GifStart(next) < 2) {
            next = frames_;
        }
        const std::int64_t start = GifStart(index);
        s.delays.push_back(next < frames_ ? GifStart(next) - start
                                          : std::max<std::int64_t>(end - start, 2));
        if (next >= frames_) {
            // The muxer shows the last frame as long as the one before unless told.
            av_opt_set_int(s.format->priv_data, "final_delay", s.delays.back(), 0);
        }
        frame->pts = start;
        if ((code = av_buffersrc_add_frame_flags(in, frame, 0)) < 0) {
            fail("cannot map a frame onto the palette", code);
        }
        drain();
        index = next;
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
