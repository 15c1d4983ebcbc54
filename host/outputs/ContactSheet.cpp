/*
 * Paints thumbnails onto one tall sheet and passes it on from top to bottom in bands, giving back
 * the memory of each band once it is handed on. ContactSheetOutput picks the frames and queues
 * their pictures; the queue's callback adds them to the sheet, whose sink writes the rows to a
 * PNG. Pictures have to arrive in rising order, because rows already handed on are gone. Finish
 * comes last and hands on whatever is left.
 */
#include "ContactSheet.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace host::outputs {

ContactSheet::Pixels::Pixels(std::int32_t width, std::int32_t height)
    : stride_(cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width)) {
    // Both factors are widened first, so a large sheet does not overflow a 32-bit product.
    bytes_ = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height);
    // Pages are only given memory once written to.
    memory_ = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // A failed mapping is reported by MAP_FAILED, which is not null.
    if (memory_ == MAP_FAILED) {
        memory_ = nullptr;
        throw render::RenderError("cannot make the contact sheet: " +
                                  std::error_code(errno, std::generic_category()).message());
    }
    surface_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(memory_),
                                                   CAIRO_FORMAT_RGB24, width, height, stride_);
    // The destructor does not run when a constructor throws, so both resources are released by
    // hand here. The reason is copied out before the surface goes.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_surface_status(surface_));
        cairo_surface_destroy(surface_);
        munmap(memory_, bytes_);
        throw render::RenderError("cannot make the contact sheet: " + reason);
    }
}

// Cairo does not own the memory it draws into, so the surface goes first, while its pixels are
// still mapped.
ContactSheet::Pixels::~Pixels() {
    cairo_surface_destroy(surface_);
    munmap(memory_, bytes_);
}

// The flush completes pending drawing before the bytes are read directly. The rows are a view into
// the mapping, to be used before Release drops them.
render::PixelRows ContactSheet::Pixels::Rows(std::int32_t top, std::int32_t count) const {
    cairo_surface_flush(surface_);
    return {static_cast<const unsigned char*>(memory_) + static_cast<std::ptrdiff_t>(top) * stride_,
            stride_, cairo_image_surface_get_width(surface_), count};
}

void ContactSheet::Pixels::Release(std::int32_t top, std::int32_t count) {
    // Not the page the rows share with the next ones.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // With pages of 4096 bytes, a stride of 1200, top 10 and count 20, the rows span bytes 12000
    // to 36000. Bytes 8192 to 32768 are dropped, and the page from 32768 stays for the rows that
    // follow.
    const std::size_t begin = static_cast<std::size_t>(top) * static_cast<std::size_t>(stride_);
    const std::size_t end =
        begin + static_cast<std::size_t>(count) * static_cast<std::size_t>(stride_);
    const std::size_t first = begin / page * page; // the rows above are handed on already
    const std::size_t last = end / page * page;
    // Rows that end within their first page release nothing; a later call takes that page, as its
    // start is rounded down. Dropped pages would read back as zeros.
    if (first < last) {
        madvise(static_cast<unsigned char*>(memory_) + first, last - first, MADV_DONTNEED);
    }
}

namespace {

constexpr double kBackground[] = {0.12, 0.12, 0.14};

void SetBackground(cairo_t* cr) {
    cairo_set_source_rgb(cr, kBackground[0], kBackground[1], kBackground[2]);
}

} // namespace

// pixels_ and thumbnailer_ take their sizes from layout_, so layout_ has to be initialised before
// them.
ContactSheet::ContactSheet(std::size_t count, Vector2 frameSize, RowSink sink)
    : count_(count), layout_(render::LayOutSheet(count, frameSize.X, frameSize.Y)),
      sink_(std::move(sink)), pixels_(layout_.width, layout_.height),
      thumbnailer_(frameSize.X, frameSize.Y, layout_.thumbWidth, layout_.thumbHeight) {}

void ContactSheet::PaintBackground(cairo_surface_t* surface) {
    cairo_t* cr = cairo_create(surface);
    SetBackground(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
}

void ContactSheet::PaintThumbnail(cairo_t* cr, const render::SheetLayout& layout,
                                  const render::Image& frame, double x, double y) {
    const std::int32_t thumbWidth = layout.thumbWidth, thumbHeight = layout.thumbHeight;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, thumbWidth, thumbHeight);
    cairo_clip(cr);
    // Moving comes before scaling, so x and y stay in sheet pixels. A frame 1920 wide in a
    // thumbnail 320 wide is then drawn at a sixth, and the clip keeps the paint inside its cell.
    cairo_translate(cr, x, y);
    cairo_scale(cr, static_cast<double>(thumbWidth) / frame.Width(),
                static_cast<double>(thumbHeight) / frame.Height());
    cairo_set_source_surface(cr, frame.Surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
}

void ContactSheet::PaintLabel(cairo_t* cr, const render::SheetLayout& layout,
                              const render::Font& font, const std::string& label, double x,
                              double y) {
    if (layout.labelHeight > 0) {
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        font.Draw(cr, label, x, y + layout.thumbHeight + 2, 1.0f, 1.0f);
    }
}

void ContactSheet::PaintCell(cairo_t* cr, const render::SheetLayout& layout,
                             const render::Font& font, const render::Image& frame,
                             const std::string& label, double x, double y) {
    PaintThumbnail(cr, layout, frame, x, y);
    PaintLabel(cr, layout, font, label, x, y);
}

// A row of cells with the gap below it; the gap above the first row is handed on separately. A
// thumbnail of 90, a label of 14 and a gap of 8 make 112.
std::int32_t ContactSheet::BandHeight() const {
    return layout_.thumbHeight + layout_.labelHeight + layout_.gap;
}

// The layout's stride counts frames, not bytes: with 10 frames and a stride of 3, indexes 0, 3, 6
// and 9 are shown.
bool ContactSheet::Shows(std::size_t index) const {
    return index < count_ && index % layout_.stride == 0;
}

void ContactSheet::Add(std::size_t index, const render::Image& frame, const std::string& label) {
    if (!Shows(index)) {
        return;
    }
    const std::size_t shown = index / layout_.stride;
    if (handedOn_ == 0) {
        PaintBand(0, layout_.gap); // the gap above the first row
        HandOn(layout_.gap);
    }
    // The first picture of a row paints the background; later ones find the flag set and leave
    // their neighbours intact.
    if (!bandPainted_) {
        PaintBand(handedOn_, BandHeight());
    }
    const std::int32_t x = layout_.X(shown), y = layout_.Y(shown);
    cairo_t* cr = cairo_create(pixels_.Surface());
    // When the thumbnailer returns false, Cairo scales the picture instead.
    if (!thumbnailer_.Draw(frame, pixels_.Surface(), x, y)) {
        PaintThumbnail(cr, layout_, frame, x, y);
    }
    PaintLabel(cr, layout_, font_, label, x, y);
    cairo_destroy(cr);
    // The last column completes the row: with 4 columns, that is at shown 3, 7 and 11.
    if (shown % static_cast<std::size_t>(layout_.columns) ==
        static_cast<std::size_t>(layout_.columns) - 1) {
        HandOn(BandHeight());
    }
}

void ContactSheet::Finish() {
    if (handedOn_ == 0) {
        PaintBand(0, layout_.gap);
        HandOn(layout_.gap);
    }
    while (handedOn_ < layout_.height) {
        // A row with some pictures in it is handed on as it is, since painting it again would
        // erase them. Rows that got none are painted as plain background.
        if (!bandPainted_) {
            PaintBand(handedOn_, BandHeight());
        }
        HandOn(BandHeight());
    }
}

void ContactSheet::PaintBand(std::int32_t top, std::int32_t count) {
    cairo_t* cr = cairo_create(pixels_.Surface());
    SetBackground(cr);
    cairo_rectangle(cr, 0, top, layout_.width, count);
    cairo_fill(cr);
    cairo_destroy(cr);
    bandPainted_ = true;
}

// The sink has to be done with the rows before it returns, because Release then drops their pages.
// Clearing the flag makes the next row paint its own background.
void ContactSheet::HandOn(std::int32_t count) {
    sink_(pixels_.Rows(handedOn_, count));
    pixels_.Release(handedOn_, count);
    handedOn_ += count;
    bandPainted_ = false;
}

// Both callbacks hold `this`, so the object has to stay at one address while they are in use.
ContactSheetOutput::ContactSheetOutput(Pictures& pictures, FrameFilter keep, std::size_t count,
                                       Vector2 frameSize, std::filesystem::path file,
                                       StageFile stage)
    : pictures_(pictures), keep_(std::move(keep)), file_(std::move(file)), stage_(std::move(stage)),
      sheet_(count, frameSize, [this](const render::PixelRows& rows) { Put(rows); }),
      queue_([this](const render::Image& frame, PictureQueue::Tag tag) {
          sheet_.Add(tag.index, frame, "frame " + std::to_string(tag.frame));
      }) {}

void ContactSheetOutput::Consume(const FrameRecord& frame) {
    if (!keep_(frame.frame)) {
        return;
    }
    // Counts each frame the filter keeps, shown or not, because the sheet picks its pictures by
    // that index.
    const std::size_t index = offered_++;
    if (!sheet_.Shows(index)) {
        return;
    }
    // Done before the push, as the queued picture can lead to Put, which reads the staged path.
    if (!staged_) {
        staged_ = stage_(file_);
    }
    queue_.Push(pictures_.Of(frame), {index, frame.frame});
}

void ContactSheetOutput::Finish() {
    // With no picture shown, the path has not been staged yet, and the background still has to be
    // written.
    if (!staged_) {
        staged_ = stage_(file_);
    }
    // Draining first lets the queued pictures reach the sheet before its remaining rows are closed
    // off.
    queue_.Drain();
    // The thread is idle until another picture comes, and none will: the rest is written here.
    sheet_.Finish();
    png_->Finish();
}

void ContactSheetOutput::Put(const render::PixelRows& rows) {
    // Opened with the first rows to arrive, at the full size of the sheet; later bands go to the
    // same writer.
    if (!png_) {
        const render::SheetLayout& layout = sheet_.Layout();
        png_.emplace(*staged_, file_.string(), layout.width, layout.height,
                     render::PngTarget::Existing);
    }
    png_->Write(rows);
}

} // namespace host::outputs
