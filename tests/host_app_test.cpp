// tactora-host as a user runs it: a scenario played through the real plugin module, its trace,
// its pictures, and its errors.

#include "host/app/HostApp.h"
#include "host/app/Trace.h"

#if defined(TACTORA_PNG)
#include "host/render/Renderer.h"
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A run of the program in a fresh folder.
class HostRun : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              (std::string("tactora-") + test->name() + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "tactora-host");
        out.str("");
        err.str("");
        return host::app::RunHost(args, {out, err, false});
    }

    std::vector<json> readTrace(const fs::path& path) {
        std::vector<json> lines;
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(json::parse(line));
        }
        return lines;
    }

    std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    std::ostringstream out, err;
    const std::string plugin = TACTORA_PLUGIN_PATH;
};

// Every input kind; the replay goes off for the last frame.
constexpr const char* kInputs = R"({
  "canvas": [640, 360], "frames": 5,
  "replay": [{"frame": 4, "on": false}],
  "teams": [{"fontColor": [0, 0, 1, 1]}, {"fontColor": [1, 0.5, 0, 1]}],
  "players": [
    {"name": "Bee", "team": 0, "id": "b1", "car": [{"frame": 0, "location": [0, -1000, 17]}]},
    {"name": "Al", "team": 1, "id": "a1", "car": [{"frame": 0, "location": [0, 1000, 17]}]}],
  "camera": [{"frame": 0, "location": [0, -3000, 800], "rotation": [-2000, 16384, 0],
              "state": "CameraState_ReplayFly_TA"}],
  "inputs": [
    {"frame": 0, "gameKey": "One", "type": 0},
    {"frame": 1, "command": "set_camera_side blue"},
    {"frame": 2, "gameKey": "Two", "type": 0},
    {"frame": 3, "key": "Two"},
    {"frame": 3, "gameKey": "Three", "type": 1},
    {"frame": 4, "key": "One"}]
})";

TEST_F(HostRun, EveryInputKindPlaysToTheExpectedTrace) {
    const fs::path scenario = write("inputs.json", kInputs);
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", (dir / "t.jsonl").string()}),
              0)
        << err.str();

    const std::vector<json> trace = readTrace(dir / "t.jsonl");
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.front()["frame"], -1) << "loading";
    std::vector<json> camera;
    for (const json& line : trace) {
        const std::string call = line["call"];
        if (call.starts_with("CameraWrapper::Set") || call == "SendInput") {
            camera.push_back(line);
        }
    }
    auto entry = [](int frame, const char* call, json args, json result = json()) {
        json line = {{"frame", frame}, {"call", call}, {"args", std::move(args)}};
        if (!result.is_null()) {
            line["result"] = std::move(result);
        }
        return line;
    };
    auto click = [&](int frame, int flags) { return entry(frame, "SendInput", {flags}, 1); };
    const std::vector<json> expected = {
        // Inputs run before the frame's ticks: no roster yet, so One is the Fly key.
        entry(0, "CameraWrapper::SetFlyCamBallTargetMode", json::array(), true), click(0, 0x2),
        click(0, 0x4), entry(1, "CameraWrapper::SetLocation", {{0, -8000, 1800}}),
        entry(1, "CameraWrapper::SetRotation", {{-2200, 16380, 0}}),
        // Two is Al (team 1 after team 0); the fly camera needs the mode and three clicks.
        entry(2, "CameraWrapper::SetFlyCamBallTargetMode", json::array(), true),
        entry(2, "CameraWrapper::SetFocusActor", {"Player_a1"}, true), click(2, 0x8),
        click(2, 0x10), click(2, 0x8), click(2, 0x10), click(2, 0x8), click(2, 0x10),
        // The world moved before the frame's inputs: the camera now chases Al, so a player
        // key only changes the focus; its release (type 1) does nothing, the Fly key does.
        entry(3, "CameraWrapper::SetFocusActor", {"Player_a1"}, true),
        entry(3, "CameraWrapper::SetFlyCamBallTargetMode", json::array(), true), click(3, 0x2),
        click(3, 0x4),
        // Frame 4 is outside the replay: no key acts.
    };
    EXPECT_EQ(camera, expected);

    // The fields come in the documented order.
    std::ifstream file(dir / "t.jsonl");
    std::string first;
    std::getline(file, first);
    EXPECT_TRUE(first.starts_with(
        R"({"frame":-1,"call":"CVarManagerWrapper::registerNotifier","args":["draw_line",null,)"))
        << first;
}

TEST_F(HostRun, FramesOptionTracesOnlyTheChosenFrames) {
    const fs::path scenario = write("inputs.json", kInputs);
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--frames", "2:3", "--trace",
                   (dir / "t.jsonl").string()}),
              0)
        << err.str();
    std::vector<int> frames;
    for (const json& line : readTrace(dir / "t.jsonl")) {
        if (frames.empty() || frames.back() != line["frame"]) {
            frames.push_back(line["frame"]);
        }
    }
    EXPECT_EQ(frames, (std::vector<int>{-1, 2, 3}));
    EXPECT_NE(out.str().find("Played 4 frames"), std::string::npos) << out.str();
}

TEST(TraceLine, ATextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    host::TraceEntry entry{3, host::Call::CanvasWrapper_DrawString,
                           json::array({std::string("ab\xff\xe2\x82", 5), 1.5, 1.0}), false,
                           nullptr};
    const std::string line = host::app::TraceLine(entry);
    EXPECT_EQ(line, "{\"frame\":3,\"call\":\"CanvasWrapper::DrawString\",\"args\":[\"ab\xef\xbf\xbd"
                    "\xef\xbf\xbd\",1.5,1.0]}\n");
    EXPECT_TRUE(json::accept(line));
}

struct ErrorCase {
    const char* name;
    const char* scenario;          // written to DIR/s.json; null: none written
    std::vector<std::string> args; // "DIR" stands for the test's folder, "SDKLIBRARY" for the
                                   // SDK library, which is no plugin
    const char* message;           // "DIR" and "SDKLIBRARY" likewise
    int status = 2;                // 1: an output cannot be written
};

const ErrorCase kErrors[] = {
    {"missing scenario",
     nullptr,
     {"DIR/absent.json"},
     "DIR/absent.json: cannot read the scenario: No such file or directory"},
    {"scenario is a folder", nullptr, {"DIR"}, "DIR: cannot read the scenario: it is a directory"},
    {"malformed JSON",
     R"({"frames": 10,)",
     {"DIR/s.json"},
     "DIR/s.json: malformed JSON: parse error at line 1, column 15"},
    {"field of the wrong type",
     R"({"frames": "ten"})",
     {"DIR/s.json"},
     "DIR/s.json: $.frames: expected an integer, found a text"},
    {"nested field of the wrong type",
     R"({"frames": 10, "players": [{"car": [{"frame": 0, "location": [0, 0, 0]},
                                          {"frame": 5, "location": [1, 2]}]}]})",
     {"DIR/s.json"},
     "DIR/s.json: $.players[0].car[1].location: expected an array of 3 numbers, found an array"},
    {"keyframes out of order",
     R"({"frames": 10, "camera": [{"frame": 5}, {"frame": 5}]})",
     {"DIR/s.json"},
     "DIR/s.json: $.camera[1].frame: keyframes must come in increasing frame order"},
    {"unknown input kind",
     R"({"frames": 10, "inputs": [{"frame": 0, "mouse": "left"}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.inputs[0]: unknown input kind "mouse")"},
    {"game key without its type",
     R"({"frames": 10, "inputs": [{"frame": 0, "gameKey": "One"}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.inputs[0]: a gameKey input needs its event "type")"},
    {"unknown field",
     R"({"frames": 10, "snapshot": [0]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $: unknown field "snapshot")"},
    {"plugin that does not load",
     R"({"frames": 2})",
     {"DIR/s.json", "--plugin", "DIR/s.json"},
     "DIR/s.json: cannot load the module"},
    {"plugin without a descriptor",
     R"({"frames": 2})",
     {"DIR/s.json", "--plugin", "SDKLIBRARY"},
     "SDKLIBRARY: exports no plugin descriptor named 'exports'"},
    {"frames past the end",
     R"({"frames": 10})",
     {"DIR/s.json", "--frames", "0:10"},
     "--frames 0:10: DIR/s.json has frames 0 to 9"},
    {"unknown option", R"({"frames": 10})", {"DIR/s.json", "--fast"}, "unknown option --fast"},
    {"trace folder missing",
     R"({"frames": 2})",
     {"DIR/s.json", "--trace", "DIR/no/t.jsonl"},
     "DIR/no/t.jsonl: cannot write the file: No such file or directory",
     1},
#if defined(TACTORA_PNG)
    {"out is a file",
     R"({"frames": 2})",
     {"DIR/s.json", "--png", "--out", "DIR/s.json"},
     "DIR/s.json: cannot make the folder",
     1},
#endif
};

std::string Expand(std::string text, const fs::path& dir) {
    for (const auto& [word, value] :
         {std::pair{std::string("SDKLIBRARY"), std::string(TACTORA_SDK_LIBRARY_PATH)},
          std::pair{std::string("DIR"), dir.string()}}) {
        for (auto at = text.find(word); at != std::string::npos;
             at = text.find(word, at + value.size())) {
            text.replace(at, word.size(), value);
        }
    }
    return text;
}

TEST_F(HostRun, EachErrorGivesOneMessageAndItsStatusAndLeavesNoFiles) {
    for (const ErrorCase& row : kErrors) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (row.scenario != nullptr) {
            write("s.json", row.scenario);
        }
        std::vector<std::string> args;
        for (const std::string& arg : row.args) {
            args.push_back(Expand(arg, dir));
        }
        if (std::find(args.begin(), args.end(), "--plugin") == args.end()) {
            args.insert(args.end(), {"--plugin", plugin});
        }
        if (std::find(args.begin(), args.end(), "--trace") == args.end()) {
            args.insert(args.end(), {"--trace", (dir / "t.jsonl").string()});
        }
#if defined(TACTORA_PNG)
        if (std::find(args.begin(), args.end(), "--out") == args.end()) {
            args.insert(args.end(), {"--png", "--out", (dir / "out").string()});
        }
#endif
        const std::vector<std::string> before = filesIn(dir);
        EXPECT_EQ(run(args), row.status);
        const std::string message = Expand(row.message, dir);
        EXPECT_TRUE(err.str().starts_with("tactora-host: " + message)) << err.str();
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(filesIn(dir), before) << "a failed run leaves nothing behind";
    }
}

#if defined(TACTORA_PNG)

TEST_F(HostRun, TheDefaultReplayWritesItsFramesAndAContactSheet) {
    const fs::path folder = dir / "pictures";
    ASSERT_EQ(run({"--plugin", plugin, "--png", "--out", folder.string()}), 0) << err.str();
    std::vector<std::string> expected;
    for (int frame = 0; frame < 480; frame += 30) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", frame);
        expected.push_back(name);
    }
    expected.push_back("contact-sheet.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(folder), expected);

    const auto frame = host::render::Image::ReadPng(folder / "frame-00240.png");
    EXPECT_EQ(frame.Width(), 1280);
    EXPECT_EQ(frame.Height(), 720);
    const auto sheet = host::render::Image::ReadPng(folder / "contact-sheet.png");
    EXPECT_GT(sheet.Width(), 4 * 320);
    EXPECT_NE(out.str().find("Pictures: 16 frames in " + folder.string()), std::string::npos)
        << out.str();
}

TEST_F(HostRun, FramesOptionPicturesOnlyTheSnapshotsInItsRange) {
    std::string text = kInputs;
    text.insert(text.rfind('}'), R"(, "snapshots": [4, 0, 2, 3, 2])");
    const fs::path scenario = write("snapshots.json", text);
    const fs::path folder = dir / "pictures";
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--frames", "2:3", "--png", "--out",
                   folder.string()}),
              0)
        << err.str();
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"contact-sheet.png", "frame-00002.png",
                                                         "frame-00003.png"}));
}

bool Near(std::array<std::uint8_t, 3> pixel, std::array<int, 3> colour, int tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(pixel[static_cast<std::size_t>(i)] - colour[static_cast<std::size_t>(i)]) >
            tolerance) {
            return false;
        }
    }
    return true;
}

bool Dark(std::array<std::uint8_t, 3> pixel) {
    return *std::max_element(pixel.begin(), pixel.end()) < 90;
}

TEST_F(HostRun, TheLegendTheCrosshairAndThePlayLineAreWhereTheyMustBe) {
    const fs::path folder = dir / "pictures";
    const fs::path tracePath = dir / "t.jsonl";
    ASSERT_EQ(
        run({"--plugin", plugin, "--png", "--out", folder.string(), "--trace", tracePath.string()}),
        0)
        << err.str();
    // Frame 120: crosshair and boost on, the play line being traced while the camera turns.
    constexpr int kFrame = 120;
    const auto image = host::render::Image::ReadPng(folder / "frame-00120.png");
    const int w = image.Width();

    // The legend: a dark box in slot 0 and the pinned one at the right, with light sky or
    // field between the slots, and a white caption in the first box.
    EXPECT_TRUE(Dark(image.Pixel(22, 27)));
    EXPECT_TRUE(Dark(image.Pixel(w - 150 + 107, 62)));
    EXPECT_FALSE(Dark(image.Pixel(140, 45))) << "the gap between two boxes";
    bool caption = false;
    for (int y = 30; y < 60 && !caption; ++y) {
        for (int x = 25; x < 125 && !caption; ++x) {
            caption = Near(image.Pixel(x, y), {255, 255, 255}, 40);
        }
    }
    EXPECT_TRUE(caption) << "a white caption in the first box";

    // The crosshair: white arms around the centre.
    const int cx = w / 2, cy = image.Height() / 2;
    for (const auto& [x, y] : {std::pair{cx, cy - 6}, {cx, cy + 6}, {cx - 6, cy}, {cx + 6, cy}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_TRUE(Near(image.Pixel(x, y), {255, 255, 255}, 30));
    }

    // The play line: yellow around the middle of a segment drawn in that frame, away from the
    // crosshair and the bars.
    std::optional<std::pair<double, double>> middle;
    for (const json& line : readTrace(tracePath)) {
        if (line["frame"] != kFrame || line["call"] != "CanvasWrapper::DrawLine" ||
            line["args"].size() != 2) {
            continue;
        }
        const double x0 = line["args"][0][0], y0 = line["args"][0][1];
        const double x1 = line["args"][1][0], y1 = line["args"][1][1];
        const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        if (std::hypot(x1 - x0, y1 - y0) >= 3.0 && std::hypot(mx - cx, my - cy) > 30.0 && my > 80 &&
            my < image.Height() - 60) {
            middle.emplace(mx, my);
            break;
        }
    }
    ASSERT_TRUE(middle) << "a play line segment in frame " << kFrame;
    bool yellow = false;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const auto pixel = image.Pixel(static_cast<int>(middle->first) + dx,
                                           static_cast<int>(middle->second) + dy);
            yellow = yellow || (pixel[0] > 200 && pixel[1] > 200 && pixel[2] < 90);
        }
    }
    EXPECT_TRUE(yellow) << "at " << middle->first << "," << middle->second;
}

#endif

} // namespace
