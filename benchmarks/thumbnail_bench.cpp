// One frame shrunk into its 320 x 180 cell of the contact sheet, as `--every 1` does for each of
// the default replay's 480 frames: by Cairo (a pattern scaled with its GOOD filter) and by the
// sheet's own shrinker, which gives the same bytes. Frames of 1280 x 720 (the default, a shrink
// by 4) and 1920 x 1080 (by 6).

#include "host/outputs/ContactSheet.h"
#include "host/render/Image.h"
#include "host/render/SheetLayout.h"
#include "host/render/Thumbnail.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace {

using host::render::Image;

Image Frame(std::int32_t width, std::int32_t height) {
    Image image(width, height);
    cairo_surface_flush(image.Surface());
    unsigned char* data = cairo_image_surface_get_data(image.Surface());
    std::mt19937 random(5);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = random() & 0xffffff;
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * image.Stride() + x * 4, &pixel,
                        sizeof pixel);
        }
    }
    cairo_surface_mark_dirty(image.Surface());
    return image;
}

// The cell of the 480th frame: the sheet's last row, where the numbers are largest.
struct Cell {
    Cell(std::int32_t width, std::int32_t height)
        : layout(host::render::LayOutSheet(480, width, height)), x(layout.X(479)), y(layout.Y(479)),
          sheet(x + layout.thumbWidth, y + layout.thumbHeight) {}
    host::render::SheetLayout layout;
    std::int32_t x, y;
    Image sheet;
};

void CairoShrink(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    const auto height = static_cast<std::int32_t>(state.range(1));
    const Image frame = Frame(width, height);
    Cell cell(width, height);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(cell.sheet.Surface());
        host::outputs::ContactSheet::PaintThumbnail(cr, cell.layout, frame, cell.x, cell.y);
        cairo_destroy(cr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CairoShrink)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void OwnShrink(benchmark::State& state) {
    const auto width = static_cast<std::int32_t>(state.range(0));
    const auto height = static_cast<std::int32_t>(state.range(1));
    const Image frame = Frame(width, height);
    Cell cell(width, height);
    const host::render::Thumbnailer thumbnailer(width, height, cell.layout.thumbWidth,
                                                cell.layout.thumbHeight);
    for (auto _ : state) {
        if (!thumbnailer.Draw(frame, cell.sheet.Surface(), cell.x, cell.y)) {
            state.SkipWithError("the cell was left to Cairo");
            break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(OwnShrink)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
