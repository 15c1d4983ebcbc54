/*
 * Streams a picture into a PNG file through libpng and a write buffer. The PngStream constructor
 * opens the file and writes the header, Write adds rows in order, and Finish requires the full
 * count, ends the PNG, drains the buffer and closes. A libpng failure jumps to the setjmp in
 * Start, PutRows or End, which then returns false, and Fail closes the file and throws.
 * WritePngFile makes the same calls for a picture held whole.
 */
#include "PngFile.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace host::render {

namespace {

// zlib's fastest level and no row filter: chosen by benchmarks/png_bench on the host's
// frames (docs/performance.md).
constexpr int kLevel = 1;
constexpr int kStrategy = Z_DEFAULT_STRATEGY;
constexpr int kFilters = PNG_FILTER_NONE;

// The open file, written through a buffer of our own so that a failed write keeps its errno.
struct Sink {
    int fd = -1;
    std::vector<unsigned char> buffer;
    int error = 0; // errno of the first failed write

    // A write may take only part: of 300000 bytes with 200000 taken, the next pass starts at
    // offset 200000. A result of 0 is stored as ENOSPC, since looping on it might never end.
    bool Drain() {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n = write(fd, buffer.data() + done, buffer.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        buffer.clear();
        return true;
    }
};

constexpr std::size_t kBufferBytes = 256 * 1024;

void Put(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->buffer.insert(sink->buffer.end(), data, data + length);
    if (sink->buffer.size() >= kBufferBytes && !sink->Drain()) {
        // png_error does not return: it reaches OnError, which jumps out of libpng while
        // sink->error keeps the cause.
        png_error(png, "write failed");
    }
}

// Needed although it does nothing: given a null flush function, libpng uses its own, which takes
// the io pointer for a FILE.
void Flush(png_structp) {}

[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng leaves these functions by longjmp when it fails, so nothing in them has a destructor.
bool Start(png_structp png, png_infop info, Sink& sink, std::int32_t width, std::int32_t height) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, &sink, &Put, &Flush);
    png_set_compression_level(png, kLevel);
    png_set_compression_strategy(png, kStrategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilters);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Each pixel is the bytes B, G, R, X on a little-endian machine and X, R, G, B on a big-endian
    // one; libpng drops the X and puts the rest in PNG's R, G, B order.
    const std::uint32_t one = 1;
    const bool littleEndian = *reinterpret_cast<const unsigned char*>(&one) == 1;
    // Comes after png_write_info because on writing png_set_filler needs the colour type recorded
    // there.
    png_set_filler(png, 0, littleEndian ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    // The word 0x00112233 lies in memory as 33 22 11 00: the filler setting drops the 00 and this
    // swap gives 11 22 33.
    if (littleEndian) {
        png_set_bgr(png);
    }
    return true;
}

bool PutRows(png_structp png, const PixelRows& rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    for (std::int32_t y = 0; y < rows.height; ++y) {
        // Widened first: row 40000 at a stride of 60000 is 2.4e9 bytes in, more than a 32-bit int
        // holds.
        png_write_row(png, rows.data + static_cast<std::ptrdiff_t>(y) * rows.stride);
    }
    return true;
}

bool End(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_write_end(png, info);
    return true;
}

std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

struct PngStream::State {
    std::string name;
    std::int32_t width = 0, height = 0;
    std::int32_t written = 0; // rows
    Sink sink;
    // Null once Close has run, after a failure or after Finish; Write and Finish then refuse to go
    // on.
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~State() { Close(); }

    // Closes the file; the result of close(2), or 0 if it was closed already.
    int Close() {
        if (png != nullptr) {
            png_destroy_write_struct(&png, &info);
        }
        if (sink.fd < 0) {
            return 0;
        }
        const int closed = close(sink.fd);
        // Cleared whatever close returned, so a number the system may hand out again is not closed
        // twice.
        sink.fd = -1;
        return closed != 0 && errno != EINTR ? errno : 0;
    }
};

PngStream::PngStream(const std::filesystem::path& file, std::string name, std::int32_t width,
                     std::int32_t height, PngTarget target)
    : state_(std::make_unique<State>()) {
    state_->name = std::move(name);
    state_->width = width;
    state_->height = height;
    // Tested before open, so a bad size does not empty a file that is there.
    if (width <= 0 || height <= 0) {
        Fail("it has no pixels");
    }
    const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (target == PngTarget::Create ? O_CREAT : 0);
    Sink& sink = state_->sink;
    do {
        sink.fd = open(file.c_str(), flags, 0666);
    } while (sink.fd < 0 && errno == EINTR);
    if (sink.fd < 0) {
        Fail(Reason(errno));
    }
    // Put drains only after appending, so the buffer can pass the threshold; the extra 64 KiB
    // takes that overrun without a reallocation for chunks up to that size.
    sink.buffer.reserve(kBufferBytes + 64 * 1024);
    state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
    if (state_->png != nullptr) {
        state_->info = png_create_info_struct(state_->png);
    }
    if (state_->info == nullptr || !Start(state_->png, state_->info, sink, width, height)) {
        Fail(sink.error != 0 ? Reason(sink.error) : "out of memory");
    }
}

PngStream::~PngStream() = default;

void PngStream::Write(const PixelRows& rows) {
    State& state = *state_;
    if (state.png == nullptr) {
        Fail("the picture has failed already");
    }
    if (rows.height <= 0) {
        return;
    }
    // Subtracting cannot overflow, as written stays between 0 and height; with 90 of 100 rows
    // written, a block of 11 is refused.
    if (rows.data == nullptr || rows.width != state.width ||
        rows.height > state.height - state.written) {
        Fail("rows that do not fit the picture");
    }
    if (!PutRows(state.png, rows)) {
        Fail(state.sink.error != 0 ? Reason(state.sink.error) : "out of memory");
    }
    state.written += rows.height;
}

void PngStream::Finish() {
    State& state = *state_;
    if (state.png == nullptr) {
        Fail("the picture has failed already");
    }
    if (state.written != state.height) {
        Fail("it ends after " + std::to_string(state.written) + " of its " +
             std::to_string(state.height) + " rows");
    }
    // End can leave the last chunks in the buffer, so Drain has to follow it.
    if (!End(state.png, state.info) || !state.sink.Drain()) {
        Fail(state.sink.error != 0 ? Reason(state.sink.error) : "out of memory");
    }
    // A delayed write error may show only at close, so its result counts too.
    if (const int error = state.Close(); error != 0) {
        Fail(Reason(error));
    }
}

void PngStream::Fail(const std::string& why) {
    state_->Close();
    throw RenderError(state_->name + ": cannot write the picture: " + why);
}

void WritePngFile(const PixelRows& rows, const std::filesystem::path& file, const std::string& name,
                  PngTarget target) {
    if (rows.data == nullptr) {
        throw RenderError(name + ": cannot write the picture: it has no pixels");
    }
    PngStream stream(file, name, rows.width, rows.height, target);
    stream.Write(rows);
    stream.Finish();
}

} // namespace host::render
