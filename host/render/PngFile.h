#pragma once

// PNG files of pictures: 8-bit RGB, the pixels as they are, compressed with zlib at the level
// and with the row filter measured to give the best size for the time (docs/performance.md).
// Every picture the host writes goes through here, from one thread or from several.

#include "RenderError.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace host::render {

// Rows of 32-bit words 0x00RRGGBB in native byte order, as Cairo's RGB24 keeps them.
struct PixelRows {
    const unsigned char* data = nullptr;
    int stride = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

enum class PngTarget {
    Create,  // made, or emptied if it is there
    Existing // emptied; never made (a staging file that is gone stays gone)
};

// Writes `rows` to `file`. Throws RenderError naming `name` when the file cannot be opened or
// written.
void WritePngFile(const PixelRows& rows, const std::filesystem::path& file, const std::string& name,
                  PngTarget target = PngTarget::Create);

// A picture written a few rows at a time, top to bottom, so that a tall one need never be held
// whole: the same bytes WritePngFile writes for the same rows. Every call throws RenderError
// naming `name` when the file cannot be opened or written; the stream is of no further use then.
class PngStream {
public:
    PngStream(const std::filesystem::path& file, std::string name, std::int32_t width,
              std::int32_t height, PngTarget target = PngTarget::Create);
    // Closes the file; a picture not finished is left incomplete.
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // The next `rows.height` rows, each `width` pixels wide.
    void Write(const PixelRows& rows);
    // After the last row: ends the picture and closes the file.
    void Finish();

private:
    struct State;
    [[noreturn]] void Fail(const std::string& why);
    std::unique_ptr<State> state_;
};

} // namespace host::render
