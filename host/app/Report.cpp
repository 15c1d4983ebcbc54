/*
 * Gathers counts while a run plays and prints them as a summary at the end. Loaded and Frame feed
 * the totals and Write only reads them, so it belongs after the last frame. Frames before first_
 * count as played and add to the call totals, but stay out of the busiest frame and the snapshot
 * range.
 */
#include "Report.h"

#include "Printable.h"

#include "host/outputs/FrameOutput.h"

#include <cstdio>
#include <iterator>

namespace host::app {

namespace {

std::string WithOneDecimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Steps are of 1000, not 1024: 1234567 is divided twice and reads "1.2 MB". Below 1000 the exact
// count is shown, and sizes past the last unit stay in TB.
std::string ByteSize(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double size = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (size >= 1000.0 && unit + 1 < std::size(units)) {
        size /= 1000.0;
        ++unit;
    }
    return unit == 0 ? std::to_string(bytes) + " bytes" : WithOneDecimal(size) + " " + units[unit];
}

} // namespace

// Frames must come in ascending order, because the latest call sets last_ and the end of the
// snapshot range.
void Report::Frame(std::int64_t frame, std::uint64_t calls, bool snapshot) {
    ++played_;
    last_ = frame;
    frameCalls_ += calls;
    // The strict comparison keeps the earliest of equally busy frames.
    if (frame >= first_ && calls > busiest_) {
        busiest_ = calls;
        busiestFrame_ = frame;
    }
    if (frame >= first_ && snapshot) {
        // value_or keeps the first snapshot once it is set.
        firstSnapshot_ = firstSnapshot_.value_or(frame);
        lastSnapshot_ = frame;
    }
}

void Report::Write(std::ostream& out, const std::string& scenarioName, double fps,
                   const Files& files) const {
    // Names are the user's and may hold anything: no control character reaches the terminal.
    out << "Played " << played_ << " frames of " << Printable(scenarioName) << " ("
        << WithOneDecimal(static_cast<double>(played_) / fps) << " s at " << WithOneDecimal(fps)
        << " fps)";
    // When first_ is 0 the whole run is recorded and the range would add nothing.
    if (first_ > 0) {
        out << "; frames " << first_ << " to " << last_ << " recorded";
    }
    out << ".\n";
    out << "Plugin calls: " << loadingCalls_ << " while loading, " << frameCalls_
        << " in the frames, "
        << WithOneDecimal(played_ > 0 ? static_cast<double>(frameCalls_) / played_ : 0.0)
        << " per frame (most: " << busiest_ << ", in frame " << busiestFrame_ << ").\n";
    if (files.pictures) {
        out << "Pictures: " << files.pictureCount << " frames in "
            << Printable(files.pictures->string());
        // Both ends are set together in Frame, so testing the first covers the last.
        if (firstSnapshot_) {
            out << " (" << outputs::FrameFileName(*firstSnapshot_) << " to "
                << outputs::FrameFileName(*lastSnapshot_) << ")";
        }
        out << ", contact sheet " << Printable((*files.pictures / "contact-sheet.png").string())
            << ".\n";
    }
    if (files.video) {
        // Counts on play starting at frame 0: 300 played with first_ at 100 gives 200 frames.
        out << "Video: " << played_ - first_ << " frames in " << Printable(files.video->string())
            << ".\n";
    }
    if (files.trace) {
        out << "Trace: " << ByteSize(files.traceBytes) << " in " << Printable(files.trace->string())
            << ": " << files.traceCalls << " calls";
        // Without a filter the total before filtering is left out.
        if (!files.traceFilter.empty()) {
            out << " of " << files.tracedCalls << " (--trace-calls " << Printable(files.traceFilter)
                << ")";
        }
        out << " and " << files.traceEvents << " host events.\n";
    }
}

} // namespace host::app
