#include "PngFile.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace host::render {

namespace {

// zlib's fastest level with the "up" row filter: chosen by benchmarks/png_bench on the host's
// frames (docs/performance.md).
constexpr int kLevel = 1;
constexpr int kStrategy = Z_DEFAULT_STRATEGY;
constexpr int kFilters = PNG_FILTER_NONE;

// The open file, written through a buffer of our own so that a failed write keeps its errno.
struct Sink {
    int fd = -1;
    std::vector<unsigned char> buffer;
    int error = 0; // errno of the first failed write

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
        png_error(png, "write failed");
    }
}

void Flush(png_structp) {}

[[noreturn]] void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// libpng leaves this function by longjmp when it fails, so nothing here has a destructor.
bool Encode(const PixelRows& rows, Sink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, &Put, &Flush);
    png_set_compression_level(png, kLevel);
    png_set_compression_strategy(png, kStrategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kFilters);
    png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width),
                 static_cast<png_uint_32>(rows.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    // Each pixel is the bytes B, G, R, X on a little-endian machine and X, R, G, B on a big-endian
    // one; libpng drops the X and puts the rest in PNG's R, G, B order.
    const std::uint32_t one = 1;
    const bool littleEndian = *reinterpret_cast<const unsigned char*>(&one) == 1;
    png_set_filler(png, 0, littleEndian ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    if (littleEndian) {
        png_set_bgr(png);
    }
    for (std::int32_t y = 0; y < rows.height; ++y) {
        png_write_row(png, rows.data + static_cast<std::ptrdiff_t>(y) * rows.stride);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

} // namespace

void WritePngFile(const PixelRows& rows, const std::filesystem::path& file, const std::string& name,
                  PngTarget target) {
    auto fail = [&](const std::string& why) {
        throw RenderError(name + ": cannot write the picture: " + why);
    };
    if (rows.width <= 0 || rows.height <= 0 || rows.data == nullptr) {
        fail("it has no pixels");
    }
    const int flags = O_WRONLY | O_TRUNC | O_CLOEXEC | (target == PngTarget::Create ? O_CREAT : 0);
    Sink sink;
    do {
        sink.fd = open(file.c_str(), flags, 0666);
    } while (sink.fd < 0 && errno == EINTR);
    if (sink.fd < 0) {
        fail(Reason(errno));
    }
    sink.buffer.reserve(kBufferBytes + 64 * 1024);
    const bool encoded = Encode(rows, sink) && sink.Drain();
    const int closed = close(sink.fd);
    if (!encoded) {
        fail(sink.error != 0 ? Reason(sink.error) : "out of memory");
    }
    if (closed != 0 && errno != EINTR) {
        fail(Reason(errno));
    }
}

} // namespace host::render
