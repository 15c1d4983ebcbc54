// PNG pictures written on several threads: the same files one thread writes, the pixels exactly
// as painted, and a failure that names its file and leaves nothing behind.

#if defined(TACTORA_PNG)

#include "RunFolder.h"
#include "host/outputs/PngWriter.h"
#include "host/render/Image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::outputs::PngWriter;
using host::render::Image;

struct Canvas {
    const char* name;
    std::int32_t width, height;
};

// Odd widths make rows whose bytes are no multiple of the word size; a tall picture has many
// short rows, a wide one few long ones.
const Canvas kCanvases[] = {
    {"one_pixel", 1, 1},     {"odd", 7, 5},       {"tall", 3, 1000},         {"wide", 1001, 3},
    {"odd_frame", 641, 361}, {"odd_again", 7, 5}, {"one_pixel_again", 1, 1},
};

// Flat areas, gradients and noise, as painted frames have; the unused top byte of each pixel
// is set too, and must not reach the file.
Image Painted(const Canvas& canvas, std::uint32_t seed) {
    Image image(canvas.width, canvas.height);
    cairo_surface_flush(image.Surface());
    unsigned char* data = cairo_image_surface_get_data(image.Surface());
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < canvas.height; ++y) {
        for (std::int32_t x = 0; x < canvas.width; ++x) {
            std::uint32_t pixel = 0;
            if (x < canvas.width / 3) {
                pixel = 0x8ca8c7; // sky
            } else if (x < 2 * canvas.width / 3) {
                pixel = static_cast<std::uint32_t>((x * 255 / canvas.width) << 16 |
                                                   (y * 255 / canvas.height) << 8 | 0x40);
            } else {
                pixel = random() & 0xffffff;
            }
            pixel |= (random() & 0xff) << 24;
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * image.Stride() + x * 4, &pixel,
                        sizeof pixel);
        }
    }
    cairo_surface_mark_dirty(image.Surface());
    return image;
}

class PngWriterTest : public RunFolder {
protected:
    // An empty file, as the run's staging makes.
    fs::path staged(const std::string& name) {
        std::ofstream(dir / name, std::ios::binary);
        return dir / name;
    }
};

TEST_F(PngWriterTest, ThreadsWriteTheFilesOneThreadWritesWithThePixelsAsPainted) {
    // One writer for every canvas, so that its buffers go from one size to another.
    PngWriter writer(3);
    std::vector<Image> pictures;
    for (std::size_t i = 0; i < std::size(kCanvases); ++i) {
        pictures.push_back(Painted(kCanvases[i], static_cast<std::uint32_t>(i) + 1));
        writer.Write(pictures.back(), staged(std::string(kCanvases[i].name) + ".png"),
                     kCanvases[i].name);
    }
    writer.Finish();
    for (std::size_t i = 0; i < std::size(kCanvases); ++i) {
        const Canvas& canvas = kCanvases[i];
        SCOPED_TRACE(canvas.name);
        const fs::path alone = dir / (std::string(canvas.name) + "-one-thread.png");
        pictures[i].WritePng(alone);
        const std::string parallel = read(dir / (std::string(canvas.name) + ".png"));
        ASSERT_FALSE(parallel.empty());
        EXPECT_TRUE(parallel == read(alone)) << "the same bytes";

        const Image back = Image::ReadPng(dir / (std::string(canvas.name) + ".png"));
        ASSERT_EQ(back.Width(), canvas.width);
        ASSERT_EQ(back.Height(), canvas.height);
        std::int64_t differing = 0;
        for (std::int32_t y = 0; y < canvas.height; ++y) {
            for (std::int32_t x = 0; x < canvas.width; ++x) {
                differing += back.Pixel(x, y) != pictures[i].Pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << "pixels changed by the round trip";
    }
}

TEST_F(PngWriterTest, AFailedPictureNamesItsFileAndNoMissingFileIsMade) {
    struct Case {
        const char* name;
        fs::path file;
    };
    const Case cases[] = {
        {"full_device", "/dev/full"},
        // A staging file removed under the writer (a stop signal's handler does that).
        {"staging_file_gone", dir / "gone.png"},
    };
    const Image picture = Painted({"frame", 320, 180}, 9);
    for (const unsigned threads : {0u, 2u}) {
        for (const Case& failing : cases) {
            SCOPED_TRACE(std::string(failing.name) + ", threads " + std::to_string(threads));
            PngWriter writer(threads);
            auto writeAll = [&] {
                for (int frame = 0; frame < 6; ++frame) {
                    const std::string name = "out/frame-" + std::to_string(frame) + ".png";
                    writer.Write(picture, frame == 3 ? failing.file : staged("f.png"), name);
                }
                writer.Finish();
            };
            try {
                writeAll();
                ADD_FAILURE() << "no error";
            } catch (const host::render::RenderError& error) {
                EXPECT_EQ(std::string(error.what())
                              .rfind("out/frame-3.png: cannot write the "
                                     "picture: ",
                                     0),
                          0u)
                    << error.what();
            }
            EXPECT_FALSE(fs::exists(dir / "gone.png"));
        }
    }
}

} // namespace

#endif
