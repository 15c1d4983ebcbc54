// Painting play lines: a wandering line of short segments, as an hour of tracing leaves in view,
// stroked onto a 1280 x 720 or 1920 x 1080 frame by Cairo one segment at a time, written straight
// into the pixels one segment at a time, and written into the pixels by bands of rows, a thread to
// a core. The frame painter does the last with every run of lines it paints.

#include "host/render/Cairo2D.h"
#include "host/render/Image.h"
#include "host/render/PixelLines.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kLineWidth = 2.0;
const host::render::Rgba kYellow{1.0, 1.0, 0.0, 1.0};

// A walk of `count` steps of about ten pixels that turns gently and stays on the frame.
std::vector<host::render::PixelLine> Walk(int count, int width, int height) {
    std::mt19937 random(7);
    std::normal_distribution<double> turn(0.0, 0.3);
    std::vector<host::render::PixelLine> walk;
    walk.reserve(count);
    double x = width / 2.0, y = height / 2.0, heading = 0.0;
    for (int i = 0; i < count; ++i) {
        heading += turn(random);
        double nx = x + 10.0 * std::cos(heading), ny = y + 10.0 * std::sin(heading);
        if (nx < 0 || nx > width || ny < 0 || ny > height) {
            heading += 3.14159;
            nx = x, ny = y;
        }
        walk.push_back({x, y, nx, ny, kLineWidth, kYellow});
        x = nx, y = ny;
    }
    return walk;
}

void CairoStrokes(benchmark::State& state) {
    const int height = static_cast<int>(state.range(1)), width = height * 16 / 9;
    const std::vector<host::render::PixelLine> walk =
        Walk(static_cast<int>(state.range(0)), width, height);
    host::render::Image image(width, height);
    cairo_t* cr = cairo_create(image.Surface());
    for (auto _ : state) {
        for (const host::render::PixelLine& s : walk) {
            host::render::SetSource(cr, s.color);
            host::render::Stroke2D(cr, s.x0, s.y0, s.x1, s.y1, s.width);
        }
        cairo_surface_flush(image.Surface());
    }
    cairo_destroy(cr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CairoStrokes)->Args({14'000, 720})->Args({14'000, 1080})->Unit(benchmark::kMillisecond);

void PixelLinesOneByOne(benchmark::State& state) {
    const int height = static_cast<int>(state.range(1)), width = height * 16 / 9;
    const std::vector<host::render::PixelLine> walk =
        Walk(static_cast<int>(state.range(0)), width, height);
    host::render::Image image(width, height);
    const host::render::PixelTarget pixels = *host::render::PixelsOf(image.Surface());
    for (auto _ : state) {
        for (const host::render::PixelLine& line : walk) {
            host::render::StrokePixels(pixels, line);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PixelLinesOneByOne)
    ->Args({14'000, 720})
    ->Args({14'000, 1080})
    ->Unit(benchmark::kMillisecond);

void PixelLinesInBands(benchmark::State& state) {
    const int height = static_cast<int>(state.range(1)), width = height * 16 / 9;
    const std::vector<host::render::PixelLine> walk =
        Walk(static_cast<int>(state.range(0)), width, height);
    host::render::Image image(width, height);
    const host::render::PixelTarget pixels = *host::render::PixelsOf(image.Surface());
    for (auto _ : state) {
        host::render::StrokePixels(pixels, walk);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PixelLinesInBands)
    ->Args({14'000, 720})
    ->Args({14'000, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
