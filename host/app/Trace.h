#pragma once

// The trace file: one JSON object per line for every SDK call a plugin makes (docs/trace.md).

#include "host/world/CallLog.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace host::app {

// The line for one call, with its newline. Bytes that are not UTF-8 become U+FFFD.
std::string TraceLine(const TraceEntry& entry);

class TraceWriter {
public:
    // Writes to `partial`; `path` is the name the trace will have, used in messages.
    TraceWriter(const std::filesystem::path& path, const std::filesystem::path& partial);
    // Writes to a stream the caller owns (standard output); `name` names it in messages.
    TraceWriter(std::string name, std::ostream& stream);

    void Write(const TraceEntry& entry);
    std::uint64_t Lines() const { return lines_; }
    // Throws when anything could not be written.
    void Close();

private:
    std::filesystem::path path_;
    std::ofstream file_;
    std::ostream* stream_ = &file_;
    std::uint64_t lines_ = 0;
};

} // namespace host::app
