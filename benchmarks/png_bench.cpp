// Encoding a frame as PNG: Cairo's writer (libpng at zlib's default level, every filter tried per
// row), and libpng and libspng with the zlib level, strategy and row filter set, on frames the
// host painted. Each row reports the time for one frame and, as a counter, the file's size
// relative to Cairo's.
//
// The frames are read from a folder of PNG pictures the host wrote, e.g.
//   build/release/bin/tactora-host --every 40 --out /tmp/png-bench-frames
//   build/release/bin/png_bench /tmp/png-bench-frames
// Without a folder it paints four views of the empty field itself (no plugin, so no overlay):
// enough to keep the benchmark running, but the host's frames are the ones to decide by.

#include "host/render/FramePainter.h"
#include "host/render/Image.h"
#include "host/world/World.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::render::Image;

std::vector<Image>& Frames() {
    static std::vector<Image> frames;
    return frames;
}

struct Sink {
    std::vector<unsigned char> bytes;
};

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + length);
}
void Flush(png_structp) {}

cairo_status_t AppendCairo(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<Sink*>(closure);
    sink->bytes.insert(sink->bytes.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

std::size_t Cairo(const Image& image, Sink& sink) {
    cairo_surface_write_to_png_stream(image.Surface(), &AppendCairo, &sink);
    return sink.bytes.size();
}

// libpng takes Cairo's B, G, R, X bytes as they are: the filler is dropped, the order swapped.
std::size_t LibPng(const Image& image, Sink& sink, int level, int strategy, int filters) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_set_write_fn(png, &sink, &Append, &Flush);
    png_set_compression_level(png, level);
    png_set_compression_strategy(png, strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.Width()),
                 static_cast<png_uint_32>(image.Height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_set_bgr(png);
    const unsigned char* data = image.Data();
    for (int y = 0; y < image.Height(); ++y) {
        png_write_row(png, data + static_cast<std::ptrdiff_t>(y) * image.Stride());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return sink.bytes.size();
}

std::size_t LibSpng(const Image& image, Sink& sink, int level, int strategy, int filters) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, strategy);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, filters);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(image.Width());
    ihdr.height = static_cast<std::uint32_t>(image.Height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(ctx, &ihdr);
    spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG,
                      SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    std::vector<unsigned char> row(static_cast<std::size_t>(image.Width()) * 3);
    const unsigned char* data = image.Data();
    for (int y = 0; y < image.Height(); ++y) {
        const unsigned char* in = data + static_cast<std::ptrdiff_t>(y) * image.Stride();
        for (int x = 0; x < image.Width(); ++x) {
            row[x * 3] = in[x * 4 + 2];
            row[x * 3 + 1] = in[x * 4 + 1];
            row[x * 3 + 2] = in[x * 4];
        }
        spng_encode_row(ctx, row.data(), row.size());
    }
    int error = 0;
    std::size_t length = 0;
    void* png = spng_get_png_buffer(ctx, &length, &error);
    sink.bytes.assign(static_cast<unsigned char*>(png), static_cast<unsigned char*>(png) + length);
    std::free(png);
    spng_ctx_free(ctx);
    return length;
}

double CairoBytes() {
    static double total = [] {
        double sum = 0;
        for (const Image& frame : Frames()) {
            Sink sink;
            sum += static_cast<double>(Cairo(frame, sink));
        }
        return sum;
    }();
    return total;
}

template <typename Encode> void Run(benchmark::State& state, Encode encode) {
    if (Frames().empty()) {
        state.SkipWithError("no frames");
        return;
    }
    double bytes = 0;
    std::size_t index = 0;
    std::size_t encoded = 0;
    for (auto _ : state) {
        Sink sink;
        sink.bytes.reserve(1 << 22);
        bytes += static_cast<double>(encode(Frames()[index], sink));
        index = (index + 1) % Frames().size();
        ++encoded;
    }
    state.counters["size_vs_cairo"] = bytes / static_cast<double>(encoded) /
                                      (CairoBytes() / static_cast<double>(Frames().size()));
    state.counters["kB"] = bytes / static_cast<double>(encoded) / 1000.0;
}

void BM_Cairo(benchmark::State& state) {
    Run(state, [](const Image& image, Sink& sink) { return Cairo(image, sink); });
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond);

constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE};

// Arguments: zlib level, strategy (0 default, 1 filtered, 2 RLE), row filters (libpng's mask).
void BM_LibPng(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const int strategy = kStrategies[state.range(1)];
    const int filters = static_cast<int>(state.range(2));
    Run(state, [&](const Image& image, Sink& sink) {
        return LibPng(image, sink, level, strategy, filters);
    });
}

void BM_LibSpng(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const int strategy = kStrategies[state.range(1)];
    // libpng's filter bits and libspng's choice bits are the same values.
    const int filters = static_cast<int>(state.range(2));
    Run(state, [&](const Image& image, Sink& sink) {
        return LibSpng(image, sink, level, strategy, filters);
    });
}

void Levels(benchmark::internal::Benchmark* b) {
    // Every level without a row filter, which these pictures of flat colour compress best
    // with; then the filters at the fastest and the default level, and zlib's RLE strategy.
    for (int level = 1; level <= 9; ++level) {
        b->Args({level, 0, PNG_FILTER_NONE});
    }
    for (const int filters : {PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_PAETH, PNG_ALL_FILTERS}) {
        for (const int level : {1, 6}) {
            b->Args({level, 0, filters});
        }
        b->Args({1, 2, filters}); // RLE
    }
    b->Args({6, 1, PNG_FILTER_NONE}); // filtered
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_LibPng)->Apply(Levels);
BENCHMARK(BM_LibSpng)->Apply(Levels);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) {
        const fs::path folder = argv[1];
        std::error_code error;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().filename().string().starts_with("frame-")) {
                files.push_back(it->path());
            }
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            Frames().push_back(Image::ReadPng(file));
        }
        if (Frames().empty()) {
            std::fprintf(stderr, "png_bench: no frame-*.png in %s\n", folder.string().c_str());
            return 1;
        }
    } else {
        const host::render::FramePainter painter;
        host::World world;
        host::Canvas canvas;
        canvas.size = {1280, 720};
        for (const std::int32_t yaw : {16384, 20000, 24000, 30000}) {
            canvas.view = host::CameraPose{{0, -5000, 900}, {-1500, yaw, 0}, 90.0f};
            Frames().push_back(painter.Render(world, canvas));
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
