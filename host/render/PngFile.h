#pragma once

// PNG files of pictures: 8-bit RGB, the pixels as they are, compressed with zlib at the level
// and with the row filter measured to give the best size for the time (docs/performance.md).
// Every picture the host writes goes through here, from one thread or from several.

#include "RenderError.h"

#include <cstdint>
#include <filesystem>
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

} // namespace host::render
