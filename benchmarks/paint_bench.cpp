// Painting play lines: a wandering line of short segments, as an hour of tracing leaves in view,
// stroked onto a 1280 x 720 frame by Cairo one segment at a time, and written straight into the
// pixels. The frame painter uses the second for every line it paints.

#include "host/render/Cairo2D.h"
#include "host/render/Image.h"
#include "host/render/PixelLines.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Segment {
    double x0, y0, x1, y1;
};

constexpr int kWidth = 1280, kHeight = 720;
constexpr double kLineWidth = 2.0;
const host::render::Rgba kYellow{1.0, 1.0, 0.0, 1.0};

// A walk of `count` steps of about ten pixels that turns gently and stays on the frame.
std::vector<Segment> Walk(int count) {
    std::mt19937 random(7);
    std::normal_distribution<double> turn(0.0, 0.3);
    std::vector<Segment> walk;
    walk.reserve(count);
    double x = kWidth / 2.0, y = kHeight / 2.0, heading = 0.0;
    for (int i = 0; i < count; ++i) {
        heading += turn(random);
        double nx = x + 10.0 * std::cos(heading), ny = y + 10.0 * std::sin(heading);
        if (nx < 0 || nx > kWidth || ny < 0 || ny > kHeight) {
            heading += 3.14159;
            nx = x, ny = y;
        }
        walk.push_back({x, y, nx, ny});
        x = nx, y = ny;
    }
    return walk;
}

void CairoStrokes(benchmark::State& state) {
    const std::vector<Segment> walk = Walk(static_cast<int>(state.range(0)));
    host::render::Image image(kWidth, kHeight);
    cairo_t* cr = cairo_create(image.Surface());
    for (auto _ : state) {
        for (const Segment& s : walk) {
            host::render::SetSource(cr, kYellow);
            host::render::Stroke2D(cr, s.x0, s.y0, s.x1, s.y1, kLineWidth);
        }
        cairo_surface_flush(image.Surface());
    }
    cairo_destroy(cr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CairoStrokes)->Arg(14'000)->Unit(benchmark::kMillisecond);

void PixelLines(benchmark::State& state) {
    const std::vector<Segment> walk = Walk(static_cast<int>(state.range(0)));
    host::render::Image image(kWidth, kHeight);
    const host::render::PixelTarget pixels = *host::render::PixelsOf(image.Surface());
    for (auto _ : state) {
        for (const Segment& s : walk) {
            host::render::StrokePixels(pixels, s.x0, s.y0, s.x1, s.y1, kLineWidth, kYellow);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PixelLines)->Arg(14'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
