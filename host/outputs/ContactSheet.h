#pragma once

// Small copies of frames side by side, each labelled; and the output that collects the
// scenario's snapshot frames into one and writes it as the run goes.
//
// The sheet is never held whole: each row of thumbnails is handed on once its last thumbnail is
// in and its memory given back, so that the sheet takes the same memory for a run of any length.

#include "FrameOutput.h"
#include "PictureQueue.h"
#include "Pictures.h"
#include "host/render/Font.h"
#include "host/render/Image.h"
#include "host/render/PngFile.h"
#include "host/render/SheetLayout.h"
#include "host/render/Thumbnail.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace host::outputs {

class ContactSheet {
public:
    // Takes the sheet's rows of pixels, top to bottom, each band once and in order.
    using RowSink = std::function<void(const render::PixelRows& rows)>;

    ContactSheet(std::size_t count, Vector2 frameSize, RowSink sink);
    // Whether the frame added `index`-th (from 0) is shown: not past `count`, and every
    // stride-th one when there are more frames than cells.
    bool Shows(std::size_t index) const;
    // The frame added `index`-th, the indexes rising from one call to the next; nothing if it
    // is not shown.
    void Add(std::size_t index, const render::Image& frame, const std::string& label);
    // Hands on the rows not yet handed on: the cells of frames never added stay empty.
    void Finish();
    const render::SheetLayout& Layout() const { return layout_; }

    // Paints one frame's thumbnail and label with its top-left corner at (x, y) of `cr`, all with
    // Cairo: what the sheet's own faster thumbnails are held to.
    static void PaintCell(cairo_t* cr, const render::SheetLayout& layout, const render::Font& font,
                          const render::Image& frame, const std::string& label, double x, double y);
    // The two halves of PaintCell.
    static void PaintThumbnail(cairo_t* cr, const render::SheetLayout& layout,
                               const render::Image& frame, double x, double y);
    static void PaintLabel(cairo_t* cr, const render::SheetLayout& layout, const render::Font& font,
                           const std::string& label, double x, double y);
    // Paints the sheet's background over the whole of `surface`.
    static void PaintBackground(cairo_surface_t* surface);

private:
    // The whole sheet as one surface, so that every thumbnail is painted where and exactly as it
    // would be on a sheet held whole, but only the rows being painted take memory.
    class Pixels {
    public:
        Pixels(std::int32_t width, std::int32_t height);
        ~Pixels();
        Pixels(const Pixels&) = delete;
        Pixels& operator=(const Pixels&) = delete;
        cairo_surface_t* Surface() const { return surface_; }
        render::PixelRows Rows(std::int32_t top, std::int32_t count) const;
        // Gives the memory of rows [top, top + count) back; they read as zeros afterwards.
        void Release(std::int32_t top, std::int32_t count);

    private:
        void* memory_ = nullptr;
        std::size_t bytes_ = 0;
        int stride_ = 0;
        cairo_surface_t* surface_ = nullptr;
    };

    std::int32_t BandHeight() const; // a row of thumbnails, their labels and the gap under them
    // Paints the background over rows [top, top + count).
    void PaintBand(std::int32_t top, std::int32_t count);
    // Hands on the next `count` rows and gives their memory back.
    void HandOn(std::int32_t count);

    std::size_t count_;
    render::SheetLayout layout_;
    RowSink sink_;
    Pixels pixels_;
    std::int32_t handedOn_ = 0; // rows, from the top
    bool bandPainted_ = false;  // the background of the rows after handedOn_ is in
    render::Font font_;
    render::Thumbnailer thumbnailer_; // Cairo's thumbnails, computed directly
};

// Which frames an output keeps.
using FrameFilter = std::function<bool(std::int64_t frame)>;

// The thumbnails are painted on a thread of their own (PictureQueue) while the frame loop plays
// and paints the next frames. The sheet's file is staged on the program's thread; the thread only
// ever opens it.
class ContactSheetOutput : public FrameOutput {
public:
    ContactSheetOutput(Pictures& pictures, FrameFilter keep, std::size_t count, Vector2 frameSize,
                       std::filesystem::path file, StageFile stage);

    // Throws the RenderError of the sheet's file if it has failed by now.
    void Consume(const FrameRecord& frame) override;
    // Waits for the thumbnails still queued and writes the rest of the sheet.
    void Finish() override;

private:
    void Put(const render::PixelRows& rows); // on the sheet's thread

    Pictures& pictures_;
    FrameFilter keep_;
    std::filesystem::path file_;
    StageFile stage_;
    std::optional<std::filesystem::path> staged_;
    std::optional<render::PngStream> png_; // opened with the first rows
    ContactSheet sheet_;
    std::size_t offered_ = 0; // frames kept so far
    PictureQueue queue_;      // last: its thread stops before the sheet goes
};

} // namespace host::outputs
