// One 1280 x 720 frame shrunk into its 320 x 180 cell of the contact sheet, as `--every 1` does
// for each of the default replay's 480 frames: by Cairo (a pattern scaled with its GOOD filter)
// and by the sheet's own shrinker, which gives the same bytes.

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

constexpr std::int32_t kWidth = 1280, kHeight = 720;

Image Frame() {
    Image image(kWidth, kHeight);
    cairo_surface_flush(image.Surface());
    unsigned char* data = cairo_image_surface_get_data(image.Surface());
    std::mt19937 random(5);
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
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
    host::render::SheetLayout layout = host::render::LayOutSheet(480, kWidth, kHeight);
    std::int32_t x = layout.X(479), y = layout.Y(479);
    Image sheet{x + layout.thumbWidth, y + layout.thumbHeight};
};

void CairoShrink(benchmark::State& state) {
    const Image frame = Frame();
    Cell cell;
    for (auto _ : state) {
        cairo_t* cr = cairo_create(cell.sheet.Surface());
        host::outputs::ContactSheet::PaintThumbnail(cr, cell.layout, frame, cell.x, cell.y);
        cairo_destroy(cr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CairoShrink)->Unit(benchmark::kMillisecond);

void OwnShrink(benchmark::State& state) {
    const Image frame = Frame();
    Cell cell;
    const host::render::Thumbnailer thumbnailer(kWidth, kHeight, cell.layout.thumbWidth,
                                                cell.layout.thumbHeight);
    for (auto _ : state) {
        if (!thumbnailer.Draw(frame, cell.sheet.Surface(), cell.x, cell.y)) {
            state.SkipWithError("the cell was left to Cairo");
            break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(OwnShrink)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
