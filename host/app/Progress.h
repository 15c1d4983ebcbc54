#pragma once

// The progress line tactora-host keeps on a terminal while it plays.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace host::app {

// "frame 1200 of 4800 (25%), 640 frames/s, 6 s left" after `seconds` spent on `done` frames.
std::string ProgressText(std::int64_t done, std::int64_t total, double seconds);

// A line redrawn in place, a few times a second at most; it is wiped when it ends, so that
// what is written next starts a clean line.
class ProgressLine {
public:
    ProgressLine(std::ostream& out, std::int64_t total, bool shown);
    ~ProgressLine() { End(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(std::int64_t done);
    void End();

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& out_;
    std::int64_t total_;
    bool shown_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point next_ = start_;
    std::size_t width_ = 0; // of the line on screen
};

} // namespace host::app
