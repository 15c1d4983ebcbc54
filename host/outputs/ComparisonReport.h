#pragma once

// The comparison as a static page: index.html and its pictures in one folder, opened from the
// file system with nothing fetched from anywhere else. A summary; a timeline of every frame;
// then, for the first frames that differ, the baseline's, the candidate's and the difference
// picture and the calls around the first difference, side by side.

#include "Comparison.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace host::outputs {

struct ReportSettings {
    std::filesystem::path folder;
    std::size_t detailedFrames = 20; // frames that differ shown with pictures and calls
    std::size_t contextCalls = 5;    // calls shown before and after the first that differs
    std::string baselineName, candidateName, scenarioName;
    double fps = 60.0; // for the frames' times
    // The name to write a file under until the run has succeeded; none: the file itself.
    std::function<std::filesystem::path(const std::filesystem::path& final)> stage;
};

// The page's file and the names of a frame's pictures, relative to the report's folder.
inline constexpr const char* kReportPage = "index.html";
// `which`: "baseline", "candidate" or "difference"; `played`: where a session plays the frame
// (a session may show one frame several times).
std::string ReportPicture(std::int64_t frame, const char* which,
                          std::optional<std::int64_t> played = std::nullopt);
// Whether a file name in the report's frames/ folder is one that ReportPicture gives.
bool IsReportPicture(const std::string& name);

class ComparisonReport {
public:
    // Makes the folder and its frames/ folder when they are not there.
    explicit ComparisonReport(ReportSettings settings);

    // Whether the next frame that differs gets its pictures and calls shown.
    bool WantsDetail() const { return details_.size() < settings_.detailedFrames; }
    // A frame that differs, while its calls and pictures are at hand (pictures may be null in a
    // build or run without them). Does nothing once enough frames are shown.
    void Detail(const ComparedFrame& frame, std::span<const std::string> baselineCalls,
                std::span<const std::string> candidateCalls, const render::Image* baseline,
                const render::Image* candidate);
    // Writes the page.
    void Write(const ComparisonSummary& summary, std::span<const ComparedFrame> frames) const;

private:
    struct Shown {
        ComparedFrame frame;
        bool pictures = false;
        std::size_t firstRow = 0; // the index of the first call shown
        std::vector<std::string> baseline, candidate;
    };

    std::filesystem::path Target(const std::string& relative) const;

    ReportSettings settings_;
    std::vector<Shown> details_;
};

} // namespace host::outputs
