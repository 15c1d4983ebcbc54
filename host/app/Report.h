#pragma once

// What tactora-host says when a run has finished: how much was played, how many SDK calls the
// plugin made and where, and which files were written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace host::app {

class Report {
public:
    // Frames from `first` on are recorded; the busiest frame is sought among them.
    explicit Report(std::int64_t first) : first_(first) {}

    void Loaded(std::uint64_t calls) { loadingCalls_ = calls; }
    void Frame(std::int64_t frame, std::uint64_t calls, bool snapshot);

    struct Files {
        std::optional<std::filesystem::path> pictures; // the PNG folder
        std::uint64_t pictureCount = 0;
        std::optional<std::filesystem::path> trace;
        std::uint64_t traceBytes = 0;
        std::uint64_t traceCalls = 0;  // the calls written
        std::uint64_t traceEvents = 0; // the host events written
        std::uint64_t tracedCalls = 0; // the calls before the filter
        std::string traceFilter;       // --trace-calls; empty: every call
        std::optional<std::filesystem::path> video;
    };
    void Write(std::ostream& out, const std::string& scenarioName, double fps,
               const Files& files) const;

private:
    std::int64_t first_;
    std::uint64_t loadingCalls_ = 0;
    std::uint64_t frameCalls_ = 0;
    std::int64_t played_ = 0;
    std::int64_t last_ = -1;
    std::uint64_t busiest_ = 0;
    std::int64_t busiestFrame_ = 0;
    std::optional<std::int64_t> firstSnapshot_, lastSnapshot_;
};

} // namespace host::app
