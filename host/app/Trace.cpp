/*
 * Turns plugin calls and host events into one-line JSON records and appends them to one stream,
 * either a file the writer opens or a stream the caller owns. Write formats a record through
 * TraceLine, sends it out and adds to the running totals without looking at the stream's state. A
 * failed write therefore surfaces only in Close, so a trace counts as complete only once Close has
 * returned.
 */
#include "Trace.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace host::app {

std::string TraceLine(const TraceEntry& entry) {
    using nlohmann::json;
    // Written by hand to keep the documented field order.
    std::string line = "{\"frame\":" + std::to_string(entry.frame) + ",\"call\":\"";
    line += CallName(entry.call);
    line += "\",\"args\":";
    // Indent -1 keeps the value on one line, and the replace handler avoids the exception dump
    // throws by default on invalid UTF-8.
    line += entry.args.dump(-1, ' ', false, json::error_handler_t::replace);
    if (entry.hasResult) {
        line += ",\"result\":";
        line += entry.result.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    line += "}\n";
    return line;
}

std::string TraceLine(const HostEvent& event) {
    using nlohmann::json;
    std::string line = "{\"frame\":" + std::to_string(event.frame) + ",\"call\":\"Host::";
    line += event.name;
    line += "\",\"args\":";
    line += event.args.dump(-1, ' ', false, json::error_handler_t::replace);
    if (!event.note.empty()) {
        line += ",\"note\":";
        // Going through a json value adds the quotes and escapes; the name above is copied raw and
        // must need none.
        line += json(event.note).dump(-1, ' ', false, json::error_handler_t::replace);
    }
    line += "}\n";
    return line;
}

TraceWriter::TraceWriter(const std::filesystem::path& path, const std::filesystem::path& partial)
    : path_(path), file_(partial, std::ios::binary) {
    if (!file_) {
        throw std::runtime_error(path.string() + ": cannot write the trace: " +
                                 std::error_code(errno, std::generic_category()).message());
    }
}

TraceWriter::TraceWriter(std::string name, std::ostream& stream)
    : path_(std::move(name)), stream_(&stream) {}

void TraceWriter::Write(const TraceEntry& entry) {
    const std::string line = TraceLine(entry);
    *stream_ << line;
    bytes_ += line.size();
    ++lines_;
}

void TraceWriter::Write(const HostEvent& event) {
    const std::string line = TraceLine(event);
    *stream_ << line;
    bytes_ += line.size();
    ++lines_;
    ++events_;
}

void TraceWriter::Close() {
    if (stream_ == &file_) {
        file_.close();
    } else {
        stream_->flush();
    }
    // Stream error bits stay set, so this also catches a write that failed long before.
    if (!*stream_) {
        throw std::runtime_error(path_.string() + ": cannot write the trace");
    }
}

} // namespace host::app
