// The contact sheet painted one row of thumbnails at a time: the same pixels, and the same file,
// as the sheet painted whole.

#if defined(TACTORA_PNG)

#include "RunFolder.h"
#include "host/outputs/ContactSheet.h"
#include "host/render/Font.h"
#include "host/render/Image.h"
#include "host/render/PngFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::outputs::ContactSheet;
using host::render::Image;
using host::render::PixelRows;
using host::render::SheetLayout;

// Every frame different (a gradient that moves with the frame, and noise), so that a thumbnail
// in the wrong cell or a band out of its place shows.
Image Frame(std::int32_t width, std::int32_t height, std::uint32_t index) {
    Image image(width, height);
    // Cairo wants a flush before the pixels are touched directly and cairo_surface_mark_dirty
    // after; without the pair it could draw from stale data.
    cairo_surface_flush(image.Surface());
    unsigned char* data = cairo_image_surface_get_data(image.Surface());
    // The seed depends on the index alone, so a frame built twice has the same noise; the + 1
    // starts frame 0 at seed 1.
    std::mt19937 random(index + 1);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // The left half is the gradient and the right half the noise. In frame 1 the pixel at
            // x 0, y 0 is 0x0d0001: 0 + 1 * 13 in the red byte, 0 in the green, the index in the
            // blue. A frame one pixel wide has width / 2 == 0 and is all noise.
            std::uint32_t pixel =
                x < width / 2 ? static_cast<std::uint32_t>(((x + index * 13) & 0xff) << 16 |
                                                           ((y * 255 / height) & 0xff) << 8 | index)
                              : random() & 0xffffff;
            // Rows are reached through the stride, which cairo chooses, and pixels are four bytes
            // wide; memcpy writes them without an aliased pointer.
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * image.Stride() + x * 4, &pixel,
                        sizeof pixel);
        }
    }
    cairo_surface_mark_dirty(image.Surface());
    return image;
}

std::string Label(std::size_t index) {
    return "frame " + std::to_string(index * 7);
}

// One row of the table is one test. When added and count differ, the layout still follows count,
// and frames past it get no cell.
struct SheetCase {
    const char* name;
    std::size_t count; // frames the sheet is laid out for
    std::size_t added; // frames added
    std::int32_t width, height;
};

// Full and partial last rows, labels and none, a run that stops before the frames it announced
// and one that plays more than it announced.
const SheetCase kSheets[] = {
    {"one_pixel_frame", 1, 1, 1, 1},    {"default_look", 16, 16, 1280, 720},
    {"partial_last_row", 7, 7, 37, 23}, {"tall_frames_no_labels", 5, 5, 9, 300},
    {"stopped_early", 10, 4, 64, 48},   {"more_frames_than_announced", 3, 5, 33, 17},
    {"nothing_added", 6, 0, 50, 50},
};

// RunFolder supplies the folder and the file reading; the parameter interface supplies GetParam.
// The run's test has a fixture of its own because it takes no parameter.
class ContactSheetTest : public RunFolder, public ::testing::WithParamInterface<SheetCase> {};
class ContactSheetRun : public RunFolder {};

TEST_P(ContactSheetTest, RowByRowGivesThePixelsAndTheFileOfTheSheetPaintedWhole) {
    const SheetCase& sheet = GetParam();
    std::vector<Image> frames;
    // The frames are kept because both paintings need them: the streamed one first, the whole one
    // after it.
    for (std::size_t i = 0; i < sheet.added; ++i) {
        frames.push_back(Frame(sheet.width, sheet.height, static_cast<std::uint32_t>(i)));
    }

    // Row by row, into memory and into a file at once.
    std::vector<std::uint32_t> streamed;
    // Counted apart from the pixels, so that a missing or surplus band is caught before the
    // streamed pixels are indexed.
    std::int32_t streamedRows = 0;
    std::optional<host::render::PngStream> png;
    // The call-back uses rows, the object being constructed here, so no band may arrive before the
    // constructor has returned. The file is opened at the first band, when the layout's width and
    // height can be asked for.
    ContactSheet rows(sheet.count, {sheet.width, sheet.height}, [&](const PixelRows& band) {
        if (!png) {
            png.emplace(dir / "rows.png", "rows.png", rows.Layout().width, rows.Layout().height);
        }
        png->Write(band);
        ASSERT_EQ(band.width, rows.Layout().width);
        // A band's rows may be padded, so they are copied one at a time at band.width pixels;
        // streamed is then a tightly packed picture, indexed below as y * width + x.
        for (std::int32_t y = 0; y < band.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                band.data + static_cast<std::ptrdiff_t>(y) * band.stride);
            streamed.insert(streamed.end(), row, row + band.width);
        }
        streamedRows += band.height;
    });
    for (std::size_t i = 0; i < frames.size(); ++i) {
        rows.Add(i, frames[i], Label(i));
    }
    // Rows not yet handed over have to come out by here. With nothing_added the loop above does
    // not run at all, yet the full height is still expected.
    rows.Finish();
    // The stream exists only if a band arrived, so this has to stop the test before png is
    // dereferenced.
    ASSERT_TRUE(png.has_value());
    png->Finish();

    // The whole sheet in one picture.
    const SheetLayout layout = rows.Layout();
    const Image whole(layout.width, layout.height);
    ContactSheet::PaintBackground(whole.Surface());
    const host::render::Font font;
    cairo_t* cr = cairo_create(whole.Surface());
    // The stride picks which frames get a cell: with a stride of 2, frames 0, 2 and 4 would go to
    // cells 0, 1 and 2. The smaller count bounds the loop both ways: 10 announced and 4 added
    // paints from the first 4, 3 announced and 5 added from the first 3.
    for (std::size_t i = 0; i < std::min(sheet.added, sheet.count); i += layout.stride) {
        const std::size_t shown = i / layout.stride;
        ContactSheet::PaintCell(cr, layout, font, frames[i], Label(i), layout.X(shown),
                                layout.Y(shown));
    }
    cairo_destroy(cr);
    whole.WritePng(dir / "whole.png");

    // An assertion and not an expectation, because the loop below reads streamed up to
    // layout.height rows and would run past its end if rows were missing.
    ASSERT_EQ(streamedRows, layout.height);
    std::int64_t differing = 0;
    for (std::int32_t y = 0; y < layout.height; ++y) {
        for (std::int32_t x = 0; x < layout.width; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel,
                        whole.Data() + static_cast<std::ptrdiff_t>(y) * whole.Stride() + x * 4,
                        sizeof pixel);
            const std::uint32_t got =
                streamed[static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.width) +
                         static_cast<std::size_t>(x)];
            // The top byte is masked off, as it holds no colour; the differing pixels are counted
            // so that a failure gives one number and not a message for each pixel.
            differing += ((pixel ^ got) & 0xffffff) != 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0) << "pixels differ from the sheet painted whole";
    // Compared as a plain bool, so that a failure does not print the bytes of two PNG files.
    EXPECT_TRUE(read(dir / "rows.png") == read(dir / "whole.png")) << "the same file";
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sheets, ContactSheetTest, ::testing::ValuesIn(kSheets),
                         [](const auto& row) { return std::string(row.param.name); });

// The sheet of a run, its thumbnails painted on a thread of their own while the frames are
// played, against the sheet painted whole from the run's pictures.
TEST_F(ContactSheetRun, TheRunsSheetIsTheSheetPaintedWholeFromItsPictures) {
    const fs::path folder = dir / "pictures";
    // The run writes both the pictures read back below and the contact sheet they are checked
    // against.
    ASSERT_EQ(run({"--plugin", TACTORA_PLUGIN_PATH, "--png", "--out", folder.string()}), 0)
        << err.str();
    std::vector<Image> frames;
    std::vector<std::string> labels;
    // Stops at the first missing picture, so a gap would shorten the list; the count of 16 below,
    // frames 0 to 450, catches that.
    for (int frame = 0; fs::exists(folder / host::outputs::FrameFileName(frame)); frame += 30) {
        frames.push_back(Image::ReadPng(folder / host::outputs::FrameFileName(frame)));
        labels.push_back("frame " + std::to_string(frame));
    }
    ASSERT_EQ(frames.size(), 16u) << "the default replay's snapshots, every 30th frame";
    const SheetLayout layout = host::render::LayOutSheet(frames.size(), 1280, 720);
    const Image whole(layout.width, layout.height);
    ContactSheet::PaintBackground(whole.Surface());
    const host::render::Font font;
    cairo_t* cr = cairo_create(whole.Surface());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The index serves as the cell number directly, which holds as long as the layout gives
        // each of the 16 frames its own cell.
        ContactSheet::PaintCell(cr, layout, font, frames[i], labels[i], layout.X(i), layout.Y(i));
    }
    cairo_destroy(cr);
    whole.WritePng(dir / "whole.png");
    EXPECT_TRUE(read(folder / "contact-sheet.png") == read(dir / "whole.png")) << "the same file";
}

// On Linux /dev/full opens normally and fails writes with a full-disk error. The error may surface
// in Write or only in Finish when output is buffered, so both are inside the try.
TEST(PngStream, AWriteErrorNamesThePicture) {
    const Image picture = Frame(320, 180, 3);
    try {
        host::render::PngStream png("/dev/full", "out/contact-sheet.png", 320, 360);
        // Two pictures of 180 rows fill the 360 announced, so the stream is complete and the write
        // error is the one left to see.
        for (int half = 0; half < 2; ++half) {
            png.Write({picture.Data(), picture.Stride(), picture.Width(), picture.Height()});
        }
        png.Finish();
        ADD_FAILURE() << "no error";
    } catch (const host::render::RenderError& error) {
        // rfind with position 0 matches only at the start, so the text must begin with the name
        // given as second argument, not with the path opened; the system's reason after it is left
        // open.
        EXPECT_EQ(
            std::string(error.what()).rfind("out/contact-sheet.png: cannot write the picture: ", 0),
            0u)
            << error.what();
    }
}

} // namespace

#endif
