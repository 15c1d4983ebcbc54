// tactora-host --compare: two plugin modules played in lock-step, their calls compared by
// trace-compare's rules and their pictures pixel by pixel; the summary, the exit status and the
// report.

#include "RunFolder.h"
#include "host/app/ExitStatus.h"
#include "host/outputs/CallCompare.h"

#if defined(TACTORA_PNG)
#include "host/outputs/ComparisonReport.h"
#include "host/outputs/PixelCompare.h"
#include "host/render/Image.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;

// Calls against calls: the first that differs and where, or none.
struct CallsCase {
    const char* name;
    std::vector<std::string> baseline, candidate;
    bool differs;
    std::size_t index;
    const char* where;
};

TEST(CompareCalls, FindTheFirstCallThatDiffersByTraceCompareRules) {
    const std::string a =
        R"({"frame":3,"call":"CanvasWrapper::SetPosition","args":[[1000.0,5.0]]})";
    const std::string near =
        R"({"frame":3,"call":"CanvasWrapper::SetPosition","args":[[1000.5,5.0]]})";
    const std::string far =
        R"({"frame":3,"call":"CanvasWrapper::SetPosition","args":[[1002.0,5.0]]})";
    const std::string text =
        R"({"frame":3,"call":"CanvasWrapper::DrawString","args":["a",1.0,1.0]})";
    const std::string other =
        R"({"frame":3,"call":"CanvasWrapper::DrawString","args":["b",1.0,1.0]})";
    const std::string measure =
        R"({"frame":3,"call":"CanvasWrapper::GetStringSize","args":["a",1.0,1.0]})";
    const CallsCase cases[] = {
        {"both empty", {}, {}, false, 0, ""},
        {"the same calls", {a, text}, {a, text}, false, 0, ""},
        {"a number within the tolerance", {a, text}, {near, text}, false, 0, ""},
        {"a number beyond it", {text, a}, {text, far}, true, 1, "/args/0/0"},
        {"a text", {a, text}, {a, other}, true, 1, "/args/0"},
        {"another call, the same arguments", {a, text}, {a, measure}, true, 1, "/call"},
        {"another order", {a, text}, {text, a}, true, 0, "/args"},
        {"the candidate stops early",
         {a, text, a},
         {a, text},
         true,
         2,
         "the candidate makes fewer calls"},
        {"the candidate goes on", {a}, {a, a}, true, 1, "the candidate makes more calls"},
    };
    for (const CallsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mismatch = host::outputs::FirstCallDifference(c.baseline, c.candidate, 1e-3);
        ASSERT_EQ(mismatch.has_value(), c.differs);
        if (mismatch) {
            EXPECT_EQ(mismatch->index, c.index);
            EXPECT_EQ(mismatch->where, c.where);
        }
    }
}

#if defined(TACTORA_PNG)

using host::render::Image;

Image Filled(std::int32_t width, std::int32_t height, std::uint32_t colour) {
    Image image(width, height);
    cairo_surface_t* surface = image.Surface();
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::memcpy(data + y * image.Stride() + x * 4, &colour, 4);
        }
    }
    cairo_surface_mark_dirty(surface);
    return image;
}

void Set(Image& image, std::int32_t x, std::int32_t y, std::uint32_t colour) {
    cairo_surface_flush(image.Surface());
    std::memcpy(cairo_image_surface_get_data(image.Surface()) + y * image.Stride() + x * 4, &colour,
                4);
    cairo_surface_mark_dirty(image.Surface());
}

std::uint32_t Colour(const Image& image, std::int32_t x, std::int32_t y) {
    const auto p = image.Pixel(x, y);
    return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
}

TEST(ComparePixels, CountTheChangedPixelsTheirLargestDifferenceAndTheirBox) {
    const Image baseline = Filled(64, 48, 0x406080);
    Image candidate = Filled(64, 48, 0x406080);
    EXPECT_EQ(host::outputs::ComparePixels(baseline, candidate).pixels, 0);

    Set(candidate, 10, 7, 0x406081);  // blue up by 1
    Set(candidate, 50, 30, 0x106080); // red down by 48
    const auto difference = host::outputs::ComparePixels(baseline, candidate);
    EXPECT_EQ(difference.pixels, 2);
    EXPECT_EQ(difference.largest, 0x30);
    EXPECT_EQ(difference.left, 10);
    EXPECT_EQ(difference.top, 7);
    EXPECT_EQ(difference.right, 51);
    EXPECT_EQ(difference.bottom, 31);

    EXPECT_THROW(host::outputs::ComparePixels(baseline, Filled(64, 47, 0)), std::invalid_argument);
}

// One changed pixel by the smallest step shows as a ring the size of a thumbnail's pixel, and
// nothing else in the picture is as bright.
TEST(ComparePixels, TheDifferencePictureRingsOneChangedPixel) {
    const Image baseline = Filled(80, 60, 0xFFFFFF);
    Image candidate = Filled(80, 60, 0xFFFFFF);
    Set(candidate, 40, 30, 0xFFFFFE);
    const Image picture = host::outputs::DifferencePicture(baseline, candidate);
    constexpr int kHalo = host::outputs::kDifferenceHalo;
    for (std::int32_t y = 0; y < 60; ++y) {
        for (std::int32_t x = 0; x < 80; ++x) {
            const bool ringed = std::abs(x - 40) <= kHalo && std::abs(y - 30) <= kHalo;
            const std::uint32_t expected = x == 40 && y == 30 ? host::outputs::kChangedColour
                                           : ringed           ? host::outputs::kHaloColour
                                                              : 0x3F3F3F; // white, dimmed
            ASSERT_EQ(Colour(picture, x, y), expected) << "at " << x << ", " << y;
        }
    }
}

TEST(ReportPictures, NamesItGivesAreTheNamesItKnows) {
    for (const char* which : {"baseline", "candidate", "difference"}) {
        const std::string name =
            fs::path(host::outputs::ReportPicture(7, which)).filename().string();
        EXPECT_EQ(name, std::string("frame-00007-") + which + ".png");
        EXPECT_TRUE(host::outputs::IsReportPicture(name)) << name;
        EXPECT_TRUE(host::outputs::IsReportPicture(
            fs::path(host::outputs::ReportPicture(123456, which)).filename().string()));
        const std::string played =
            fs::path(host::outputs::ReportPicture(7, which, 12)).filename().string();
        EXPECT_EQ(played, std::string("frame-00007-played-00012-") + which + ".png");
        EXPECT_TRUE(host::outputs::IsReportPicture(played)) << played;
    }
    for (const char* name :
         {"frame-00007.png", "frame-0007-baseline.png", "frame-00007-other.png",
          "frame-000007-baseline.png", "notes.png", "frame-0000x-baseline.png",
          "frame-00007-played-baseline.png", "frame-00007-played-0012-baseline.png",
          "frame-00007-played-00012.png", "frame-00007-played-00012-baseline.png.tmp"}) {
        EXPECT_FALSE(host::outputs::IsReportPicture(name)) << name;
    }
}

#endif // TACTORA_PNG

// Whole runs: the probe module against itself and against its two changed builds, which
// differ in frame 5 only.
class CompareRun : public RunFolder {};

struct RunCase {
    const char* name;
    const char* candidate;
    int status;
    std::vector<std::string> summary; // lines the summary holds
};

TEST_F(CompareRun, EachPairGivesItsStatusSummaryAndFirstDifference) {
#if defined(TACTORA_PNG)
    const std::string same = "frames that differ: 0 (calls in 0, pixels in 0).";
    const std::string oneCall = "frames that differ: 1 (calls in 1, pixels in 0).";
#else
    const std::string same = "frames that differ: 0 (calls in 0, pixels not compared).";
    const std::string oneCall = "frames that differ: 1 (calls in 1, pixels not compared).";
#endif
    const RunCase cases[] =
    { {"the same module",
       TACTORA_PROBE_BASELINE_PATH,
       host::app::kExitOk,
       {"Frames compared: 10; " + same, "First differing call: none."}},
      {"one call in one frame",
       TACTORA_PROBE_CALL_PATH,
       host::app::kExitDiffers,
       {"Frames compared: 10; " + oneCall, "First differing call: frame 5, call 4, /args/0",
        R"(  baseline  {"frame":5,"call":"CanvasWrapper::GetStringSize","args":["frame",1.0,1.0],)",
        R"(  candidate {"frame":5,"call":"CanvasWrapper::GetStringSize","args":["frame!",1.0,1.0],)"}},
#if defined(TACTORA_PNG)
      {"pixels only",
       TACTORA_PROBE_PIXELS_PATH,
       host::app::kExitDiffers,
       {"Frames compared: 10; frames that differ: 1 (calls in 0, pixels in 1).",
        "First differing call: none.", "First differing pixels: frame 5; largest difference"}},
#endif
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({"--compare", TACTORA_PROBE_BASELINE_PATH, "--plugin", c.candidate,
                       "--frames", "0:9"}),
                  c.status)
            << err.str();
        for (const std::string& line : c.summary) {
            EXPECT_NE(out.str().find(line), std::string::npos) << line << "\nin\n" << out.str();
        }
    }
}

#if !defined(_WIN32) // the scenarios are read from the source tree, which Wine does not see
// The real plugin against itself on every scenario of the repository, the examples too: two
// private copies of one file, two worlds, not one difference.
TEST_F(CompareRun, ThePluginAgainstItselfDiffersNowhere) {
    for (const auto& entry :
         fs::recursive_directory_iterator(fs::path(TACTORA_SOURCE_DIR) / "scenarios")) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(run({entry.path().string(), "--compare", plugin}), host::app::kExitOk)
            << out.str() << err.str();
        EXPECT_NE(out.str().find("; frames that differ: 0 ("), std::string::npos) << out.str();
    }
}
#endif

#if defined(TACTORA_PNG)
TEST_F(CompareRun, TheReportHoldsThePagePicturesOfEachDifferingFrame) {
    ASSERT_EQ(run({"--compare", TACTORA_PROBE_BASELINE_PATH, "--plugin", TACTORA_PROBE_PIXELS_PATH,
                   "--frames", "0:9", "--report", (dir / "report").string()}),
              host::app::kExitDiffers)
        << err.str();
    const std::string page = read(dir / "report" / "index.html");
    EXPECT_NE(page.find("<td id=\"frames-compared\">10</td>"), std::string::npos);
    EXPECT_NE(page.find("<td id=\"frames-differing\">1</td>"), std::string::npos);
    EXPECT_NE(page.find("id=\"frame-5\""), std::string::npos);
    EXPECT_EQ(filesIn(dir / "report" / "frames"),
              (std::vector<std::string>{"frame-00005-baseline.png", "frame-00005-candidate.png",
                                        "frame-00005-difference.png"}));
    // Each picture, shown scaled down on the page, opens at full size.
    for (const char* which : {"baseline", "candidate", "difference"}) {
        const std::string picture = std::string("frames/frame-00005-") + which + ".png";
        EXPECT_NE(page.find("<a href=\"" + picture + "\"><img src=\"" + picture + "\""),
                  std::string::npos)
            << which;
    }
    // The difference picture marks the half-pixel move at x = 1000, y = 500.
    const Image difference =
        Image::ReadPng(dir / "report" / "frames" / "frame-00005-difference.png");
    EXPECT_EQ(Colour(difference, 1000, 500), host::outputs::kChangedColour);
    // A second run into the same folder drops the pictures of frames that no longer differ.
    ASSERT_EQ(
        run({"--compare", TACTORA_PROBE_BASELINE_PATH, "--plugin", TACTORA_PROBE_BASELINE_PATH,
             "--frames", "0:9", "--report", (dir / "report").string()}),
        host::app::kExitOk)
        << err.str();
    EXPECT_TRUE(filesIn(dir / "report" / "frames").empty());
    EXPECT_NE(read(dir / "report" / "index.html").find("No difference in 10 frames"),
              std::string::npos);
}

#if !defined(_WIN32) // links, and a file size limit
// Links planted at the names the report writes, pointing out of its folder: the page and the
// pictures replace a link (the file it points at stays as it was); a link at frames/ would send
// the pictures elsewhere, and the pruning of an earlier run's pictures with them, so the run
// refuses it.
TEST_F(CompareRun, TheReportWritesOnlyInsideItsFolder) {
    struct Case {
        const char* name;
        const char* link; // in the report's folder, to "outside/victim.png"
        int status;
        const char* message; // the start of the error; "" for none
    };
    const Case cases[] = {
        {"the page", "index.html", host::app::kExitDiffers, ""},
        {"a picture", "frames/frame-00005-difference.png", host::app::kExitDiffers, ""},
        {"a folder of pictures", "frames", host::app::kExitRunFailed,
         "tactora-host: REPORT/frames: cannot make the folder: a link of that name is in the "
         "way"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir);
        const fs::path report = dir / "report", outside = dir / "outside";
        fs::create_directories(report / "frames");
        fs::create_directories(outside);
        // Bait for each: a file of the page's or a picture's name, and an earlier run's picture
        // that a prune through the link would remove.
        write("outside/victim.png", "not the report's");
        write("outside/frame-00009-baseline.png", "not the report's either");
        const fs::path link = report / row.link;
        fs::remove_all(link);
        fs::create_symlink(fs::path(row.link) == "frames" ? outside : outside / "victim.png", link);

        const int status =
            run({"--compare", TACTORA_PROBE_BASELINE_PATH, "--plugin", TACTORA_PROBE_PIXELS_PATH,
                 "--frames", "0:9", "--report", report.string()});
        EXPECT_EQ(status, row.status) << err.str();
        EXPECT_EQ(filesIn(outside),
                  (std::vector<std::string>{"frame-00009-baseline.png", "victim.png"}));
        EXPECT_EQ(read(outside / "victim.png"), "not the report's");
        EXPECT_EQ(read(outside / "frame-00009-baseline.png"), "not the report's either");
        if (*row.message != '\0') {
            std::string message = row.message;
            message.replace(message.find("REPORT"), 6, report.string());
            EXPECT_TRUE(err.str().starts_with(message)) << err.str();
            EXPECT_TRUE(fs::is_symlink(link)) << "left as it was";
            EXPECT_FALSE(fs::exists(report / "index.html"));
            continue;
        }
        EXPECT_FALSE(fs::is_symlink(link)) << "replaced by the report's own file";
        EXPECT_TRUE(fs::is_regular_file(link));
        EXPECT_NE(read(report / "index.html").find("id=\"frame-5\""), std::string::npos);
        EXPECT_EQ(filesIn(report / "frames"),
                  (std::vector<std::string>{"frame-00005-baseline.png", "frame-00005-candidate.png",
                                            "frame-00005-difference.png"}));
    }
}

// What a run that cannot go on says: the file by the name the user gave and the reason.
TEST_F(CompareRun, AModuleThatCannotBeReadIsNamedWithTheReason) {
    struct Case {
        const char* name;
        const char* baseline; // "DIR" stands for the test's folder
        const char* message;  // the start of the error, "DIR" likewise
    };
    const Case cases[] = {
        {"not there, by a path through ..", "DIR/../absent/m.so",
         "DIR/../absent/m.so: cannot read the module: No such file or directory"},
        {"a folder", "DIR", "DIR: cannot read the module: it is a folder"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto expand = [this](std::string text) {
            return text.replace(text.find("DIR"), 3, dir.string());
        };
        EXPECT_EQ(run({"--compare", expand(row.baseline), "--plugin", TACTORA_PROBE_PIXELS_PATH}),
                  host::app::kExitBadInput);
        EXPECT_TRUE(err.str().starts_with("tactora-host: " + expand(row.message))) << err.str();
    }
}

// A report's file that cannot be written (here: past the file size limit, as on a full disk) is
// named by its own name, not by the hidden file it is written to until the run's commit.
TEST_F(CompareRun, AReportFileOnAFullDiskIsNamedByItsOwnName) {
    struct Case {
        const char* name;
        const char* file; // in the report's folder
        const char* fault;
        bool page; // the page, else a frame's pictures
    };
    const Case cases[] = {
        {"a picture", "frames/frame-00005-baseline.png", "cannot write the picture: File too large",
         false},
        {"the page", "index.html", "cannot write the report: File too large", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        host::outputs::ReportSettings settings;
        settings.folder = dir / row.name;
        settings.stage = [](const fs::path& final) {
            return final.parent_path() / ("." + final.filename().string() + ".partial");
        };
        host::outputs::ComparisonReport report(settings);
        host::outputs::ComparedFrame frame;
        frame.frame = 5;
        frame.pixels.pixels = 1;
        const Image picture(64, 36);

        // No byte may be written: a write fails with EFBIG instead of raising SIGXFSZ.
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = before;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
        std::string message;
        try {
            if (row.page) {
                report.Write({}, {});
            } else {
                report.Detail(frame, {}, {}, &picture, &picture);
            }
        } catch (const std::exception& error) {
            message = error.what();
        }
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        EXPECT_EQ(message, (settings.folder / row.file).string() + ": " + row.fault);
    }
}
#endif // !_WIN32

#endif // TACTORA_PNG

TEST_F(CompareRun, OptionsThatDoNotGoTogether) {
    const std::vector<std::vector<std::string>> lines = {
        {"--report", "r"},
        {"--report-frames", "3"},
        {"--compare", plugin, "--png"},
        {"--compare", plugin, "--trace", "t.jsonl"},
        {"--compare", plugin, "--live"},
        {"--compare", plugin, "--report-frames", "-1"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.front() + " " + line[1]);
        EXPECT_EQ(run(line), host::app::kExitBadInput) << out.str();
        EXPECT_FALSE(err.str().empty());
    }
}

// A session that shows frame 8 three times, paused, then goes back to frame 2 and plays on: the
// probe's changed sixth drawing is replay frame 4, the session's sixth frame played. Played in
// order, the change would be frame 5.
constexpr const char* kProbeSession =
    R"({"frames": 10, "played": [{"frame": 8, "count": 3, "step": 0}, {"frame": 2, "count": 4}]})";

// Nothing played is nothing compared, not "no difference in 0 frames".
TEST_F(CompareRun, ASessionThatPlaysNothingIsRefused) {
    const fs::path session = write("s.json", R"({"frames": 10, "played": []})");
    EXPECT_EQ(run({session.string(), "--compare", TACTORA_PROBE_BASELINE_PATH, "--plugin",
                   TACTORA_PROBE_BASELINE_PATH}),
              host::app::kExitBadInput);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("$.played: the timeline is empty"), std::string::npos) << err.str();
}

TEST_F(CompareRun, ASessionIsComparedAlongItsTimeline) {
#if defined(TACTORA_PNG)
    const std::string pixels = "pixels in 0";
#else
    const std::string pixels = "pixels not compared";
#endif
    const RunCase cases[] =
    { {"the same module",
       TACTORA_PROBE_BASELINE_PATH,
       host::app::kExitOk,
       {"Frames compared: 7; frames that differ: 0 (calls in 0, " + pixels + ").",
        "First differing call: none."}},
      {"one call in one frame",
       TACTORA_PROBE_CALL_PATH,
       host::app::kExitDiffers,
       {"Frames compared: 7; frames that differ: 1 (calls in 1, " + pixels + ").",
        "First differing call: frame 4 (played frame 6), call 4, /args/0",
        R"(  candidate {"frame":4,"call":"CanvasWrapper::GetStringSize","args":["frame!",1.0,1.0],)"}},
#if defined(TACTORA_PNG)
      {"pixels only",
       TACTORA_PROBE_PIXELS_PATH,
       host::app::kExitDiffers,
       {"Frames compared: 7; frames that differ: 1 (calls in 0, pixels in 1).",
        "First differing pixels: frame 4 (played frame 6); largest difference"}},
#endif
    };
    const std::string session = write("s.json", kProbeSession).string();
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run({session, "--compare", TACTORA_PROBE_BASELINE_PATH, "--plugin", c.candidate}),
                  c.status)
            << err.str();
        for (const std::string& line : c.summary) {
            EXPECT_NE(out.str().find(line), std::string::npos) << line << "\nin\n" << out.str();
        }
    }
}

// The differing call as the comparison shows it is the very line a traced run of the session
// through that module writes.
TEST_F(CompareRun, ASessionsDifferingCallIsTheLineItsTraceHolds) {
    const std::string session = write("s.json", kProbeSession).string();
    ASSERT_EQ(run({session, "--compare", TACTORA_PROBE_BASELINE_PATH, "--plugin",
                   TACTORA_PROBE_CALL_PATH}),
              host::app::kExitDiffers)
        << err.str();
    const std::string summary = out.str();
    const std::string marker = "  candidate ";
    const std::size_t at = summary.find(marker);
    ASSERT_NE(at, std::string::npos) << summary;
    const std::string line =
        summary.substr(at + marker.size(), summary.find('\n', at) - at - marker.size());

    const std::string trace = (dir / "t.jsonl").string();
    std::vector<std::string> traced = {session,   "--plugin", TACTORA_PROBE_CALL_PATH,
                                       "--trace", trace,      "-q"};
#if defined(TACTORA_PNG)
    // Texts are measured with the painter's font when pictures are painted, as in a comparison.
    traced.insert(traced.end(), {"--png", "-o", (dir / "png").string()});
#endif
    ASSERT_EQ(run(traced), host::app::kExitOk) << err.str();
    EXPECT_NE(read(trace).find(line + "\n"), std::string::npos) << line;
}

// The real plugin against itself along a session that pauses, steps back, plays fast, flies
// the camera and gives keys, number keys and a console command: two worlds, not one difference.
TEST_F(CompareRun, ThePluginAgainstItselfAlongASessionDiffersNowhere) {
    const std::string session = write("s.json", R"({
  "frames": 120,
  "players": [{"name": "Aster", "team": 0, "id": "1001",
               "car": [{"frame": 0, "location": [0, -2000, 17]}]}],
  "camera": [{"frame": 0, "location": [0, -3000, 500], "rotation": [-2000, 16384, 0]}],
  "inputs": [{"frame": 10, "key": "X"}, {"frame": 12, "key": "V"}],
  "played": [
    {"frame": 0, "count": 40},
    {"frame": 40, "inputs": [{"key": "C"}]},
    {"frame": 41, "count": 10, "step": 0},
    {"frame": 41, "count": 10, "step": 2, "camera": {"location": [0, -3000, 900],
                                                    "rotation": [-1500, 16384, 0], "fov": 90}},
    {"frame": 60, "count": 5, "step": -1},
    {"frame": 80, "inputs": [{"gameKey": "One", "type": 0}, {"command": "set_camera_side orange"}]},
    {"frame": 81, "inputs": [{"gameKey": "One", "type": 1}]},
    {"frame": 82, "count": 38}
  ]
})")
                                    .string();
    EXPECT_EQ(run({session, "--compare", plugin}), host::app::kExitOk) << out.str() << err.str();
    EXPECT_NE(out.str().find("Frames compared: 106; frames that differ: 0 ("), std::string::npos)
        << out.str();
}

#if defined(TACTORA_PNG)
// A session may show a frame more than once: its report names pictures and sections by where
// the session played them.
TEST_F(CompareRun, ASessionsReportNamesFramesAsPlayed) {
    const std::string session = write("s.json", kProbeSession).string();
    ASSERT_EQ(run({session, "--compare", TACTORA_PROBE_BASELINE_PATH, "--plugin",
                   TACTORA_PROBE_PIXELS_PATH, "--report", (dir / "report").string()}),
              host::app::kExitDiffers)
        << err.str();
    EXPECT_EQ(filesIn(dir / "report" / "frames"),
              (std::vector<std::string>{"frame-00004-played-00006-baseline.png",
                                        "frame-00004-played-00006-candidate.png",
                                        "frame-00004-played-00006-difference.png"}));
    const std::string page = read(dir / "report" / "index.html");
    EXPECT_NE(page.find("<section class=\"frame\" id=\"played-6\">\n<h2>Frame 4 (played frame 6)"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<a href=\"#played-6\"><rect class=\"pixels\" x=\"5\" width=\"1\""),
              std::string::npos)
        << page;
}
#endif // TACTORA_PNG

} // namespace
