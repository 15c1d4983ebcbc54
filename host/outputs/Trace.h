#pragma once

// The trace file: one JSON object per line for every SDK call a plugin makes (docs/trace.md).

#include "FrameOutput.h"
#include "host/world/CallLog.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <span>
#include <string>

namespace host::outputs {

// The line for one call, with its newline. Bytes that are not UTF-8 become U+FFFD.
std::string TraceLine(const TraceEntry& entry);

// Something the host did to the plugin's world, such as a key press from the scenario, in a
// line of the same form: `call` is "Host::" and the event's name; a note, if any, follows.
std::string TraceLine(const HostEvent& event);

class TraceWriter {
public:
    // Writes to `partial`; `path` is the name the trace will have, used in messages.
    TraceWriter(const std::filesystem::path& path, const std::filesystem::path& partial);
    // Writes to a stream the caller owns (standard output); `name` names it in messages.
    TraceWriter(std::string name, std::ostream& stream);

    void Write(const TraceEntry& entry);
    void Write(const HostEvent& event);
    std::uint64_t Lines() const { return lines_; }
    std::uint64_t Events() const { return events_; }
    std::uint64_t Bytes() const { return bytes_; }
    // Throws when anything could not be written.
    void Close();

private:
    std::filesystem::path path_;
    std::ofstream file_;
    std::ostream* stream_ = &file_;
    std::uint64_t lines_ = 0;
    std::uint64_t events_ = 0;
    std::uint64_t bytes_ = 0;
};

// The trace as one output among the others: each frame's calls with the host's events among
// them, and what happened between frames, in the order it happened. It asks the world's call
// log for the calls while it lives. Calls of frames before `first` are left out (the loading
// calls, frame -1, stay); `keeps` chooses the calls written, and every host event is.
class TraceOutput : public FrameOutput {
public:
    TraceOutput(TraceWriter& writer, CallLog& calls, std::int64_t first,
                std::function<bool(Call)> keeps);

    void Consume(const FrameRecord& frame) override;
    void Between(const BetweenFrames& between) override;
    // The calls of the frames traced, before `keeps` chose among them.
    std::uint64_t Calls() const { return calls_; }

private:
    void Write(std::span<const TraceEntry> calls, std::span<const HostEvent> events);

    TraceWriter& writer_;
    CallLog::Asking asking_;
    std::int64_t first_;
    std::function<bool(Call)> keeps_;
    std::uint64_t calls_ = 0;
};

} // namespace host::outputs
