/*
 * Writes calls and host events as JSON lines in the order they happened. TraceOutput merges the
 * two lists it is given, filters the calls and hands the rest to a TraceWriter, which formats each
 * with TraceLine, sends it to its stream and counts it. Write does not look at the stream's state,
 * so a failed write is reported only by Close, to be called once at the end.
 */
#include "Trace.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace host::outputs {

namespace {

using nlohmann::json;

// A float as the shortest decimal that reads back as the same float (0.15f is 0.15, not
// 0.15000000596046448). Infinities and NaN, which JSON cannot hold, become null.
json TraceNumber(float value) {
    char text[32];
    // to_chars writes no terminator; the byte held back leaves room for the one strtod needs.
    const auto written = std::to_chars(text, text + sizeof text - 1, value);
    *written.ptr = '\0';
    const double shortest = std::strtod(text, nullptr);
    // NaN is unequal to itself, and infinity minus itself is NaN, so only finite values pass.
    return value == value && shortest - shortest == 0.0 ? json(shortest) : json(nullptr);
}

// The value types as arrays of their fields.
struct ToJson {
    json operator()(std::nullptr_t) const { return nullptr; }
    json operator()(bool value) const { return value; }
    json operator()(std::int64_t value) const { return value; }
    json operator()(float value) const { return TraceNumber(value); }
    json operator()(const std::string& value) const { return value; }
    json operator()(const Vector& v) const {
        return json::array({TraceNumber(v.X), TraceNumber(v.Y), TraceNumber(v.Z)});
    }
    json operator()(const Vector2& v) const { return json::array({v.X, v.Y}); }
    json operator()(const Vector2F& v) const {
        return json::array({TraceNumber(v.X), TraceNumber(v.Y)});
    }
    json operator()(const Rotator& r) const { return json::array({r.Pitch, r.Yaw, r.Roll}); }
    json operator()(const LinearColor& c) const {
        return json::array(
            {TraceNumber(c.R), TraceNumber(c.G), TraceNumber(c.B), TraceNumber(c.A)});
    }
};

std::string Dump(const json& value) {
    // Without indentation, and with line breaks in strings escaped, a record stays on one line.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string TraceLine(const TraceEntry& entry) {
    // Written by hand to keep the documented field order.
    std::string line = "{\"frame\":" + std::to_string(entry.frame) + ",\"call\":\"";
    line += CallName(entry.call);
    line += "\",\"args\":";
    json args = json::array();
    for (const TraceValue& arg : entry.args) {
        args.push_back(std::visit(ToJson{}, arg));
    }
    line += Dump(args);
    // A result that holds null is written as null; a call with no result has no such field.
    if (entry.result) {
        line += ",\"result\":";
        line += Dump(std::visit(ToJson{}, *entry.result));
    }
    if (entry.nullHandle) {
        line += ",\"nullHandle\":true";
    }
    line += "}\n";
    return line;
}

std::string TraceLine(const HostEvent& event) {
    std::string line = "{\"frame\":" + std::to_string(event.frame) + ",\"call\":\"Host::";
    line += event.name;
    line += "\",\"args\":";
    json args = json::array();
    for (const TraceValue& arg : event.args) {
        args.push_back(std::visit(ToJson{}, arg));
    }
    line += Dump(args);
    if (!event.note.empty()) {
        line += ",\"note\":";
        line += Dump(json(event.note));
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

// stream_ now points at the caller's stream, which must outlive the writer; file_ stays unopened.
TraceWriter::TraceWriter(std::string name, std::ostream& stream)
    : path_(std::move(name)), stream_(&stream) {}

void TraceWriter::Write(const TraceEntry& entry) {
    const std::string line = TraceLine(entry);
    *stream_ << line;
    bytes_ += line.size();
    ++lines_;
}

// An event counts as a line too, so Lines() includes Events().
void TraceWriter::Write(const HostEvent& event) {
    const std::string line = TraceLine(event);
    *stream_ << line;
    bytes_ += line.size();
    ++lines_;
    ++events_;
}

TraceOutput::TraceOutput(TraceWriter& writer, CallLog& calls, std::int64_t first,
                         std::function<bool(Call)> keeps)
    : writer_(writer), asking_(calls), first_(first), keeps_(std::move(keeps)) {}

void TraceOutput::Consume(const FrameRecord& frame) {
    Write(frame.calls, frame.events);
}

void TraceOutput::Between(const BetweenFrames& between) {
    Write(between.calls, between.events);
}

// An event's `at` is the number of calls that come before it: with three calls and events at 0 and
// 2, the order is event, two calls, event, call. Events must come sorted by `at`, as one not yet
// due holds back those behind it. The loop goes one past the last call to reach events at
// calls.size().
void TraceOutput::Write(std::span<const TraceEntry> calls, std::span<const HostEvent> events) {
    std::size_t event = 0;
    for (std::size_t i = 0; i <= calls.size(); ++i) {
        for (; event < events.size() && events[event].at <= i; ++event) {
            writer_.Write(events[event]);
        }
        if (i == calls.size()) {
            break;
        }
        const TraceEntry& entry = calls[i];
        // With first_ at 100, calls of frames -1 and 100 pass and those of 99 do not.
        if (entry.frame < 0 || entry.frame >= first_) {
            ++calls_;
            if (!keeps_ || keeps_(entry.call)) {
                writer_.Write(entry);
            }
        }
    }
    // Events with `at` beyond the number of calls are still written, after them.
    for (; event < events.size(); ++event) {
        writer_.Write(events[event]);
    }
}

void TraceWriter::Close() {
    if (stream_ == &file_) {
        file_.close();
    } else {
        stream_->flush();
    }
    // A stream's error state stays set, so a failure in an earlier Write shows here as well.
    if (!*stream_) {
        throw std::runtime_error(path_.string() + ": cannot write the trace");
    }
}

} // namespace host::outputs
