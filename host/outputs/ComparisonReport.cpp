/*
 * Builds the comparison page as one HTML text and writes it beside the pictures it shows. The
 * constructor makes the folders, Detail keeps a window of calls and writes the pictures for frames
 * that differ, and Write joins those kept frames with the summary and the full frame list. Detail
 * has to come before Write, because the page has sections only for frames kept in details_. Links,
 * section ids and picture names are each made by one shared function, so both ends of a reference
 * agree.
 */
#include "ComparisonReport.h"

#if defined(TACTORA_PNG)
#include "PixelCompare.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace host::outputs {

namespace fs = std::filesystem;

namespace {

// Replaces the characters HTML gives a meaning to, quotes included, so the result fits both
// element text and quoted attributes. Each input character is looked at once, so the ampersands
// this adds are not escaped again; text that is already escaped would be escaped twice.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Frame 90 at 60 fps gives "1.500 s". A rate of zero or below gives "0.000 s" instead of a
// division by zero.
std::string Seconds(std::int64_t frame, double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", fps > 0.0 ? static_cast<double>(frame) / fps : 0.0);
    return text;
}

// What a frame of the timeline shows.
enum class Kind { Same, Calls, Pixels, Both };

// Uses the same two tests as ComparedFrame::Differs, so Same means exactly that Differs is false.
// A frame whose pixels were not compared has a count of 0 and is judged by its calls alone.
Kind KindOf(const ComparedFrame& frame) {
    const bool calls = frame.calls.has_value(), pixels = frame.pixels.pixels > 0;
    return calls && pixels ? Kind::Both : calls ? Kind::Calls : pixels ? Kind::Pixels : Kind::Same;
}

// These names are the class selectors in kStyle, used by the timeline's boxes and by the legend;
// renaming one here without the style leaves it without its colour.
const char* ClassOf(Kind kind) {
    switch (kind) {
    case Kind::Same:
        return "same";
    case Kind::Calls:
        return "calls";
    case Kind::Pixels:
        return "pixels";
    case Kind::Both:
        return "both";
    }
    // Reached only by a value outside the enumeration, since the switch returns for each named
    // kind.
    return "same";
}

const char* WordsOf(Kind kind) {
    switch (kind) {
    case Kind::Same:
        return "no difference";
    case Kind::Calls:
        return "the calls differ";
    case Kind::Pixels:
        return "the pixels differ";
    case Kind::Both:
        return "the calls and the pixels differ";
    }
    return "";
}

// The timeline's boxes are SVG and take their colour from fill, while the legend's spans are HTML
// and take it from background. Each colour therefore stands here twice, and both have to change
// together.
constexpr const char* kStyle = R"css(
body { font: 15px/1.45 system-ui, sans-serif; margin: 24px; color: #1d1d1f; background: #fafafa; }
h1 { font-size: 22px; margin: 0 0 12px; }
h2 { font-size: 18px; margin: 28px 0 8px; }
h2 small { font-weight: normal; color: #666; }
code, .calls td { font: 12px/1.35 ui-monospace, monospace; }
.verdict { font-size: 17px; font-weight: 600; padding: 8px 12px; border-radius: 4px; }
.verdict.same { background: #dff3e3; }
.verdict.differ { background: #fde2e1; }
table.facts th { text-align: left; font-weight: normal; color: #555; padding-right: 16px; }
table.facts td { font-weight: 600; }
svg.timeline { width: 100%; height: 36px; display: block; border: 1px solid #bbb; }
.same { fill: #cfe8d3; } .calls { fill: #f0a030; } .pixels { fill: #d020d0; } .both { fill: #d02020; }
.legend span { display: inline-block; width: 12px; height: 12px; margin: 0 4px 0 14px;
               vertical-align: -1px; }
.legend .same { background: #cfe8d3; } .legend .calls { background: #f0a030; }
.legend .pixels { background: #d020d0; } .legend .both { background: #d02020; }
.pictures { display: grid; grid-template-columns: repeat(3, 1fr); gap: 12px; }
figure { margin: 0; }
figure img { width: 100%; height: auto; display: block; border: 3px solid #999;
             box-sizing: border-box; image-rendering: pixelated; }
figure.difference img { border-color: #00a8ff; }
figcaption { color: #555; font-size: 13px; }
table.calls { border-collapse: collapse; width: 100%; margin-top: 10px; table-layout: fixed; }
table.calls th { text-align: left; background: #eee; padding: 3px 6px; }
table.calls th.n { width: 4em; }
table.calls td { padding: 2px 6px; border-top: 1px solid #e4e4e4; vertical-align: top;
                 overflow-wrap: anywhere; }
table.calls tr.differs td { background: #ffe3b0; }
td.none { color: #999; }
)css";

} // namespace

// Frame 7 gives "frames/frame-00007-baseline.png", and played as 12 it gives
// "frames/frame-00007-played-00012-baseline.png". The played number keeps repeated showings of one
// frame from overwriting each other. IsReportPicture parses this form, so a change here needs one
// there.
std::string ReportPicture(std::int64_t frame, const char* which,
                          std::optional<std::int64_t> played) {
    // The longest name has two numbers of 20 characters and "difference": 76 characters and the
    // terminator, which fits.
    char name[96];
    if (played) {
        std::snprintf(name, sizeof name, "frames/frame-%05lld-played-%05lld-%s.png",
                      static_cast<long long>(frame), static_cast<long long>(*played), which);
    } else {
        std::snprintf(name, sizeof name, "frames/frame-%05lld-%s.png",
                      static_cast<long long>(frame), which);
    }
    return name;
}

namespace {

// Takes `word` and a number as ReportPicture writes it (five digits at least, no zero in front
// of more) from the front of `name`.
bool TakeNumbered(std::string_view& name, std::string_view word) {
    // On success the word and its digits are gone from `name`, ready for the next part. On failure
    // `name` may already have lost the word, so a caller has to give up rather than try another
    // form.
    if (!name.starts_with(word)) {
        return false;
    }
    name.remove_prefix(word.size());
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
        ++digits;
    }
    // Padding to five digits means "00042" and "123456" can occur, while "0042" is too short and
    // "012345" has a zero that padding would not add.
    if (digits < 5 || (digits > 5 && name.front() == '0')) {
        return false;
    }
    name.remove_prefix(digits);
    return true;
}

// The anchor of a frame's section in the page.
std::string Anchor(std::int64_t frame, std::optional<std::int64_t> played) {
    // A session can show one frame several times, so there the played number identifies the
    // section; the frame number alone would give several sections the same id.
    return played ? "played-" + std::to_string(*played) : "frame-" + std::to_string(frame);
}

} // namespace

// Takes the bare file name, without "frames/", and peels it from the front:
// "frame-00007-played-00012-baseline.png" loses "frame-00007", then "-played-00012", and
// "-baseline.png" is left to compare.
bool IsReportPicture(const std::string& fileName) {
    std::string_view name = fileName;
    if (!TakeNumbered(name, "frame-")) {
        return false;
    }
    // The played part may be absent, but once its word is there a proper number has to follow.
    if (name.starts_with("-played-") && !TakeNumbered(name, "-played-")) {
        return false;
    }
    // Compares the whole remainder, so a name with anything added after the ending is refused.
    return name == "-baseline.png" || name == "-candidate.png" || name == "-difference.png";
}

// The body reads settings_, as the parameter has been moved from. Creating the inner folder makes
// its parents too, and folders that already exist are no error.
ComparisonReport::ComparisonReport(ReportSettings settings) : settings_(std::move(settings)) {
    std::error_code error;
    fs::create_directories(settings_.folder / "frames", error);
    if (error) {
        throw std::runtime_error("--report " + settings_.folder.string() +
                                 ": cannot make the folder: " + error.message());
    }
}

// The page and the pictures all get their path here, so a stage function sees every file the
// report writes; without one the final path is used directly.
fs::path ComparisonReport::Target(const std::string& relative) const {
    const fs::path final = settings_.folder / relative;
    return settings_.stage ? settings_.stage(final) : final;
}

// Takes copies of what the page needs, so the calls and images need not outlive the call. The
// record is copied as well: the frame's pixels have to be compared before this, or the page will
// not show their result.
void ComparisonReport::Detail(const ComparedFrame& frame,
                              std::span<const std::string> baselineCalls,
                              std::span<const std::string> candidateCalls,
                              [[maybe_unused]] const render::Image* baseline,
                              [[maybe_unused]] const render::Image* candidate) {
    if (!WantsDetail()) {
        return;
    }
    Shown& shown = details_.emplace_back();
    shown.frame = frame;
    if (frame.calls) {
        const std::size_t at = frame.calls->index;
        const std::size_t context = settings_.contextCalls;
        // Stops at 0 instead of wrapping below it, the type being unsigned. With a context of 5, a
        // difference at index 12 shows indexes 7 to 17, and one at index 2 shows 0 to 7.
        shown.firstRow = at > context ? at - context : 0;
        // Cuts the same window from either side, clipped to that side's own length. For a
        // difference at index 10 with a context of 5, a side with 8 calls gives indexes 5 to 7,
        // and a side with 3 calls gives no rows. Both sides count from firstRow, which keeps equal
        // indexes on one row of the table.
        const auto rows = [&](std::span<const std::string> calls) {
            const std::size_t from = std::min(shown.firstRow, calls.size());
            const std::size_t to = std::min(calls.size(), at + context + 1);
            return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(from),
                                            calls.begin() + static_cast<std::ptrdiff_t>(to));
        };
        shown.baseline = rows(baselineCalls);
        shown.candidate = rows(candidateCalls);
    }
#if defined(TACTORA_PNG)
    // The difference picture needs both images, so with either one missing none of the three is
    // written.
    if (baseline != nullptr && candidate != nullptr) {
        // Messages name the picture, not the hidden file it is written to until the commit.
        const auto write = [&](const render::Image& image, const char* which) {
            const std::string name = ReportPicture(frame.frame, which, frame.played);
            image.WritePng(Target(name), settings_.folder / name);
        };
        write(*baseline, "baseline");
        write(*candidate, "candidate");
        write(DifferencePicture(*baseline, *candidate), "difference");
        // Set after the last of the three writes, as Write then refers to all three files by name.
        shown.pictures = true;
    }
#endif
}

// `frames` has to be the full list in the order compared: the timeline matches positions in it
// against the index stored in each kept frame. The page is completed in memory before the file is
// opened.
void ComparisonReport::Write(const ComparisonSummary& summary,
                             std::span<const ComparedFrame> frames) const {
    std::ostringstream page;
    const std::string title =
        "Tactora comparison: " + settings_.candidateName + " against " + settings_.baselineName;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         // Only the page's own pictures and style: nothing is fetched from anywhere else.
         << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "img-src 'self'; style-src 'unsafe-inline'\">\n"
         << "<title>" << Escape(title) << "</title>\n<style>" << kStyle << "</style>\n</head>\n"
         << "<body>\n<h1>" << Escape(title) << "</h1>\n";

    // The summary.
    page << "<section id=\"summary\">\n<p class=\"verdict "
         << (summary.Differs() ? "differ" : "same") << "\" id=\"verdict\">"
         << (summary.Differs()
                 ? std::to_string(summary.framesDiffering) + " of " +
                       std::to_string(summary.framesCompared) + " frames differ"
                 : "No difference in " + std::to_string(summary.framesCompared) + " frames")
         << "</p>\n<table class=\"facts\">\n"
         << "<tr><th>Scenario</th><td>" << Escape(settings_.scenarioName) << "</td></tr>\n"
         << "<tr><th>Baseline</th><td>" << Escape(settings_.baselineName) << "</td></tr>\n"
         << "<tr><th>Candidate</th><td>" << Escape(settings_.candidateName) << "</td></tr>\n"
         << "<tr><th>Frames compared</th><td id=\"frames-compared\">" << summary.framesCompared
         << "</td></tr>\n"
         << "<tr><th>Frames that differ</th><td id=\"frames-differing\">" << summary.framesDiffering
         << "</td></tr>\n"
         << "<tr><th>Frames whose calls differ</th><td id=\"frames-calls\">"
         << summary.framesWithOtherCalls << "</td></tr>\n"
         << "<tr><th>Frames whose pixels differ</th><td id=\"frames-pixels\">"
         << (summary.pictured ? std::to_string(summary.framesWithOtherPixels) : "not compared")
         << "</td></tr>\n";
    if (summary.pictured) {
        page << "<tr><th>Largest pixel difference</th><td id=\"largest-difference\">"
             << summary.largestPixelDifference << " of 255</td></tr>\n";
    }
    page << "<tr><th>First differing call</th><td id=\"first-call\">";
    // The link leads to the section made from the frame kept by Detail, which builds its id with
    // the same Anchor call.
    if (summary.firstCall) {
        const FirstCall& first = *summary.firstCall;
        page << "<a href=\"#" << Anchor(first.frame, first.played) << "\">"
             << FrameName(first.frame, first.played) << "</a>, call " << first.mismatch.index + 1
             << ", at " << Escape(first.mismatch.where) << "<br><code>"
             << Escape(first.baseline.empty() ? "(no call)" : first.baseline) << "</code><br><code>"
             << Escape(first.candidate.empty() ? "(no call)" : first.candidate) << "</code>";
    } else {
        page << "none";
    }
    page << "</td></tr>\n</table>\n</section>\n";

    // The timeline: one box per run of frames alike, linked to a frame shown below.
    page
        << "<section id=\"timeline\">\n<h2>Every frame</h2>\n<svg class=\"timeline\" viewBox=\"0 0 "
        << std::max<std::size_t>(frames.size(), 1)
        << " 1\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"timeline\">\n";
    // One unit of width stands for one frame. Kinds Same, Same, Calls, Same give three boxes: x 0
    // width 2, x 2 width 1 and x 3 width 1. The drawing is at least 1 unit wide, so an empty list
    // still gives a valid size.
    for (std::size_t start = 0; start < frames.size();) {
        const Kind kind = KindOf(frames[start]);
        // `end` is one past the run. Starting it after `start` makes each round cover at least one
        // frame, so the loop ends.
        std::size_t end = start + 1;
        while (end < frames.size() && KindOf(frames[end]) == kind) {
            ++end;
        }
        // Links the run to the first kept frame that lies in it. A run with none, such as one past
        // the limit on detailed frames, is drawn without a link.
        const ComparedFrame* linked = nullptr;
        for (const Shown& shown : details_) {
            if (shown.frame.index >= start && shown.frame.index < end) {
                linked = &shown.frame;
                break;
            }
        }
        if (linked != nullptr) {
            page << "<a href=\"#" << Anchor(linked->frame, linked->played) << "\">";
        }
        page << "<rect class=\"" << ClassOf(kind) << "\" x=\"" << start << "\" width=\""
             << end - start << "\" y=\"0\" height=\"1\"><title>";
        // The first frame of the run decides how both ends are named, and the last one's number is
        // then read unchecked: `played` has to be set on all frames of a run or on none.
        if (frames[start].played) {
            // A session's frames go back and forth: name them as played.
            page << "played frames " << *frames[start].played << " to " << *frames[end - 1].played;
        } else {
            page << "frames " << frames[start].frame << " to " << frames[end - 1].frame;
        }
        page << ": " << WordsOf(kind) << "</title></rect>";
        if (linked != nullptr) {
            page << "</a>";
        }
        page << '\n';
        start = end;
    }
    page << "</svg>\n<p class=\"legend\">";
    // Uses the same class names and words as the boxes, so the legend follows any change to them.
    for (const Kind kind : {Kind::Same, Kind::Calls, Kind::Pixels, Kind::Both}) {
        page << "<span class=\"" << ClassOf(kind) << "\"></span>" << WordsOf(kind);
    }
    page << "</p>\n</section>\n";

    // The frames shown.
    for (const Shown& shown : details_) {
        const ComparedFrame& frame = shown.frame;
        std::string heading = FrameName(frame.frame, frame.played);
        // FrameName starts with a lower-case "frame", which is right inside a sentence but not at
        // the start of a heading.
        heading.front() = 'F';
        page << "<section class=\"frame\" id=\"" << Anchor(frame.frame, frame.played) << "\">\n<h2>"
             << heading << " <small>" << Seconds(frame.frame, settings_.fps)
             << "</small></h2>\n<p>";
        if (frame.calls) {
            page << "The calls differ from call " << frame.calls->index + 1 << ", at "
                 << Escape(frame.calls->where) << " (" << frame.baselineCalls
                 << " calls in the baseline, " << frame.candidateCalls << " in the candidate). ";
        } else {
            page << "The calls match (" << frame.baselineCalls << " calls). ";
        }
        // Three cases: the pixels differ, they were compared and match, or they were not compared
        // and the sentence is left out.
        if (frame.pixels.pixels > 0) {
            // The right and bottom edges are excluded, so one is taken off to name the last
            // differing pixel: left 10 and right 14 are shown as 10 to 13.
            page << frame.pixels.pixels << " pixels differ, by up to " << frame.pixels.largest
                 << " of 255, between (" << frame.pixels.left << ", " << frame.pixels.top
                 << ") and (" << frame.pixels.right - 1 << ", " << frame.pixels.bottom - 1 << ").";
        } else if (frame.pictured) {
            page << "The pixels match.";
        }
        page << "</p>\n";
        if (shown.pictures) {
            page << "<div class=\"pictures\">\n";
            // The first word of each pair goes into the file name as well as the class, so it has
            // to be the word Detail wrote the picture under.
            for (const auto& [which, words] :
                 {std::pair{"baseline", "Baseline"}, std::pair{"candidate", "Candidate"},
                  std::pair{"difference",
                            "Difference: changed pixels magenta, ringed in yellow"}}) {
                // The page shows the pictures scaled down; each opens at full size.
                const std::string picture = ReportPicture(frame.frame, which, frame.played);
                page << "<figure class=\"" << which << "\"><a href=\"" << picture
                     << "\"><img src=\"" << picture << "\" alt=\"" << which << ", "
                     << FrameName(frame.frame, frame.played) << "\"></a><figcaption>" << words
                     << "</figcaption></figure>\n";
            }
            page << "</div>\n";
        }
        if (frame.calls) {
            page << "<table class=\"calls\">\n<tr><th class=\"n\">Call</th><th>Baseline</th>"
                    "<th>Candidate</th></tr>\n";
            // The longer side sets the number of rows, so calls made by one side alone still
            // appear.
            const std::size_t rows = std::max(shown.baseline.size(), shown.candidate.size());
            for (std::size_t row = 0; row < rows; ++row) {
                // Turns a row of the window back into an index in the whole list. With firstRow 5,
                // row 5 is index 10, shown as call 11 and marked if the difference is there.
                const std::size_t index = shown.firstRow + row;
                page << "<tr" << (index == frame.calls->index ? " class=\"differs\"" : "")
                     << "><td>" << index + 1 << "</td>";
                for (const auto* side : {&shown.baseline, &shown.candidate}) {
                    // Past the end of the shorter side the cell says so, which keeps the columns
                    // in line.
                    if (row < side->size()) {
                        page << "<td>" << Escape((*side)[row]) << "</td>";
                    } else {
                        page << "<td class=\"none\">(no call)</td>";
                    }
                }
                page << "</tr>\n";
            }
            page << "</table>\n";
        }
        page << "</section>\n";
    }
    // The size is made signed to match the summary's count. With 25 frames differing and 20 kept,
    // the note says 5 more.
    if (static_cast<std::int64_t>(details_.size()) < summary.framesDiffering) {
        page << "<p id=\"more\">"
             << summary.framesDiffering - static_cast<std::int64_t>(details_.size())
             << " more frames differ; the timeline shows them.</p>\n";
    }
    page << "</body>\n</html>\n";

    const fs::path target = Target(kReportPage);
    // Cleared so that a code left by an earlier call is not reported as the cause; if it is still
    // 0 after a failure, a general message is used.
    errno = 0;
    std::ofstream file(target, std::ios::binary);
    file << page.str();
    // Closing writes out what is still buffered, so a failure such as a full disk may show only
    // now. The check has to come after it.
    file.close();
    if (!file) {
        // Named as the user knows it, not by the hidden file it is written to until the commit.
        const int fault = errno;
        throw std::runtime_error(
            (settings_.folder / kReportPage).string() + ": cannot write the report: " +
            (fault != 0 ? std::error_code(fault, std::generic_category()).message()
                        : std::string("the data could not be written")));
    }
}

} // namespace host::outputs
