/*
 * Turns a frame count and the time spent into a line of text, and redraws that line over itself on
 * the stream. Update limits how often it draws; width_ carries the widest line drawn so far to the
 * next Update and to End, which blank out what is left of it.
 */
#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace host::app {

namespace {

std::string Duration(double seconds) {
    // Rounded up, so unfinished work shows at least 1 s; 59.2 becomes 60 and reads "1 min 0 s".
    const auto whole = static_cast<std::int64_t>(std::ceil(seconds));
    if (whole < 60) {
        return std::to_string(whole) + " s";
    }
    if (whole < 3600) {
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    }
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

} // namespace

std::string ProgressText(std::int64_t done, std::int64_t total, double seconds) {
    std::string text = "frame " + std::to_string(done) + " of " + std::to_string(total);
    if (total > 0) {
        // Integer division rounds down: 4799 of 4800 is 99%, and 100% waits for the last frame.
        text += " (" + std::to_string(done * 100 / total) + "%)";
    }
    // Rates from the first fraction of a second are noise.
    if (done > 0 && seconds >= 0.2) {
        const double rate = static_cast<double>(done) / seconds;
        char figure[32];
        std::snprintf(figure, sizeof figure, rate < 10.0 ? "%.1f" : "%.0f", rate);
        text += std::string(", ") + figure + " frames/s";
        if (done < total) {
            text += ", " + Duration(static_cast<double>(total - done) / rate) + " left";
        }
    }
    return text;
}

ProgressLine::ProgressLine(std::ostream& out, std::int64_t total, bool shown)
    : out_(out), total_(total), shown_(shown) {}

void ProgressLine::Update(std::int64_t done) {
    if (!shown_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // The last frame skips the wait, so the full count gets drawn.
    if (now < next_ && done < total_) {
        return;
    }
    next_ = now + std::chrono::milliseconds(250);
    const std::string line =
        "tactora-host: " +
        ProgressText(done, total_, std::chrono::duration<double>(now - start_).count());
    out_ << '\r' << line;
    // A carriage return erases nothing: 55 characters over 60 need 5 spaces.
    if (line.size() < width_) {
        out_ << std::string(width_ - line.size(), ' ');
    }
    out_ << std::flush;
    width_ = std::max(width_, line.size());
}

void ProgressLine::End() {
    if (shown_ && width_ > 0) {
        out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    }
    // With the width at zero, the destructor's call after an explicit End writes nothing.
    width_ = 0;
}

} // namespace host::app
