// tactora-host as a user runs it: a scenario played through the real plugin module, its trace,
// its pictures, and its errors.

#include "host/app/HostApp.h"
#include "host/app/NewPlay.h"
#include "host/app/Progress.h"
#include "host/app/TraceFilter.h"
#include "host/outputs/Trace.h"

#if defined(TACTORA_PNG)
#include "host/render/Image.h"
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    // Each test gets a folder named after itself plus a steady-clock tick count, so tests run side
    // by side, or a second run of the same test, do not see one another's files. Removing the
    // folder first costs nothing when it is absent, since remove_all treats a missing path as
    // nothing to do.
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              (std::string("tactora-") + test->name() + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the path is handed to a run. Binary mode keeps newlines as they are on every system.
    // Opening truncates, which lets table-driven tests rewrite the same s.json for each row.
    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    // Runs the program inside the test process and returns its exit status. The caller's list
    // holds the arguments alone, and the program name goes in front as argument 0. Both streams
    // are emptied first, so out and err hold the text of the latest run, and a test that needs an
    // earlier run's text must read it before calling again.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "tactora-host");
        out.str("");
        err.str("");
        return host::app::RunHost(args, {out, err, false});
    }

    // Parses a trace as one JSON value per line. A malformed or blank line makes json::parse
    // throw, which fails the test, while a file that cannot be opened gives an empty list. That is
    // why tests assert that the trace is not empty before they use front().
    std::vector<json> readTrace(const fs::path& path) {
        std::vector<json> lines;
        std::ifstream file(path);
        for (std::string line; std::getline(file, line);) {
            lines.push_back(json::parse(line));
        }
        return lines;
    }

    // Lists the names directly inside a folder, subfolders included but not entered. Directory
    // iteration has no defined order, so the names are sorted to make two listings, or a listing
    // and an expected list, comparable with ==. The folder must exist, or the iterator throws.
    std::vector<std::string> filesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    // Refilled by each call of run(), which hands them to the program in place of the real
    // standard streams.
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
    {"frame": 3, "key": "Two", "note": "focus Al"},
    {"frame": 3, "gameKey": "Three", "type": 1},
    {"frame": 4, "key": "One"}]
})";

// Plays kInputs once and compares the complete list of camera writes and clicks, so a call that is
// absent, extra, or out of order fails the test as surely as a wrong argument.
TEST_F(HostRun, EveryInputKindPlaysToTheExpectedTrace) {
    const fs::path scenario = write("inputs.json", kInputs);
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", (dir / "t.jsonl").string()}),
              0)
        << err.str();

    const std::vector<json> trace = readTrace(dir / "t.jsonl");
    ASSERT_FALSE(trace.empty());
    // Calls made while the plugin loads carry frame -1, which sets them apart from frame 0, the
    // first one played.
    EXPECT_EQ(trace.front()["frame"], -1) << "loading";
    std::vector<json> camera;
    for (const json& line : trace) {
        const std::string call = line["call"];
        // Getters and drawing calls are left out, since they would swamp the list. What remains is
        // what changes the camera: the setters, and the input sent to the game.
        if (call.starts_with("CameraWrapper::Set") || call == "SendInput") {
            camera.push_back(line);
        }
    }
    // Builds a trace line as readTrace would parse it. A call that returns nothing has no "result"
    // field at all, so a null result is dropped here instead of being stored, as an explicit null
    // would make the objects unequal. Calls without arguments must pass json::array(), because
    // empty braces would make a null and not [].
    auto entry = [](int frame, const char* call, json args, json result = json()) {
        json line = {{"frame", frame}, {"call", call}, {"args", std::move(args)}};
        if (!result.is_null()) {
            line["result"] = std::move(result);
        }
        return line;
    };
    // One SendInput line with a single flag value and the result 1. A whole click in the list
    // below is two of these in a row, so the three clicks of frame 2 take six entries.
    auto click = [&](int frame, int flags) { return entry(frame, "SendInput", {flags}, 1); };
    // The two Fly key presses show how the roster shifts the keys. In frame 0 no player is listed
    // and One gives the mode call with 0x2 and 0x4. By frame 3 Bee and Al hold One and Two, so the
    // same three calls come from Three. The console command of frame 1 accounts for the one
    // location and rotation in the list.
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
    // Read as raw text, because parsed JSON objects compare equal whatever the order of their
    // fields, so the comparison above cannot see that order.
    std::string first;
    std::getline(file, first);
    EXPECT_TRUE(first.starts_with(
        R"({"frame":-1,"call":"CVarManagerWrapper::registerNotifier","args":["draw_line",null,)"))
        << first;
}

// A frame range limits what is traced, but the replay still has to be played from its start for
// the state at the range to be right. With 2:3 the frames 0 to 3 are played, hence 4 in the
// summary, while frames 0 and 1 leave no lines and frame 4 is not reached.
TEST_F(HostRun, FramesOptionTracesOnlyTheChosenFrames) {
    const fs::path scenario = write("inputs.json", kInputs);
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--frames", "2:3", "--trace",
                   (dir / "t.jsonl").string()}),
              0)
        << err.str();
    // The frame numbers of the trace with neighbouring repeats collapsed. A frame that came back
    // later would be listed a second time, so the comparison also proves that the lines are in
    // frame order. The -1 shows that the loading calls are kept whatever the range.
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
    // Five bytes: "ab", then 0xff, which can stand nowhere in UTF-8, then 0xe2 0x82, the start of
    // a three-byte character that is cut off. The absent result stands for a call that returns
    // nothing.
    host::TraceEntry entry{3,
                           host::Call::CanvasWrapper_DrawString,
                           {std::string("ab\xff\xe2\x82", 5), 1.5f, 1.0f},
                           std::nullopt};
    const std::string line = host::outputs::TraceLine(entry);
    // The stray byte and the cut-off sequence become one replacement character each (ef bf bd in
    // UTF-8), so three bad bytes give two characters and not three. Both floats are exact in
    // binary, and 1.0 keeps its decimal point, so it still reads as a real number. No "result"
    // field is written for the empty optional.
    EXPECT_EQ(line, "{\"frame\":3,\"call\":\"CanvasWrapper::DrawString\",\"args\":[\"ab\xef\xbf\xbd"
                    "\xef\xbf\xbd\",1.5,1.0]}\n");
    // The parser rejects invalid UTF-8, so a line that carried the raw bytes through would be
    // unreadable as JSON to whoever loads the trace.
    EXPECT_TRUE(json::accept(line));
}

// One failing command line. The message is compared as a prefix of what follows "tactora-host: ",
// so a row may stop before a long tail such as a list of key names.
struct ErrorCase {
    // Shown with any failure of the row, so it needs to tell the row apart from its neighbours.
    const char* name;
    const char* scenario;          // written to DIR/s.json; null: none written
    std::vector<std::string> args; // "DIR" stands for the test's folder, "SDKLIBRARY" for the
                                   // SDK library, which is no plugin
    std::string message;           // "DIR" and "SDKLIBRARY" likewise
    // Stays 2 when a row leaves it out, the status for a command line, scenario or plugin that is
    // refused.
    int status = 2;                // 1: an output cannot be written
};

// Numbers in the messages follow from the rows. The malformed text has 14 characters, so the
// parser stops at column 15. A run from frame 8 with count 3 plays 8, 9 and 10, one past the last
// frame of ten; frame 2 with count 4 and step -1 plays 2, 1, 0 and -1. A count of 2147483648 is
// just allowed, so one further frame exceeds the total. Rows inside #if need the matching feature,
// as a build without it cannot give the same message.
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
    {"misspelt option",
     R"({"frames": 10})",
     {"DIR/s.json", "--fram=1:2"},
     R"(unknown option --fram=1:2 (did you mean "--frames"?))"},
    {"two scenarios",
     R"({"frames": 10})",
     {"DIR/s.json", "DIR/t.json"},
     "more than one scenario: DIR/s.json and DIR/t.json"},
    {"no frames",
     R"({"frames": 0})",
     {"DIR/s.json"},
     "DIR/s.json: $.frames: expected an integer from 1 to 2147483647, found 0"},
    {"zero canvas",
     R"({"frames": 2, "canvas": [0, 720]})",
     {"DIR/s.json"},
     "DIR/s.json: $.canvas[0]: expected an integer from 1 to 32767, found 0"},
    {"input past the end",
     R"({"frames": 10, "inputs": [{"frame": 10, "key": "V"}]})",
     {"DIR/s.json"},
     "DIR/s.json: $.inputs[0].frame: expected an integer from 0 to 9, found 10"},
    {"key name of a digit",
     R"({"frames": 10, "inputs": [{"frame": 0, "key": "2"}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.inputs[0].key: the game has no key named "2" (did you mean "Two"?))"},
    {"key name in lower case",
     R"({"frames": 10, "inputs": [{"frame": 0, "key": "v"}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.inputs[0].key: the game has no key named "v" (did you mean "V"?))"},
    {"misspelt game key",
     R"({"frames": 10, "inputs": [{"frame": 0, "key": "V"}, {"frame": 1, "gameKey": "Tow", "type": 0}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.inputs[1].gameKey: the game has no key named "Tow" (did you mean "Two"?))"},
    {"key name far from any",
     R"({"frames": 10, "inputs": [{"frame": 0, "key": "Mouse1"}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.inputs[0].key: the game has no key named "Mouse1"; key names are)"},
    {"note that is no text",
     R"({"frames": 10, "inputs": [{"frame": 0, "key": "V", "note": 3}]})",
     {"DIR/s.json"},
     "DIR/s.json: $.inputs[0].note: expected a text, found a number"},
    {"snapshot option past the end",
     R"({"frames": 10})",
     {"DIR/s.json", "--snapshot", "10"},
     "--snapshot 10: DIR/s.json has frames 0 to 9"},
    {"every zero frames",
     R"({"frames": 10})",
     {"DIR/s.json", "--every=0"},
     "--every: expected a whole number from 1"},
    {"trace pattern matching no call",
     R"({"frames": 10})",
     {"DIR/s.json", "--trace-calls", "SendInptu,CameraWrapper::*"},
     R"(--trace-calls: "SendInptu" matches no SDK call (did you mean "SendInput"?))"},
    {"empty trace pattern",
     R"({"frames": 10})",
     {"DIR/s.json", "--trace-calls", "SendInput,"},
     "--trace-calls: an empty pattern"},
    {"a trace pattern too long to show",
     R"({"frames": 10})",
     {"DIR/s.json", "--trace-calls", std::string(120000, 'x')},
     "--trace-calls: \"" + std::string(60, 'x') +
         "...\" (120000 bytes) matches no SDK call; calls"},
    {"empty plugin name",
     R"({"frames": 2})",
     {"DIR/s.json", "--plugin", ""},
     "--plugin \"\": an empty name names no file"},
    {"empty trace name",
     R"({"frames": 2})",
     {"DIR/s.json", "--trace", ""},
     "--trace \"\": an empty name names no file"},
    {"empty out folder",
     R"({"frames": 2})",
     {"DIR/s.json", "--png", "--out", ""},
     "--out \"\": an empty name names no file"},
    {"empty scenario name", R"({"frames": 2})", {""}, "SCENARIO \"\": an empty name names no file"},
    {"trace folder missing",
     R"({"frames": 2})",
     {"DIR/s.json", "--trace", "DIR/no/t.jsonl"},
     "DIR/no/t.jsonl: cannot write the file: No such file or directory",
     1},
    {"video of a format not written",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "DIR/clip.avi"},
     "--video DIR/clip.avi: the file's extension names its format, and tactora-host writes "
     ".mp4 (H.264 in MP4), .webm (VP9 in WebM) or .gif (GIF with a palette made for the clip)"},
    {"video without an extension",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "DIR/clip"},
     "--video DIR/clip: the file's extension names its format, and tactora-host writes .mp4"},
    // Refused while the command line is read: before the plugin, which is no plugin here.
    {"video quality beyond H.264's",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "DIR/clip.mp4", "--video-quality", "52", "--plugin", "SDKLIBRARY"},
     "--video-quality 52: a .mp4 video's quality is from 0 (finest) to 51 (default 16)"},
    {"video quality beyond VP9's",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "DIR/clip.WEBM", "--video-quality", "64"},
     "--video-quality 64: a .webm video's quality is from 0 (finest) to 63 (default 30)"},
    {"video quality below the finest",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "DIR/clip.mp4", "--video-quality", "-1"},
     "--video-quality -1: a .mp4 video's quality is from 0"},
    {"GIF quality beyond its palettes",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "DIR/clip.gif", "--video-quality", "7"},
     "--video-quality 7: a .gif video's quality is from 0 (finest) to 6 (default 0)"},
    {"video quality without a video",
     R"({"frames": 2})",
     {"DIR/s.json", "--video-quality", "20"},
     "--video-quality sets the quality of --video FILE: it needs --video"},
    {"captions without pictures",
     R"({"frames": 2})",
     {"DIR/s.json", "--captions", "--out", "DIR/out"},
     "--captions writes into pictures: it needs --png, --video or --live"},
    {"two players of one id",
     R"({"frames": 2, "teams": [{}], "players": [
         {"name": "A", "id": "7", "car": [{"frame": 0, "location": [0, 0, 17]}]},
         {"name": "B", "id": "7", "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.players[1].id: the id "7" is also $.players[0]'s: the camera follows)"},
    {"misspelt field",
     R"({"frames": 2, "ball": [{"frame": 0, "locaton": [0, 0, 93]}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.ball[0]: unknown field "locaton" (did you mean "location"?))"},
    {"new play over a file that exists",
     R"({"frames": 2})",
     {"--new", "DIR/s.json"},
     "--new DIR/s.json: the file exists; --new writes a play only where there is none"},
    {"new play over a folder",
     nullptr,
     {"--new", "DIR"},
     "--new DIR: a folder of that name exists; --new writes a play only where there is none"},
    {"new play in a folder that is not there",
     nullptr,
     {"--new", "DIR/absent/p.json"},
     "DIR/absent/p.json: cannot write the file: No such file or directory",
     1},
    {"flag given a value that is no yes or no",
     R"({"frames": 2})",
     {"DIR/s.json", "--quiet=maybe"},
     "--quiet: a flag takes no value, or one of true, false, yes, no, on, off, 1 and 0; found "
     "\"maybe\""},
    {"session run past the last frame",
     R"({"frames": 10, "played": [{"frame": 8, "count": 3}]})",
     {"DIR/s.json"},
     "DIR/s.json: $.played[0].count: the run's last frame would be 10; the replay has frames 0 "
     "to 9"},
    {"session run stepping back past frame 0",
     R"({"frames": 10, "played": [{"frame": 0}, {"frame": 2, "count": 4, "step": -1}]})",
     {"DIR/s.json"},
     "DIR/s.json: $.played[1].step: the run's last frame would be -1; the replay has frames 0 "
     "to 9"},
    {"session run of no frames",
     R"({"frames": 10, "played": [{"frame": 0, "count": 0}]})",
     {"DIR/s.json"},
     "DIR/s.json: $.played[0].count: expected an integer from 1 to 2147483648, found 0"},
    {"session input with a frame of its own",
     R"({"frames": 10, "played": [{"frame": 3, "inputs": [{"frame": 3, "key": "V"}]}]})",
     {"DIR/s.json"},
     "DIR/s.json: $.played[0].inputs[0].frame: an input of a played run has no frame of its "
     "own: it runs in the run's first frame"},
    {"session input of a key the game lacks",
     R"({"frames": 10, "played": [{"frame": 3, "inputs": [{"key": "F5"}]}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.played[0].inputs[0].key: the game has no key named "F5")"},
    {"session camera without its field of view",
     R"({"frames": 10, "played": [{"frame": 0, "camera": {"location": [0, 0, 0],
                                                          "rotation": [0, 0, 0]}}]})",
     {"DIR/s.json"},
     R"(DIR/s.json: $.played[0].camera: missing field "fov")"},
    {"session played frames beyond the most",
     R"({"frames": 10, "played": [{"frame": 0, "count": 2147483648, "step": 0},
                                  {"frame": 1, "count": 1}]})",
     {"DIR/s.json"},
     "DIR/s.json: $.played[1].count: the played frames add up to more than 2147483648"},
    {"session of an empty timeline",
     R"({"frames": 10, "played": []})",
     {"DIR/s.json"},
     "DIR/s.json: $.played: the timeline is empty: a session plays at least one frame"},
    {"session cut short, marked with no text",
     R"({"frames": 10, "played": [{"frame": 0}], "cutShort": true})",
     {"DIR/s.json"},
     "DIR/s.json: $.cutShort: expected a text, found a boolean"},
    {"session with a frame range",
     R"({"frames": 10, "played": [{"frame": 0}]})",
     {"DIR/s.json", "--frames", "0:5"},
     "--frames: DIR/s.json is a saved session; it plays its frames as they were played"},
    {"record without the window",
     R"({"frames": 2})",
     {"DIR/s.json", "--record", "DIR/r.json"},
     "--record saves what is done in the live window: it needs --live"},
#if defined(TACTORA_LIVE)
    // The window's session is refused or found unwritable before the window opens.
    {"empty session name",
     R"({"frames": 2})",
     {"DIR/s.json", "--live", "--out", "DIR/rec", "--record", ""},
     "--record \"\": an empty name names no file"},
    {"session folder missing",
     R"({"frames": 2})",
     {"DIR/s.json", "--live", "--out", "DIR/rec", "--record", "DIR/no/r.json"},
     "DIR/no/r.json: cannot write the file: No such file or directory",
     1},
    {"session onto a folder",
     R"({"frames": 2})",
     {"DIR/s.json", "--live", "--out", "DIR/rec", "--record", "DIR"},
     "DIR: cannot write the file: a folder of that name is in the way",
     1},
#endif
    {"benchmark without the window",
     R"({"frames": 2})",
     {"DIR/s.json", "--benchmark", "5"},
     "--benchmark times the live window: it needs --live",
     2},
#if defined(TACTORA_VIDEO)
    {"empty video name",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", ""},
     "--video \"\": an empty name names no file"},
    {"video to standard output",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "-"},
     "--video -: an MP4 file is written out of order and cannot go to standard output"},
    // Refused before the replay plays, as --png refuses a canvas too large to draw.
    {"video of a canvas one pixel wide",
     R"({"frames": 2, "canvas": [1, 100]})",
     {"DIR/s.json", "--video", "DIR/v.mp4"},
     "--video: the canvas of DIR/s.json is 1 x 100; a video needs frames of at least 2 x 2 pixels"},
    {"video of a canvas too wide for the encoder",
     R"({"frames": 2, "canvas": [32767, 2]})",
     {"DIR/s.json", "--video", "DIR/v.mp4"},
     "--video: the canvas of DIR/s.json is 32767 x 2; the encoder takes frames of up to 16384 "
     "pixels a side"},
    {"video of a canvas too large for the encoder",
     R"({"frames": 2, "canvas": [12000, 12000]})",
     {"DIR/s.json", "--video", "DIR/v.mp4"},
     "--video: the canvas of DIR/s.json is 12000 x 12000; the encoder takes frames of up to 16384 "
     "pixels a side and 35651584 pixels in all (8192 x 4352)"},
    {"video quality in another base",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "DIR/v.mp4", "--video-quality", "0x10"},
     "--video-quality: expected a whole number in decimal (.mp4 0 to 51, .webm 0 to 63, .gif 0 "
     "to 6), found \"0x10\""},
    {"video quality past what a number holds",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "DIR/v.mp4", "--video-quality", "99999999999"},
     "--video-quality: expected a whole number in decimal (.mp4 0 to 51, .webm 0 to 63, .gif 0 "
     "to 6), found \"99999999999\""},
    {"video folder missing",
     R"({"frames": 2})",
     {"DIR/s.json", "--video", "DIR/no/v.mp4"},
     "DIR/no/v.mp4: cannot write the file: No such file or directory",
     1},
#endif
#if defined(TACTORA_PNG)
    {"out is a file",
     R"({"frames": 2})",
     {"DIR/s.json", "--png", "--out", "DIR/s.json"},
     "DIR/s.json: cannot make the folder",
     1},
#endif
};

// Puts the real paths in for the placeholder words, in arguments and expected messages alike, so
// both sides hold the same text. The slash after DIR is left as written, which keeps the two equal
// even where the system's own separator is another one.
std::string Expand(std::string text, const fs::path& dir) {
    for (const auto& [word, value] :
         {std::pair{std::string("SDKLIBRARY"), std::string(TACTORA_SDK_LIBRARY_PATH)},
          std::pair{std::string("DIR"), dir.string()}}) {
        // Replaces every occurrence, as a message may name the folder twice. The search resumes
        // behind the inserted value, so a path that happens to contain the placeholder word is not
        // expanded again, which would otherwise loop without end.
        for (auto at = text.find(word); at != std::string::npos;
             at = text.find(word, at + value.size())) {
            text.replace(at, word.size(), value);
        }
    }
    return text;
}

// Besides the message and status, this holds the program to leaving the folder as it was. The
// default outputs added below matter for that: each run is given something it could have written,
// so an output opened too early shows up as a new file.
TEST_F(HostRun, EachErrorGivesOneMessageAndItsStatusAndLeavesNoFiles) {
    for (const ErrorCase& row : kErrors) {
        SCOPED_TRACE(row.name);
        // A clean folder for each row, so that a file from one row cannot turn up in the listing
        // of the next or satisfy a path meant to be absent.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Rows without a scenario need s.json to be absent, or they name a folder or another file
        // in its place.
        if (row.scenario != nullptr) {
            write("s.json", row.scenario);
        }
        std::vector<std::string> args;
        for (const std::string& arg : row.args) {
            args.push_back(Expand(arg, dir));
        }
        // Rows that test plugin loading name their own module, and the rest get the real one. The
        // additions go behind the row's own arguments, so an option left without its value at the
        // end of a row would swallow the first of them.
        if (std::find(args.begin(), args.end(), "--plugin") == args.end()) {
            args.insert(args.end(), {"--plugin", plugin});
        }
        // A row about the trace name brings its own --trace, and adding a second would change what
        // it tests.
        if (std::find(args.begin(), args.end(), "--trace") == args.end()) {
            args.insert(args.end(), {"--trace", (dir / "t.jsonl").string()});
        }
#if defined(TACTORA_PNG)
        // A row can keep pictures off by naming --out itself. The captions row depends on this: it
        // passes --out DIR/out without --png, and an added --png would make --captions legal and
        // the expected error disappear.
        if (std::find(args.begin(), args.end(), "--out") == args.end()) {
            args.insert(args.end(), {"--png", "--out", (dir / "out").string()});
        }
#endif
        // Taken after s.json is written and just before the run, so the scenario counts as already
        // there.
        const std::vector<std::string> before = filesIn(dir);
        EXPECT_EQ(run(args), row.status);
        const std::string message = Expand(row.message, dir);
        // Compared with starts_with, unlike the warnings further down, which must match to the
        // last character.
        EXPECT_TRUE(err.str().starts_with("tactora-host: " + message)) << err.str();
        // Errors go to standard error alone, so output piped into another program stays empty when
        // a run fails.
        EXPECT_EQ(out.str(), "");
        // Only the top level is listed, which is enough to catch an output folder made too early,
        // since the folder's own name would appear.
        EXPECT_EQ(filesIn(dir), before) << "a failed run leaves nothing behind";
    }
}

// Legal values that are most likely mistakes: the run goes on, with one warning line each.
struct WarningCase {
    // Shown with a failure, together with the mode that was being run.
    const char* name;
    const char* scenario;
    const char* warning; // null: none
};

// Each warning is given in full, since standard error is compared whole. Findings of one kind
// share a line: the first is described and the others are counted, so boosts of 50 and 1.5 name
// the 50 and end in "1 more". A boost of exactly 1 is legal. For rotations, 10 degrees is 65536 *
// 10 / 360, about 1820 units, so [-1820, 16384, 0] passes where [-10, 90, 0] is reported. The text
// of kNewPlay is read through data(), so it must end in a null character.
const WarningCase kWarnings[] = {
    {"commands the plugin has not registered",
     R"({"frames": 3, "inputs": [{"frame": 0, "command": "set_camera_sid orange"},
                                 {"frame": 1, "command": "set_camera_sid blue"}]})",
     R"(DIR/s.json: $.inputs[0].command: the plugin registered no console command "set_camera_sid" (did you mean "set_camera_side"?))"},
    {"a boost amount above 1",
     R"({"frames": 3, "teams": [{}], "players": [{"name": "A", "team": 0, "id": "1",
                                              "car": [{"frame": 0, "location": [0, 0, 17], "boost": 33},
                                           {"frame": 2, "location": [0, 0, 17], "boost": 1}]}]})",
     "DIR/s.json: $.players[0].car[0].boost: 33 is above 1: a boost amount is the fraction of a "
     "full tank, 0 to 1"},
    {"boost amounts above 1 in two cars",
     R"({"frames": 3, "teams": [{}], "players": [{"name": "A", "team": 0, "id": "1",
                                   "car": [{"frame": 0, "location": [0, 0, 17], "boost": 50}]},
                                  {"name": "B", "team": 0, "id": "2",
                                   "car": [{"frame": 0, "location": [0, 0, 17], "boost": 1.5}]}]})",
     "DIR/s.json: $.players[0].car[0].boost: 50 is above 1: a boost amount is the fraction of a "
     "full tank, 0 to 1; 1 more boost amounts above 1"},
    {"a colour component above 1",
     R"({"frames": 3, "teams": [{"fontColor": [0, 0, 1, 1]}, {"fontColor": [0, 0, 255, 1]}]})",
     "DIR/s.json: $.teams[1].fontColor[2]: 255 is above 1: colour components go from 0 to 1"},
    {"a player on a team without an entry",
     R"({"frames": 3, "teams": [{"fontColor": [0, 0, 1, 1]}],
         "players": [{"name": "A", "team": 0, "id": "1", "car": [{"frame": 0, "location": [0, 0, 17]}]},
                     {"name": "B", "team": 1, "id": "2", "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
     R"(DIR/s.json: $.players[1].team: team 1 has no entry in "teams" (1 given): the player bar shows the player in grey; add a {"fontColor": [r, g, b, a]} for each team)"},
    {"a player on a team the plugin does not list",
     R"({"frames": 3, "teams": [{}, {}, {}],
         "players": [{"name": "A", "team": 3, "id": "1", "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
     R"(DIR/s.json: $.players[0].team: team 3 has no entry in "teams" (3 given): the plugin lists teams 0 and 1 only, so this player has no number key)"},
    {"players and no teams",
     R"({"frames": 3,
         "players": [{"name": "A", "id": "1", "car": [{"frame": 0, "location": [0, 0, 17]}]},
                     {"name": "B", "id": "2", "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
     R"(DIR/s.json: $.players[0]: team 0 has no entry in "teams" (none given): the player bar shows the player in grey; add a {"fontColor": [r, g, b, a]} for each team; 1 more players on teams without an entry)"},
    {"two players of one name",
     R"({"frames": 3, "teams": [{}, {}],
         "players": [{"name": "Ash", "id": "1", "team": 0, "car": [{"frame": 0, "location": [0, 0, 17]}]},
                     {"name": "Ash", "id": "2", "team": 1,
                      "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
     R"(DIR/s.json: $.players[1].name: the name "Ash" is also $.players[0]'s: the player bar cannot tell them apart)"},
    {"a player without a name",
     R"({"frames": 3, "teams": [{}],
         "players": [{"team": 0, "id": "1", "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
     R"(DIR/s.json: $.players[0]: no "name": the player bar shows the player as "" before its number key; give the name the scoreboard shows)"},
    {"players without an id",
     R"({"frames": 3, "teams": [{}, {}],
         "players": [{"name": "A", "team": 0, "id": "1", "car": [{"frame": 0, "location": [0, 0, 17]}]},
                     {"name": "B", "team": 1, "car": [{"frame": 0, "location": [0, 0, 17]}]},
                     {"name": "C", "team": 1, "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
     R"(DIR/s.json: $.players[1]: no "id": the camera focuses a player by "Player_" + id, and this one's is "Player_"; give its unique-id text; 1 more players without an id)"},
    {"a player without a team",
     R"({"frames": 3, "teams": [{}, {}],
         "players": [{"name": "A", "id": "1", "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
     R"(DIR/s.json: $.players[0]: no "team": the player is on team 0; give its team, 0 or 1)"},
    {"a rotation in degrees",
     R"({"frames": 3, "camera": [{"frame": 0, "rotation": [-10, 90, 0]},
                                 {"frame": 2, "rotation": [-1820, 16384, 0]}]})",
     "DIR/s.json: $.camera[0].rotation: [-10,90,0] looks like degrees: rotations are in the "
     "engine's units, 65536 to a turn (90 degrees is 16384)"},
    {"a side the camera does not have",
     R"({"frames": 3, "inputs": [{"frame": 0, "command": "set_camera_side green"}]})",
     "DIR/s.json: $.inputs[0].command: set_camera_side green: the plugin ignores it; the sides "
     "are blue and orange"},
    {"the play --new writes", host::app::kNewPlay.data(), nullptr},
    {"nothing odd",
     R"({"frames": 3, "inputs": [{"frame": 0, "command": "set_camera_side blue"}],
         "teams": [{"fontColor": [1, 0.5, 0, 1]}],
         "players": [{"name": "A", "team": 0, "id": "1",
                      "car": [{"frame": 0, "location": [0, 0, 17], "boost": 1}]},
                     {"pri": null, "car": [{"frame": 0, "location": [0, 0, 17]}]},
                     {"car": null}]})",
     nullptr},
};

// Every row is run twice, once played and once only checked, and both must report the same text
// with status 0. A suspicious value therefore cannot slip through a check and first show up when
// the replay is played.
TEST_F(HostRun, SuspiciousValuesGiveOneWarningEachAndTheRunGoesOn) {
    for (const WarningCase& row : kWarnings) {
        SCOPED_TRACE(row.name);
        const fs::path scenario = write("s.json", row.scenario);
        // Without an expected warning standard error must be entirely empty, which makes the last
        // two rows a guard against false alarms.
        const std::string expected =
            row.warning ? "tactora-host: warning: " + Expand(row.warning, dir) + "\n" : "";
        // --quiet silences the summary but not the warnings, as the comparison of err below
        // requires. The plugin is named for --check too, because the list of console commands
        // comes from what the plugin registers.
        for (const char* mode : {"--quiet", "--check"}) {
            SCOPED_TRACE(mode);
            // Named as the expected text names it, with the same separators on every system.
            EXPECT_EQ(run({Expand("DIR/s.json", dir), "--plugin", plugin, mode}), 0);
            EXPECT_EQ(err.str(), expected);
        }
    }
}

// The play that --new writes is the same text that the warning table above runs without a warning,
// so a user starts from a file that plays as it stands. No plugin is named, as writing the play
// does not need one.
TEST_F(HostRun, NewWritesAPlayToStartFrom) {
    const fs::path play = dir / "my-play.json";
    ASSERT_EQ(run({"--new", play.string()}), 0) << err.str();
    std::ifstream file(play, std::ios::binary);
    // Reads the file byte for byte. Stream buffer iterators do not skip white space, and with
    // binary mode a changed newline would make the comparison fail.
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(text, host::app::kNewPlay);
    EXPECT_TRUE(out.str().starts_with(play.string() + ": a new play")) << out.str();
    EXPECT_EQ(err.str(), "");
}

// A summary names the built-in replay as a replay, and a scenario file by its name.
TEST_F(HostRun, SummariesNameTheReplayTheyPlayed) {
    // Two frames are enough for a summary, and the built-in replay is cut to the same length with
    // --frames 0:1, which gives "2 frames" in both cases.
    const fs::path scenario = write("s.json", R"({"frames": 2})");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected;
    };
    // A row that names no scenario plays the built-in replay. The comparing rows set the plugin
    // against itself, since only the wording of the report matters here and not any difference it
    // finds. The expected texts run on to the bracket or full stop after the name, so a name with
    // something added to it would not match.
    const Case cases[] = {
        {"the built-in replay",
         {"--frames", "0:1"},
         "Played 2 frames of the built-in default replay ("},
        {"a scenario file", {scenario.string()}, "Played 2 frames of " + scenario.string() + " ("},
        {"the built-in replay compared",
         {"--frames", "0:1", "--compare", plugin},
         "(baseline) on the built-in default replay.\n"},
        {"a scenario file compared",
         {scenario.string(), "--compare", plugin},
         "(baseline) on " + scenario.string() + ".\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Copied because the rows are constant and the plugin has to be appended.
        std::vector<std::string> args = row.args;
        args.insert(args.end(), {"--plugin", plugin});
        ASSERT_EQ(run(args), 0) << err.str();
        EXPECT_NE(out.str().find(row.expected), std::string::npos) << out.str();
    }
}

// The scenario alone says how text is measured: GetStringSize answers alike whatever the run
// writes, and a trace measured with the font says so before anything else.
TEST_F(HostRun, TextIsMeasuredAsTheScenarioSaysWhateverTheRunWrites) {
    struct Metrics {
        const char* name;
        // Spliced into the scenario right behind the frame count. It brings its own leading comma,
        // so the empty text of the first kind still leaves valid JSON: {"frames": 3}.
        const char* field;
        // Whether this setting measures with the font, and so whether the trace must open with the
        // Host::TextMetrics line.
        bool font;
    };
    const Metrics kinds[] = {
        {"not said", "", false},
        {"fixed", R"(, "textMetrics": "fixed")", false},
#if defined(TACTORA_PNG)
        {"font", R"(, "textMetrics": "font")", true},
#endif
    };
    struct Outputs {
        const char* name;
        std::vector<std::string> args;
    };
    // The run without pictures comes first because its measurements become the reference for the
    // others. A build with neither PNG nor video support has this run alone, and then only the
    // checks on the values themselves apply.
    const std::vector<Outputs> runs = {
        {"no pictures", {}},
#if defined(TACTORA_PNG)
        {"--png", {"--png", "--out", (dir / "out").string()}},
#endif
#if defined(TACTORA_VIDEO)
        {"--video", {"--video", (dir / "v.mp4").string()}},
#endif
    };
    for (const Metrics& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const fs::path scenario =
            write("s.json", std::string(R"({"frames": 3)") + kind.field + "}");
        // Starts empty for every kind of metrics, since fixed and font sizes are meant to differ.
        // Sizes are compared between the outputs of one kind only.
        std::optional<std::vector<json>> first;
        for (const Outputs& outputs : runs) {
            SCOPED_TRACE(outputs.name);
            std::vector<std::string> args = {
                scenario.string(), "--plugin", plugin, "-q", "--trace", (dir / "t.jsonl").string()};
            // Every run writes to the same trace name, so the file read next is the one just
            // written in place of the previous run's.
            args.insert(args.end(), outputs.args.begin(), outputs.args.end());
            ASSERT_EQ(run(args), 0) << err.str();
            const std::vector<json> trace = readTrace(dir / "t.jsonl");
            ASSERT_FALSE(trace.empty());
            // Compares two truth values, so it fails both when the font line is absent where it
            // belongs and when it turns up in a trace measured with fixed sizes.
            EXPECT_EQ(trace.front()["call"] == "Host::TextMetrics", kind.font) << trace.front();
            std::vector<json> sizes;
            for (const json& line : trace) {
                if (line["call"] == "CanvasWrapper::GetStringSize") {
                    sizes.push_back(line);
                }
            }
            // An assertion and not an expectation, because front() is used right after it.
            ASSERT_FALSE(sizes.empty()) << "the legend measures its texts";
            const std::string text = sizes.front()["args"][0];
            // Fixed metrics give 8 units of width for each byte and a height of 16, so a text of
            // five bytes measures [40, 16].
            const json fixed = {8.0 * static_cast<double>(text.size()), 16.0};
            // With the font the result must differ from the fixed size, which shows that the
            // setting took effect and was not silently ignored.
            EXPECT_EQ(sizes.front()["result"] == fixed, !kind.font) << sizes.front();
            // The first run sets the reference. Later runs are compared by whole trace lines, so
            // the frames, the texts and the order of the measuring calls must agree along with the
            // sizes.
            if (!first) {
                first = sizes;
            } else {
                EXPECT_EQ(sizes, *first) << "answered otherwise than without pictures";
            }
        }
    }
}

TEST_F(HostRun, TheTraceShowsTheHostsEventsBeforeWhatTheyCause) {
    const fs::path scenario = write("inputs.json", kInputs);
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", (dir / "t.jsonl").string()}),
              0)
        << err.str();
    const std::vector<json> trace = readTrace(dir / "t.jsonl");
    std::vector<json> events;
    // Index 0 doubles as "not found" for both, which works because the trace opens with a loading
    // call. If the camera had not moved at all, moved would stay 0 and the final order check would
    // fail rather than pass by accident.
    std::size_t command = 0, moved = 0; // where the console line runs, and its first effect
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const std::string call = trace[i]["call"];
        if (call.starts_with("Host::")) {
            events.push_back(trace[i]);
            // Keeps the last console line's index. The scenario holds a single command, so first
            // and last are the same.
            command = call == "Host::RunCommand" ? i : command;
        } else if (call == "CameraWrapper::SetLocation" && moved == 0) {
            moved = i;
        }
    }
    // Seven events for six inputs, as switching the replay off counts as one and comes ahead of
    // that frame's key. A key event records the name with its type, a press the name alone, and a
    // note is carried along with its input. The key of frame 4 is recorded although the plugin
    // does nothing with it.
    const std::vector<json> expected = {
        json::parse(R"({"frame":0,"call":"Host::KeyEvent","args":["One",0]})"),
        json::parse(R"({"frame":1,"call":"Host::RunCommand","args":["set_camera_side blue"]})"),
        json::parse(R"({"frame":2,"call":"Host::KeyEvent","args":["Two",0]})"),
        json::parse(R"({"frame":3,"call":"Host::PressKey","args":["Two"],"note":"focus Al"})"),
        json::parse(R"({"frame":3,"call":"Host::KeyEvent","args":["Three",1]})"),
        json::parse(R"({"frame":4,"call":"Host::Replay","args":[false]})"),
        json::parse(R"({"frame":4,"call":"Host::PressKey","args":["One"]})"),
    };
    EXPECT_EQ(events, expected);
    // Positions in the trace are compared, not frames, since both lines belong to frame 1 and
    // their frame numbers could not show which came first.
    EXPECT_LT(command, moved) << "the command comes before the camera move it causes";
    EXPECT_NE(out.str().find(" calls and 7 host events."), std::string::npos) << out.str();
}

// Plays the same scenario twice, once unfiltered and once filtered, and works out from the first
// trace what the second must hold. This relies on a replay giving the same calls each time. The
// short options and the --trace= form are exercised along the way.
TEST_F(HostRun, TraceCallsKeepsTheMatchingCallsAndEveryHostEvent) {
    const fs::path scenario = write("inputs.json", kInputs);
    ASSERT_EQ(run({scenario.string(), "-p", plugin, "--trace=" + (dir / "all.jsonl").string()}), 0)
        << err.str();
    // The space after the comma is deliberate: patterns may be separated by a comma and a space,
    // and the summary repeats the list as it was typed.
    ASSERT_EQ(run({scenario.string(), "-p", plugin, "-t", (dir / "some.jsonl").string(),
                   "--trace-calls", "CameraWrapper::Set*, SendInput"}),
              0)
        << err.str();
    std::vector<json> expected;
    std::size_t calls = 0;
    for (const json& line : readTrace(dir / "all.jsonl")) {
        const std::string call = line["call"];
        // Host events are not SDK calls, so they stay out of the total that the summary gives
        // after "calls of".
        calls += call.starts_with("Host::") ? 0 : 1;
        if (call.starts_with("Host::") || call.starts_with("CameraWrapper::Set") ||
            call == "SendInput") {
            expected.push_back(line);
        }
    }
    const std::vector<json> kept = readTrace(dir / "some.jsonl");
    EXPECT_EQ(kept, expected);
    // The expected list also holds the seven host events, which the summary counts on their own,
    // so they are taken off to get the number of calls kept.
    EXPECT_NE(out.str().find(": " + std::to_string(expected.size() - 7) + " calls of " +
                             std::to_string(calls) +
                             " (--trace-calls CameraWrapper::Set*, SendInput) and 7 host events."),
              std::string::npos)
        << out.str();
}

// The size in the summary is compared with that of the finished file, so it must be the number of
// bytes written in total and include whatever was still buffered. The filter and the range only
// keep the trace small.
TEST_F(HostRun, TheSummarySaysHowLargeTheTraceGot) {
    const fs::path scenario = write("inputs.json", kInputs);
    const fs::path trace = dir / "t.jsonl";
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", trace.string(),
                   "--trace-calls", "SendInput", "--frames", "3:4"}),
              0)
        << err.str();
    EXPECT_NE(out.str().find("Trace: " + std::to_string(fs::file_size(trace)) + " bytes in " +
                             trace.string() + ": "),
              std::string::npos)
        << out.str();
}

// Three runs in an order that matters: the quiet one leaves a trace, which has to be removed
// before the check can be shown to write none.
TEST_F(HostRun, QuietCheckAndVersionOptions) {
    const fs::path scenario = write("inputs.json", kInputs);
    const fs::path trace = dir / "t.jsonl";
    EXPECT_EQ(run({scenario.string(), "--plugin", plugin, "-q", "--trace", trace.string()}), 0);
    // Silence covers the summary as well as the errors, but the trace that was asked for is still
    // written.
    EXPECT_EQ(out.str() + err.str(), "");
    EXPECT_TRUE(fs::exists(trace));
    fs::remove(trace);

    EXPECT_EQ(run({"--check", scenario.string(), "--plugin", plugin, "--trace", trace.string()}),
              0);
    // The counts are those of kInputs: "frames" is 5 and its "inputs" list has six entries.
    EXPECT_EQ(out.str(), scenario.string() + ": no errors (5 frames, 6 inputs).\n");
    EXPECT_FALSE(fs::exists(trace)) << "a check plays nothing and writes nothing";

    // Works without a scenario or a plugin. The version macro has to be a string literal, as it is
    // joined to the texts beside it.
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(out.str(), "tactora-host " TACTORA_VERSION "\n");
}

// A pattern must cover the name from end to end, so "Send" does not match "SendInput". The row
// "*a*a" against "banana" calls for backing up: stopping at the earliest fitting letters uses up
// "bana" and leaves "na" over, so the second star has to stretch until the last "a" ends the name.
// A star may also stand for nothing, as with the empty name.
TEST(TraceFilter, PatternsMatchWholeNamesWithStarsForAnyRun) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } rows[] = {
        {"SendInput", "SendInput", true},
        {"SendInput", "SendInputs", false},
        {"Send", "SendInput", false},
        {"CameraWrapper::*", "CameraWrapper::SetLocation", true},
        {"CameraWrapper::*", "GameWrapper::GetCamera", false},
        {"*::Get*Name", "PlayerReplicationInfoWrapper::GetPlayerName", true},
        {"*::Get*Name", "PlayerReplicationInfoWrapper::GetPlayerNames", false},
        {"*a*a", "banana", true},
        {"*", "", true},
        {"**", "x", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(host::app::MatchesPattern(row.pattern, row.name), row.matches)
            << row.pattern << " " << row.name;
    }
    // A comma separates alternatives and a call is kept when one of them matches. The filter is
    // asked by enumerator, while the patterns are written against the traced name, with "::" where
    // the enumerator has an underscore.
    const host::app::TraceFilter filter("CameraWrapper::Get*,SendInput");
    EXPECT_TRUE(filter.Keeps(host::Call::CameraWrapper_GetFOV));
    EXPECT_TRUE(filter.Keeps(host::Call::SendInput));
    EXPECT_FALSE(filter.Keeps(host::Call::CameraWrapper_SetLocation));
    // A filter that names particular calls must not report that it lets everything through.
    EXPECT_FALSE(filter.KeepsAll());
}

TEST(ProgressText, SaysThePartDoneTheRateAndTheTimeLeft) {
    // The time left is the remaining frames divided by the rate so far. 1200 frames in 2 s is 600
    // frames/s, and the other 3600 take 6 s. 3 frames in 2 s is 1.5 frames/s, and 49997 more take
    // about 33331 s, shown as 9 h 15 min with the odd seconds dropped. 9900 frames at 100 frames/s
    // is 99 s, or 1 min 39 s. At the last frame no time left is given.
    const struct {
        // The frames finished, not the number of the current frame, so a run starts at 0 and ends
        // with done equal to total.
        std::int64_t done, total;
        double seconds;
        const char* text;
    } rows[] = {
        {0, 4800, 0.0, "frame 0 of 4800 (0%)"},
        {10, 4800, 0.05, "frame 10 of 4800 (0%)"}, // too early for a rate
        {1200, 4800, 2.0, "frame 1200 of 4800 (25%), 600 frames/s, 6 s left"},
        {3, 50000, 2.0, "frame 3 of 50000 (0%), 1.5 frames/s, 9 h 15 min left"},
        {100, 1000, 1.0, "frame 100 of 1000 (10%), 100 frames/s, 9 s left"},
        {100, 10000, 1.0, "frame 100 of 10000 (1%), 100 frames/s, 1 min 39 s left"},
        {4800, 4800, 8.0, "frame 4800 of 4800 (100%), 600 frames/s"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(host::app::ProgressText(row.done, row.total, row.seconds), row.text);
    }
}

#if defined(TACTORA_PNG)

// True when each of the three channels is within the tolerance, limits included. The colour is
// given as int and the pixel's bytes widen to int in the subtraction, so a darker pixel gives a
// negative difference for std::abs instead of wrapping round.
bool Near(std::array<std::uint8_t, 3> pixel, std::array<int, 3> colour, int tolerance) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(pixel[static_cast<std::size_t>(i)] - colour[static_cast<std::size_t>(i)]) >
            tolerance) {
            return false;
        }
    }
    return true;
}

// Judged by the brightest channel, so a strong pure colour such as full blue does not count as
// dark even though its other two channels are 0.
bool Dark(std::array<std::uint8_t, 3> pixel) {
    return *std::max_element(pixel.begin(), pixel.end()) < 90;
}

// The picture frames the options choose, of a five-frame replay whose only snapshot is 0.
TEST_F(HostRun, PictureOptionsChooseTheFrames) {
    // The rows show how the options combine. --every counts from frame 0 and not from the start of
    // the range: 1:4 with a step of 2 gives 2 and 4, not 1 and 3. Asked for together, --every=3
    // and -s 1 give the union 0, 1 and 3. A range that holds no snapshot pictures its last frame,
    // so 1:3 gives 3. --snapshot and --every ask for pictures without --png.
    const fs::path scenario = write("inputs.json", kInputs);
    const struct {
        // Also the name of the row's output folder, so it must be unique in the table and legal as
        // a file name.
        const char* name;
        std::vector<std::string> args;
        std::vector<int> frames;
    } rows[] = {
        {"the scenario's snapshots", {"--png"}, {0}},
        {"--snapshot in every form", {"--snapshot", "1", "--snapshot=3", "-s", "2"}, {1, 2, 3}},
        {"--every", {"--every", "2"}, {0, 2, 4}},
        {"both", {"--every=3", "-s", "1"}, {0, 1, 3}},
        {"a one-frame range", {"--png", "--frames", "2:2"}, {2}},
        {"a range without a snapshot", {"--png", "-f", "1:3"}, {3}},
        {"a range with snapshots", {"--frames=1:4", "--every", "2"}, {2, 4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = dir / row.name;
        std::vector<std::string> args = {scenario.string(), "-p", plugin, "-o", folder.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        ASSERT_EQ(run(args), 0) << err.str();
        // Listed first because filesIn sorts and "contact-sheet.png" comes before the "frame-"
        // names. The frames of each row are in ascending order for the same reason.
        std::vector<std::string> expected = {"contact-sheet.png"};
        for (const int frame : row.frames) {
            // The zeros are fixed, so this builds the right five-digit name for frames 0 to 9
            // only, which a five-frame replay stays within.
            expected.push_back("frame-0000" + std::to_string(frame) + ".png");
        }
        EXPECT_EQ(filesIn(folder), expected);
    }
}

// Frame 45 lies between the built-in replay's snapshots, which come every 30 frames, so the range
// holds none and its single frame has to be pictured by itself. The test then looks into the
// sheet, as a file of the right name could still be an empty background.
TEST_F(HostRun, AOneFrameRangeGivesAContactSheetWithThatFrame) {
    const fs::path folder = dir / "pictures";
    ASSERT_EQ(run({"--plugin", plugin, "--png", "--out=" + folder.string(), "--frames", "45:45"}),
              0)
        << err.str();
    const auto sheet = host::render::Image::ReadPng(folder / "contact-sheet.png");
    // The sheet's background is one dark grey; the frame's thumbnail is sky and field.
    int lighter = 0;
    for (int y = 0; y < sheet.Height(); ++y) {
        for (int x = 0; x < sheet.Width(); ++x) {
            // Counts the pixels that are not background, which the dark grey of the sheet would
            // fail to be.
            lighter += Dark(sheet.Pixel(x, y)) ? 0 : 1;
        }
    }
    // A quarter of the area leaves room for margins and for dark parts of the frame, yet is far
    // more than a caption or a border could reach.
    EXPECT_GT(lighter, sheet.Width() * sheet.Height() / 4);
}

TEST_F(HostRun, TheDefaultReplayWritesItsFramesAndAContactSheet) {
    const fs::path folder = dir / "pictures";
    ASSERT_EQ(run({"--plugin", plugin, "--png", "--out", folder.string()}), 0) << err.str();
    std::vector<std::string> expected;
    // 480 frames with a picture every 30 gives frames 0 to 450, the 16 pictures that the summary
    // names below.
    for (int frame = 0; frame < 480; frame += 30) {
        char name[32];
        // Five digits with leading zeros make the alphabetical order of the names the same as the
        // order of the frames.
        std::snprintf(name, sizeof name, "frame-%05d.png", frame);
        expected.push_back(name);
    }
    expected.push_back("contact-sheet.png");
    // The contact sheet was added last but sorts first, and filesIn returns its names sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(folder), expected);

    const auto frame = host::render::Image::ReadPng(folder / "frame-00240.png");
    EXPECT_EQ(frame.Width(), 1280);
    EXPECT_EQ(frame.Height(), 720);
    const auto sheet = host::render::Image::ReadPng(folder / "contact-sheet.png");
    // A lower bound only: more than four widths of 320 pixels. The exact margins can change
    // without breaking the test.
    EXPECT_GT(sheet.Width(), 4 * 320);
    EXPECT_NE(out.str().find("Pictures: 16 frames in " + folder.string()), std::string::npos)
        << out.str();
}

// The snapshot list is out of order, repeats frame 2 and reaches outside the range on both sides.
// Within 2:3 only frames 2 and 3 remain, and the repeated one gives a single picture.
TEST_F(HostRun, FramesOptionPicturesOnlyTheSnapshotsInItsRange) {
    std::string text = kInputs;
    // The last closing brace is the one of the whole scenario, so the field is added at the top
    // level, behind "inputs".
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

// One run writes both the pictures and the trace. The trace gives the coordinates the plugin asked
// to draw at, and the picture shows whether the pixels there have the colour expected, so the play
// line can be checked without fixing its position in the test. The legend and the crosshair are at
// known places and are probed directly.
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
    // Measured from the right edge, since this box keeps its distance from that side. In a picture
    // 1280 wide the probe is at x = 1237.
    EXPECT_TRUE(Dark(image.Pixel(w - 150 + 107, 62)));
    EXPECT_FALSE(Dark(image.Pixel(140, 45))) << "the gap between two boxes";
    bool caption = false;
    // Looks for a single nearly white pixel in the box, as the exact shape of the letters is of no
    // interest. Both loops stop at the first find, and the tolerance of 40 accepts pixels softened
    // at the edge of a letter.
    for (int y = 30; y < 60 && !caption; ++y) {
        for (int x = 25; x < 125 && !caption; ++x) {
            caption = Near(image.Pixel(x, y), {255, 255, 255}, 40);
        }
    }
    EXPECT_TRUE(caption) << "a white caption in the first box";

    // The crosshair: white arms around the centre.
    const int cx = w / 2, cy = image.Height() / 2;
    // One probe on each arm, 6 pixels from the centre, which tests all four directions without
    // relying on what is drawn at the centre itself. The first point spells out std::pair because
    // the list's element type is deduced from it.
    for (const auto& [x, y] : {std::pair{cx, cy - 6}, {cx, cy + 6}, {cx - 6, cy}, {cx + 6, cy}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_TRUE(Near(image.Pixel(x, y), {255, 255, 255}, 30));
    }

    // The play line: yellow around the middle of a segment drawn in that frame, away from the
    // crosshair and the bars.
    std::optional<std::pair<double, double>> middle;
    for (const json& line : readTrace(tracePath)) {
        // Lines of other frames are skipped, as are DrawLine calls with more than the two end
        // points, so that the segment belongs to the picture being examined.
        if (line["frame"] != kFrame || line["call"] != "CanvasWrapper::DrawLine" ||
            line["args"].size() != 2) {
            continue;
        }
        const double x0 = line["args"][0][0], y0 = line["args"][0][1];
        const double x1 = line["args"][1][0], y1 = line["args"][1][1];
        const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        // The segment must be at least 3 pixels long to have a middle worth probing, and the
        // middle must be over 30 pixels from the centre, below y = 80 and above the bottom 60
        // rows. Without these limits the probe could land on the crosshair or a bar and find
        // another colour there.
        if (std::hypot(x1 - x0, y1 - y0) >= 3.0 && std::hypot(mx - cx, my - cy) > 30.0 && my > 80 &&
            my < image.Height() - 60) {
            // The first segment that fits is enough, so the search ends here.
            middle.emplace(mx, my);
            break;
        }
    }
    // Has to stop the test when nothing was found, because the optional is dereferenced below.
    ASSERT_TRUE(middle) << "a play line segment in frame " << kFrame;
    bool yellow = false;
    // The middle is cut down to whole pixels and may fall just beside a thin line, so the
    // surrounding 3 by 3 pixels are searched and one yellow pixel suffices.
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const auto pixel = image.Pixel(static_cast<int>(middle->first) + dx,
                                           static_cast<int>(middle->second) + dy);
            // Yellow means strong red and green with little blue. The low limit on blue is what
            // tells the line apart from white, which would pass the other two conditions.
            yellow = yellow || (pixel[0] > 200 && pixel[1] > 200 && pixel[2] < 90);
        }
    }
    EXPECT_TRUE(yellow) << "at " << middle->first << "," << middle->second;
}

#endif

} // namespace
