// Thumbnails computed directly against the same thumbnails painted by Cairo: every byte of the
// cell and around it the same, for the sizes the sheet's layout gives and for awkward ones.

#if defined(TACTORA_PNG)

#include "host/outputs/ContactSheet.h"
#include "host/render/Image.h"
#include "host/render/SheetLayout.h"
#include "host/render/Thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>

namespace {

using host::outputs::ContactSheet;
using host::render::Image;
using host::render::SheetLayout;
using host::render::Thumbnailer;

// Random pixels, the unused top byte random too, so that every weight and its rounding shows.
Image RandomFrame(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    Image image(width, height);
    cairo_surface_flush(image.Surface());
    unsigned char* data = cairo_image_surface_get_data(image.Surface());
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = random();
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * image.Stride() + x * 4, &pixel,
                        sizeof pixel);
        }
    }
    cairo_surface_mark_dirty(image.Surface());
    return image;
}

// Extremes side by side: a frame that is black but for white columns and rows at its edges, so
// that the clipping of sums and the blending of the edges over the background show.
Image EdgeFrame(std::int32_t width, std::int32_t height) {
    Image image(width, height);
    cairo_surface_flush(image.Surface());
    unsigned char* data = cairo_image_surface_get_data(image.Surface());
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const bool edge = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            const std::uint32_t pixel = edge ? 0xffffffu : ((x + y) % 3 == 0 ? 0xffffffu : 0u);
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * image.Stride() + x * 4, &pixel,
                        sizeof pixel);
        }
    }
    cairo_surface_mark_dirty(image.Surface());
    return image;
}

// An RGB24 surface whose pages take memory only once written to, so that a cell far down a big
// sheet costs no more than one near the top.
struct Sheet {
    Sheet(std::int32_t width, std::int32_t height)
        : stride(cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)),
          bytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)),
          data(static_cast<unsigned char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
                                                0))),
          surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width, height,
                                                      stride)) {}
    ~Sheet() {
        cairo_surface_destroy(surface);
        munmap(data, bytes);
    }
    Sheet(const Sheet&) = delete;
    Sheet& operator=(const Sheet&) = delete;

    // A dark background over a window of the sheet.
    void Fill(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) const {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.2, 0.1, 0.3);
        cairo_rectangle(cr, x, y, width, height);
        cairo_fill(cr);
        cairo_destroy(cr);
    }

    int stride;
    std::size_t bytes;
    unsigned char* data;
    cairo_surface_t* surface;
};

struct ThumbCase {
    std::string name;
    std::int32_t frameWidth, frameHeight;
    std::int32_t thumbWidth, thumbHeight;
    std::int32_t x, y; // the cell's corner on the sheet
    bool computed;     // false: left to Cairo
};

// The default look (1280 x 720 into 320 x 180), full-HD frames at the layout's sizes for a few
// counts and at cells far down a big sheet, odd sizes, tall and wide frames, shrinks under 4/3
// (where Cairo samples bilinearly, left to it) and just over (weights too large to pair), scales
// over 16 (the filter's largest box), enlargements.
std::vector<ThumbCase> Cases() {
    std::vector<ThumbCase> cases = {
        {"default_look", 1280, 720, 320, 180, 8, 8, true},
        {"default_look_far_cell", 1280, 720, 320, 180, 7208, 4238, true},
        {"odd_sizes", 333, 197, 77, 45, 13, 29, true},
        {"odd_sizes_far_cell", 333, 197, 77, 45, 3001, 5007, true},
        {"tall_frame", 9, 300, 9, 300, 8, 8, false},
        {"tall_frame_shrunk", 90, 3000, 9, 300, 8, 8, true},
        {"wide_frame_shrunk", 4000, 30, 320, 2, 8, 8, true},
        {"shrink_under_four_thirds", 400, 225, 320, 180, 8, 8, false},
        {"shrink_under_four_thirds_odd", 351, 211, 320, 192, 17, 331, false},
        {"under_four_thirds_one_way", 400, 900, 320, 180, 8, 8, true},
        {"enlarged", 37, 23, 320, 198, 8, 8, false},
        {"enlarged_one_way_shrunk_the_other", 100, 900, 320, 180, 8, 8, true},
        {"one_pixel_frame", 1, 1, 320, 320, 8, 8, false},
        {"one_pixel_thumbnail", 50, 50, 1, 1, 8, 8, false},
        {"one_pixel_wide_thumbnail", 40, 700, 1, 17, 30, 8, true},
        {"shrink_over_sixteen", 700, 350, 40, 20, 8, 8, true},
        {"shrink_by_seven_fifths", 448, 252, 320, 180, 8, 8, true},
        {"same_size", 320, 180, 320, 180, 8, 8, false},
    };
    // Full-HD frames as the layout places them for a few run lengths: the first cell and the
    // last one.
    for (const std::size_t count : {1u, 7u, 16u, 480u, 5000u}) {
        const SheetLayout layout = host::render::LayOutSheet(count, 1920, 1080);
        const std::size_t shown = (count + layout.stride - 1) / layout.stride;
        for (const std::size_t cell : {std::size_t{0}, shown - 1}) {
            if (cell == 0 || cell != shown - 1 || shown > 1) {
                cases.push_back(
                    {"full_hd_" + std::to_string(count) + "_frames_cell_" + std::to_string(cell),
                     1920, 1080, layout.thumbWidth, layout.thumbHeight, layout.X(cell),
                     layout.Y(cell), true});
            }
            if (shown == 1) {
                break;
            }
        }
    }
    return cases;
}

std::string Name(const ThumbCase& c) {
    return c.name + "_" + std::to_string(c.thumbWidth) + "x" + std::to_string(c.thumbHeight) +
           "_at_" + std::to_string(c.x) + "_" + std::to_string(c.y);
}

class ThumbnailTest : public ::testing::TestWithParam<ThumbCase> {};

TEST_P(ThumbnailTest, TheCellIsCairosToTheByte) {
    const ThumbCase& c = GetParam();
    SheetLayout layout;
    layout.thumbWidth = c.thumbWidth;
    layout.thumbHeight = c.thumbHeight;
    // Only the cell and a margin around it: a sheet of the cell's true position would be large.
    const std::int32_t margin = 3;
    const std::int32_t originX = c.x - margin, originY = c.y - margin;
    const std::int32_t width = c.thumbWidth + 2 * margin, height = c.thumbHeight + 2 * margin;
    const Thumbnailer thumbnailer(c.frameWidth, c.frameHeight, c.thumbWidth, c.thumbHeight);

    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look == 0 ? "random pixels" : "edges and stripes");
        const Image frame = look == 0 ? RandomFrame(c.frameWidth, c.frameHeight,
                                                    static_cast<std::uint32_t>(c.x * 31 + c.y))
                                      : EdgeFrame(c.frameWidth, c.frameHeight);
        // The cell's position decides Cairo's sampling, so both are painted where the cell is,
        // on sheets of which only the window around the cell is ever touched.
        const Sheet cairoSheet(c.x + c.thumbWidth + margin, c.y + c.thumbHeight + margin);
        const Sheet ourSheet(c.x + c.thumbWidth + margin, c.y + c.thumbHeight + margin);
        cairoSheet.Fill(originX, originY, width, height);
        ourSheet.Fill(originX, originY, width, height);
        cairo_t* cr = cairo_create(cairoSheet.surface);
        ContactSheet::PaintThumbnail(cr, layout, frame, c.x, c.y);
        cairo_destroy(cr);
        ASSERT_EQ(thumbnailer.Draw(frame, ourSheet.surface, c.x, c.y), c.computed);
        if (!c.computed) {
            continue;
        }
        cairo_surface_flush(cairoSheet.surface);

        std::int64_t differing = 0;
        std::string first;
        for (std::int32_t y = originY; y < originY + height; ++y) {
            for (std::int32_t x = originX; x < originX + width; ++x) {
                std::uint32_t want = 0, got = 0;
                const std::ptrdiff_t at =
                    static_cast<std::ptrdiff_t>(y) * cairoSheet.stride + x * 4;
                std::memcpy(&want, cairoSheet.data + at, sizeof want);
                std::memcpy(&got, ourSheet.data + at, sizeof got);
                if (want != got) {
                    if (differing++ == 0) {
                        char text[96];
                        std::snprintf(text, sizeof text, "(%d, %d): Cairo %08x, ours %08x", x - c.x,
                                      y - c.y, want, got);
                        first = text;
                    }
                }
            }
        }
        EXPECT_EQ(differing, 0) << "first at " << first;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ThumbnailTest, ::testing::ValuesIn(Cases()),
                         [](const auto& row) { return Name(row.param); });

// A frame or a cell other than the ones prepared for is left to Cairo: nothing painted, nothing
// read out of the frame's bounds or written out of the sheet's.
TEST(Thumbnailer, WhatItWasNotMadeForIsLeftToCairo) {
    const Thumbnailer thumbnailer(1280, 720, 320, 180);
    struct Refusal {
        const char* name;
        std::int32_t width, height;
        cairo_format_t format;
        std::int32_t x, y;
    };
    const Refusal refusals[] = {
        {"narrower frame", 1279, 720, CAIRO_FORMAT_RGB24, 8, 8},
        {"taller frame", 1280, 721, CAIRO_FORMAT_RGB24, 8, 8},
        {"frame with alpha", 1280, 720, CAIRO_FORMAT_ARGB32, 8, 8},
        {"cell past the right edge", 1280, 720, CAIRO_FORMAT_RGB24, 100, 8},
        {"cell past the bottom", 1280, 720, CAIRO_FORMAT_RGB24, 8, 200},
        {"cell left of the sheet", 1280, 720, CAIRO_FORMAT_RGB24, -1, 8},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        const Image frame(
            cairo_image_surface_create(refusal.format, refusal.width, refusal.height));
        const Image sheet(400, 300);
        ContactSheet::PaintBackground(sheet.Surface());
        const std::vector<unsigned char> before(
            sheet.Data(), sheet.Data() + static_cast<std::ptrdiff_t>(sheet.Stride()) * 300);
        EXPECT_FALSE(thumbnailer.Draw(frame, sheet.Surface(), refusal.x, refusal.y));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), sheet.Data())) << "painted";
    }
}

} // namespace

#endif
