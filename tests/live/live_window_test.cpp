// The live window, for real: tactora-host --live on its own Xvfb display, driven with xdotool's
// real key presses and mouse moves, read back from its trace and from screenshots.

#include "host/render/Image.h"

#include "Subprocess.h"
#include "WindowManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// A still replay: nothing moves unless the user moves it. Two players, so the number keys One
// and Two focus them and Three is the Fly key.
constexpr const char* kScenario = R"({
  "canvas": [640, 360], "frames": 600, "fps": 60,
  "teams": [{"fontColor": [0.2, 0.4, 1, 1]}, {"fontColor": [1, 0.5, 0.1, 1]}],
  "players": [
    {"name": "Bee", "team": 0, "id": "b1", "car": [{"frame": 0, "location": [-800, -1500, 17]}]},
    {"name": "Al", "team": 1, "id": "a1", "car": [{"frame": 0, "location": [800, 1500, 17]}]}],
  "ball": [{"frame": 0, "location": [0, 0, 93]}],
  "camera": [{"frame": 0, "location": [0, -6000, 1200], "rotation": [-2000, 16384, 0],
              "state": "CameraState_ReplayFly_TA"}]
})";

pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit status, or none when the process is still running after `patience`.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Whether the process stopped itself (SIGSTOP) within `patience`; false when it ended or ran on.
bool WaitStopped(pid_t pid, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t seen = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (seen == pid) {
            return WIFSTOPPED(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// One Xvfb display for the suite, started and stopped here.
class LiveWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (std::system("command -v Xvfb xdotool import >/dev/null 2>&1") != 0) {
            missing = "Xvfb, xdotool or ImageMagick's import is not installed (scripts/deps.sh)";
            return;
        }
        for (int number = 90 + getpid() % 100; number < 400 && display.empty(); number += 7) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
                continue;
            }
            const std::string name = ":" + std::to_string(number);
            xvfb = Spawn({"Xvfb", name, "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                         "/dev/null");
            setenv("DISPLAY", name.c_str(), 1);
            for (int i = 0; i < 100; ++i) {
                if (std::system("xdotool getdisplaygeometry >/dev/null 2>&1") == 0) {
                    display = name;
                    break;
                }
                std::this_thread::sleep_for(50ms);
            }
            if (display.empty()) {
                kill(xvfb, SIGTERM);
                WaitFor(xvfb, 2s);
            }
        }
        if (display.empty()) {
            missing = "no Xvfb display could be started";
        }
    }

    static void TearDownTestSuite() {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            if (!WaitFor(xvfb, 5s)) {
                kill(xvfb, SIGKILL);
                WaitFor(xvfb, 5s);
            }
        }
    }

    void SetUp() override {
        if (!missing.empty()) {
            GTEST_FAIL() << missing;
        }
        dir = fs::temp_directory_path() /
              ("tactora-live-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
        std::ofstream(dir / "s.json") << kScenario;
    }

    void TearDown() override {
        if (host > 0 && !WaitFor(host, 0ms)) {
            kill(host, SIGKILL);
            WaitFor(host, 5s);
        }
        fs::remove_all(dir);
    }

    // Starts the window and waits until it shows; returns its X window id. `shell`, if given,
    // runs first in the shell that starts the program.
    std::string start(const std::vector<std::string>& extra, const std::string& shell = "") {
        std::vector<std::string> args{
            TACTORA_HOST_PATH, (dir / "s.json").string(),    "--plugin", plugin.string(), "--live",
            "--out",           (dir / "recordings").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!shell.empty()) {
            args.insert(args.begin(), {"sh", "-c", shell + "; exec \"$0\" \"$@\""});
        }
        host = Spawn(args, (dir / "host.log").string());
        EXPECT_GT(host, 0);
        const std::string id =
            CaptureOutput("timeout 20 xdotool search --sync --name 'Tactora live'");
        EXPECT_FALSE(id.empty()) << log();
        xdo("windowfocus --sync " + id);
        // A frame or two on screen before anything is pressed.
        std::this_thread::sleep_for(500ms);
        return id;
    }

    void xdo(const std::string& command) {
        EXPECT_EQ(std::system(("xdotool " + command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    // A key, then time for the frames that deliver it to pass.
    void key(const std::string& name) {
        xdo("key " + name);
        std::this_thread::sleep_for(250ms);
    }

    int quit() {
        key("Escape");
        const std::optional<int> status = WaitFor(host, 15s);
        EXPECT_TRUE(status.has_value()) << "Esc ends the program";
        host = -1;
        return status.value_or(-1);
    }

    host::render::Image screenshot(const std::string& id, const std::string& name) {
        const fs::path file = dir / name;
        EXPECT_EQ(std::system(("import -window " + id + " " + file.string()).c_str()), 0);
        return host::render::Image::ReadPng(file);
    }

    std::string log() const {
        std::ifstream file(dir / "host.log");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::vector<json> trace() const {
        std::vector<json> lines;
        std::ifstream file(dir / "t.jsonl");
        for (std::string line; std::getline(file, line);) {
            lines.push_back(json::parse(line));
        }
        return lines;
    }

    static inline std::string missing;
    static inline std::string display;
    static inline pid_t xvfb = -1;
    pid_t host = -1;
    fs::path dir;
    fs::path plugin = TACTORA_PLUGIN_PATH; // the module `start` loads
};

bool Near(std::array<std::uint8_t, 3> pixel, std::array<int, 3> colour, int tolerance) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::abs(pixel[i] - colour[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

bool Dark(std::array<std::uint8_t, 3> pixel) {
    return *std::max_element(pixel.begin(), pixel.end()) < 90;
}

std::string Call(const json& line) {
    return line["call"].get<std::string>();
}

TEST_F(LiveWindow, KeysMouseAndConsoleReachThePluginAsTheHostDeliversThem) {
    const std::string id = start({"--trace", (dir / "t.jsonl").string()});
    xdo("mousemove --window " + id + " 320 180"); // a jump into place: the camera stays
    std::this_thread::sleep_for(200ms);
    key("v"); // start tracing a play line
    for (int i = 0; i < 12; ++i) {
        xdo("mousemove_relative -- 8 2");
        std::this_thread::sleep_for(40ms);
    }
    key("v"); // the line is finished
    key("x"); // crosshair on
    key("1"); // the first player: press, then release when the key comes up
    key("3"); // the Fly key after two players
    key("Tab");
    xdo("type --delay 20 'set_camera_side orange'");
    key("Return");
    key("Tab");
    const host::render::Image shot = screenshot(id, "shot.png");
    EXPECT_EQ(quit(), 0) << log();

    const std::vector<json> lines = trace();
    ASSERT_FALSE(lines.empty()) << log();

    // The play line: segments drawn in the line's yellow after the mouse moved the aim.
    std::size_t segments = 0;
    bool yellow = false;
    for (const json& line : lines) {
        if (Call(line) == "CanvasWrapper::SetColor") {
            yellow = line["args"] == json::array({255, 255, 0, 255});
        } else if (Call(line) == "CanvasWrapper::DrawLine" && line["args"].size() == 2 && yellow) {
            ++segments;
        }
    }
    EXPECT_GT(segments, 5u) << "the play line has points";

    // The crosshair: arms through the centre of the 640 x 360 canvas.
    const auto crosshair = std::find_if(lines.begin(), lines.end(), [](const json& line) {
        return Call(line) == "CanvasWrapper::DrawLine" && line["args"].size() == 3 &&
               line["args"][0] == json::array({320, 172}) &&
               line["args"][1] == json::array({320, 188});
    });
    EXPECT_NE(crosshair, lines.end()) << "X ran show_crosshair";

    // One, pressed (type 0) with the camera flying: the mode, the focus on Bee, three right
    // clicks; released (type 1): nothing. Three, the Fly key, acts on press and on release.
    std::vector<std::string> camera;
    for (const json& line : lines) {
        const std::string call = Call(line);
        if (call == "CameraWrapper::SetFocusActor") {
            camera.push_back("focus " + line["args"][0].get<std::string>());
        } else if (call == "CameraWrapper::SetFlyCamBallTargetMode") {
            camera.push_back("fly mode");
        } else if (call == "SendInput") {
            char flags[16];
            std::snprintf(flags, sizeof flags, "click %#x", line["args"][0].get<int>());
            camera.push_back(flags);
        } else if (call == "CameraWrapper::SetLocation") {
            camera.push_back("place at y " + std::to_string(line["args"][0][1].get<int>()));
        }
    }
    const std::vector<std::string> expected = {
        "fly mode",  "focus Player_b1", "click 0x8", "click 0x10", "click 0x8",      "click 0x10",
        "click 0x8", "click 0x10",      "fly mode",  "click 0x2",  "click 0x4",      "fly mode",
        "click 0x2", "click 0x4",       "fly mode",  "focus ",     "place at y 8000"};
    EXPECT_EQ(camera, expected);

    // The screenshot: the legend's first box at the top left with its white caption, and the
    // crosshair's white arms around the centre of the game view.
    EXPECT_TRUE(Dark(shot.Pixel(22, 27)));
    EXPECT_FALSE(Dark(shot.Pixel(140, 45))) << "the gap between two boxes";
    bool caption = false;
    for (int y = 30; y < 60 && !caption; ++y) {
        for (int x = 25; x < 125 && !caption; ++x) {
            caption = Near(shot.Pixel(x, y), {255, 255, 255}, 40);
        }
    }
    EXPECT_TRUE(caption) << "a white caption in the first box";
    for (const auto& [x, y] : {std::pair{320, 174}, {320, 186}, {314, 180}, {326, 180}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_TRUE(Near(shot.Pixel(x, y), {255, 255, 255}, 30));
    }
}

// The files in the recordings folder, hidden ones included.
std::vector<fs::path> Recordings(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        files.push_back(it->path());
    }
    return files;
}

std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// An MP4 file that a player can open: its index ("moov") is written at the end.
bool Playable(const fs::path& file) {
    const std::string bytes = Contents(file);
    return bytes.size() > 8 && bytes.substr(4, 4) == "ftyp" &&
           bytes.find("moov") != std::string::npos;
}

bool Hidden(const fs::path& file) {
    return file.filename().string().starts_with(".");
}

// Without a display to reach, --live says so and ends at once with status 2, rather than
// playing on unseen.
TEST_F(LiveWindow, WithoutADisplayItSaysSoAndEndsAtOnce) {
    struct Case {
        const char* name;
        const char* environment;
        const char* said;
    };
    const Case cases[] = {
        {"none set", "DISPLAY= WAYLAND_DISPLAY=", "no display to open the window on"},
        {"a display no server serves", "DISPLAY=:4242 WAYLAND_DISPLAY=", ":4242"}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        host = Spawn({"sh", "-c", std::string("export ") + row.environment + "; exec \"$0\" \"$@\"",
                      TACTORA_HOST_PATH, (dir / "s.json").string(), "--plugin", plugin.string(),
                      "--live"},
                     (dir / "host.log").string());
        ASSERT_GT(host, 0);
        EXPECT_EQ(WaitFor(host, 10s), std::optional<int>(2)) << log();
        host = -1;
        EXPECT_NE(log().find(row.said), std::string::npos) << log();
    }
}

TEST_F(LiveWindow, EachRecordingGetsANameOfItsOwnAndAppearsWhole) {
    // Files of every name F9 could give in the next two minutes: none may be replaced.
    fs::create_directories(dir / "recordings");
    const std::time_t now = std::time(nullptr);
    for (std::time_t at = now; at < now + 120; ++at) {
        char name[64];
        std::strftime(name, sizeof name, "tactora-%Y%m%d-%H%M%S.mp4", std::localtime(&at));
        std::ofstream(dir / "recordings" / name) << "earlier";
    }
    start({});
    for (int i = 0; i < 2; ++i) {
        key("F9"); // two recordings within a second or two
        key("F9");
    }
    EXPECT_EQ(quit(), 0) << log();
    std::vector<fs::path> made;
    for (const fs::path& file : Recordings(dir / "recordings")) {
        EXPECT_FALSE(Hidden(file)) << file;
        if (Contents(file) != "earlier") {
            made.push_back(file);
        }
    }
    EXPECT_EQ(Recordings(dir / "recordings").size(), 122u) << "no earlier file was replaced";
    ASSERT_EQ(made.size(), 2u) << log();
    for (const fs::path& file : made) {
        EXPECT_TRUE(Playable(file)) << file;
    }
}

TEST_F(LiveWindow, AFullDiskStopsTheRecordingAloneAndTheSessionGoesOn) {
    // A write past the file size limit fails instead of ending the process; the limit, 16 KiB,
    // is set once the window shows, after the program has made its private copy of the module.
    start({}, "trap '' XFSZ");
    ASSERT_EQ(std::system(("prlimit --pid " + std::to_string(host) + " --fsize=16384").c_str()), 0);
    key("F9");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (log().find("the recording stopped") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(log().find("cannot write the video"), std::string::npos) << log();
    EXPECT_NE(log().find("the recording stopped and its file was removed"), std::string::npos);
    EXPECT_FALSE(WaitFor(host, 0ms).has_value()) << "the session goes on";
    EXPECT_EQ(quit(), 0) << log();
    EXPECT_TRUE(Recordings(dir / "recordings").empty());
}

TEST_F(LiveWindow, AStopSignalWhileRecordingLeavesNoPartialFile) {
    start({"--trace", (dir / "t.jsonl").string()});
    key("F9");
    for (const fs::path& file : Recordings(dir / "recordings")) {
        EXPECT_TRUE(Hidden(file)) << "staged until it is finished: " << file;
    }
    kill(host, SIGTERM);
    EXPECT_EQ(WaitFor(host, 15s), std::optional<int>(128 + SIGTERM)) << log();
    host = -1;
    EXPECT_TRUE(Recordings(dir / "recordings").empty());
    EXPECT_FALSE(fs::exists(dir / "t.jsonl"));
}

// Every end of a session the host sees, but a stop signal (above), finishes the recording under
// way as a playable file: Esc, the window manager's close, and a plugin that throws.
TEST_F(LiveWindow, ARecordingUnderWayIsFinishedWhicheverWayTheSessionEnds) {
    enum class End { Escape, WindowManagerClose, PluginThrows };
    struct Case {
        const char* name;
        End end;
        int status;
    };
    const Case cases[] = {{"Esc", End::Escape, 0},
                          {"the window manager's close", End::WindowManagerClose, 0},
                          {"a plugin that throws", End::PluginThrows, 3}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(dir / "recordings");
        const bool throws = row.end == End::PluginThrows;
        plugin = throws ? TACTORA_FAULTY_PLUGIN_PATH : TACTORA_PLUGIN_PATH;
        const std::string id = start({}, throws ? "export TACTORA_FAULT=command:std" : "");
        key("F9");
        std::this_thread::sleep_for(500ms); // some frames in the recording
        switch (row.end) {
        case End::Escape:
            xdo("key Escape");
            break;
        case End::WindowManagerClose:
            EXPECT_TRUE(CloseLikeTheWindowManager(id));
            break;
        case End::PluginThrows: // its console command "fail" throws
            key("Tab");
            xdo("type --delay 20 fail");
            xdo("key Return");
            break;
        }
        EXPECT_EQ(WaitFor(host, 15s), std::optional<int>(row.status)) << log();
        host = -1;
        if (throws) {
            EXPECT_NE(log().find("boom from command"), std::string::npos) << log();
        }
        const std::vector<fs::path> left = Recordings(dir / "recordings");
        ASSERT_EQ(left.size(), 1u) << log();
        EXPECT_FALSE(Hidden(left.front())) << left.front();
        EXPECT_TRUE(Playable(left.front())) << left.front();
    }
}

TEST_F(LiveWindow, ALostDisplayIsNamedAndTheRecordingIsFinished) {
    // A display of this test's own, to lose.
    std::string name;
    pid_t server = -1;
    for (int number = 500 + getpid() % 100; number < 900 && name.empty(); number += 11) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
            fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            continue;
        }
        const std::string candidate = ":" + std::to_string(number);
        server = Spawn({"Xvfb", candidate, "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                       "/dev/null");
        for (int i = 0; i < 100 && name.empty(); ++i) {
            if (std::system(("DISPLAY=" + candidate + " xdotool getdisplaygeometry >/dev/null 2>&1")
                                .c_str()) == 0) {
                name = candidate;
            }
            std::this_thread::sleep_for(50ms);
        }
        if (name.empty()) {
            kill(server, SIGTERM);
            WaitFor(server, 2s);
        }
    }
    ASSERT_FALSE(name.empty()) << "no display of its own";
    const std::string suite = display;
    setenv("DISPLAY", name.c_str(), 1);
    start({"--trace", (dir / "t.jsonl").string()});
    key("F9");
    setenv("DISPLAY", suite.c_str(), 1);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Recordings(dir / "recordings").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    kill(server, SIGKILL);
    WaitFor(server, 5s);
    EXPECT_EQ(WaitFor(host, 30s), std::optional<int>(1)) << log();
    host = -1;
    EXPECT_TRUE(log().starts_with("tactora-host: lost the connection to the display " + name +
                                  "; the session ended; the recording was finished in "))
        << log();
    const std::vector<fs::path> left = Recordings(dir / "recordings");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(Hidden(left.front())) << left.front();
    EXPECT_TRUE(Playable(left.front())) << left.front();
    EXPECT_FALSE(fs::exists(dir / "t.jsonl"));
}

TEST_F(LiveWindow, TheWindowShowsThePictureThePngWriterPaints) {
    const std::string id = start({});
    const host::render::Image shot = screenshot(id, "shot.png");
    EXPECT_EQ(quit(), 0) << log();

    // Any frame of the still replay is frame 0 of the PNG writer.
    std::string text = kScenario;
    text.insert(text.rfind('}'), R"(, "snapshots": [0])");
    std::ofstream(dir / "s.json", std::ios::trunc) << text;
    const std::string command = std::string(TACTORA_HOST_PATH) + " " + (dir / "s.json").string() +
                                " --plugin " + TACTORA_PLUGIN_PATH + " --png --frames 0:0 --out " +
                                (dir / "png").string() + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto png = host::render::Image::ReadPng(dir / "png" / "frame-00000.png");

    ASSERT_GE(shot.Width(), png.Width());
    ASSERT_GE(shot.Height(), png.Height());
    int differing = 0;
    for (int y = 0; y < png.Height(); ++y) {
        for (int x = 0; x < png.Width(); ++x) {
            differing += shot.Pixel(x, y) != png.Pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << png.Width() * png.Height() << " pixels";
    // Beside the game view: the panels, which are no part of the picture.
    EXPECT_GT(shot.Width(), png.Width() + 300);
}

// A session: keys, mouse flight, pause, steps back, speed changes, a console command and a focus
// key in the window, saved with --record; played again without the window it makes the same
// calls, line for line, and its video has one frame for each frame the window played.
TEST_F(LiveWindow, ASavedSessionPlaysWithoutTheWindowWithTheLiveRunsCalls) {
    const fs::path session = dir / "session.json";
    const std::string id =
        start({"--trace", (dir / "t.jsonl").string(), "--record", session.string()});
    xdo("mousemove --window " + id + " 320 180");
    std::this_thread::sleep_for(200ms);
    key("v"); // trace a play line while the camera is flown
    for (int i = 0; i < 8; ++i) {
        xdo("mousemove_relative -- 10 3");
        std::this_thread::sleep_for(40ms);
    }
    xdo("keydown w");
    std::this_thread::sleep_for(300ms);
    xdo("keyup w");
    key("v");
    key("x");
    key("space"); // pause, two steps back, play on
    key("Left");
    key("Left");
    key("space");
    key("plus");
    key("plus");
    key("minus");
    key("Home"); // the script's camera again
    key("1");    // a focus key, pressed and released
    key("Tab");
    xdo("type --delay 20 'set_camera_side orange'");
    key("Return");
    key("Tab");
    key("3");
    EXPECT_EQ(quit(), 0) << log();
    ASSERT_TRUE(fs::exists(session)) << log();
    EXPECT_NE(log().find("saved the session"), std::string::npos) << log();

    const std::string replay = std::string(TACTORA_HOST_PATH) + " " + session.string() +
                               " --plugin " + TACTORA_PLUGIN_PATH + " -q --trace " +
                               (dir / "replayed.jsonl").string() + " --video " +
                               (dir / "session.mp4").string();
    ASSERT_EQ(std::system(replay.c_str()), 0) << replay;

    std::ifstream live(dir / "t.jsonl"), replayed(dir / "replayed.jsonl");
    std::string a, b;
    std::size_t line = 0, calls = 0;
    bool flown = false, paused = false;
    while (true) {
        const bool moreLive = static_cast<bool>(std::getline(live, a));
        const bool moreReplayed = static_cast<bool>(std::getline(replayed, b));
        ASSERT_EQ(moreLive, moreReplayed) << "one trace ends at line " << line + 1;
        if (!moreLive) {
            break;
        }
        ++line;
        ASSERT_EQ(a, b) << "line " << line;
        calls += a.find("\"Host::") == std::string::npos ? 1 : 0;
    }
    EXPECT_GT(calls, 1000u);

    // The session holds what was done: frames repeated while paused, a frame stepped back to,
    // the flown camera, the keys, the number key's press and release and the command.
    const json saved = json::parse(std::ifstream(session));
    std::int64_t played = 0;
    std::vector<std::string> inputs;
    for (const json& run : saved["played"]) {
        played += run.value("count", 1);
        flown = flown || run.contains("camera");
        paused = paused || run.value("step", 1) == 0;
        for (const json& input : run.value("inputs", json::array())) {
            inputs.push_back(input.contains("key") ? "key " + input["key"].get<std::string>()
                             : input.contains("command")
                                 ? "command " + input["command"].get<std::string>()
                                 : "game key " + input["gameKey"].get<std::string>() + " " +
                                       input["type"].dump());
        }
    }
    EXPECT_TRUE(flown);
    EXPECT_TRUE(paused);
    for (const char* expected :
         {"key V", "key X", "game key One 0", "game key One 1", "command set_camera_side orange"}) {
        EXPECT_NE(std::find(inputs.begin(), inputs.end(), expected), inputs.end()) << expected;
    }

    if (std::system("ffprobe -version >/dev/null 2>&1") == 0) {
        const json probe = json::parse(
            CaptureOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                          "stream=nb_read_frames -of json " +
                          (dir / "session.mp4").string()));
        EXPECT_EQ(probe["streams"][0]["nb_read_frames"], std::to_string(played));
    }
}

// Hot reload: the module file replaced while the window runs, paused, on a frame with a play
// line, the crosshair and a focused player. A copy of itself comes back with that state and draws
// the same frame; a module that draws otherwise takes over; a file cut short and a file that is
// no module leave the module running as it was, with the error on standard error.
TEST_F(LiveWindow, ReplacingTheModuleFileReloadsItWithItsState) {
    plugin = dir / "TactoraPlugin.so";
    fs::copy_file(TACTORA_PLUGIN_PATH, plugin);
    const std::string id = start({"--trace", (dir / "t.jsonl").string()});
    xdo("mousemove --window " + id + " 320 180");
    std::this_thread::sleep_for(200ms);
    key("v");
    for (int i = 0; i < 8; ++i) {
        xdo("mousemove_relative -- 10 3");
        std::this_thread::sleep_for(40ms);
    }
    key("v");
    key("x");
    key("1");
    key("space");
    const host::render::Image before = screenshot(id, "before.png");

    // Each replacement is written in place, as a copy over the file; then the log says how it
    // went.
    const auto replace = [&](const std::string& bytes, const std::string& expected, int seen) {
        std::ofstream(plugin, std::ios::binary | std::ios::trunc) << bytes;
        for (int i = 0; i < 100; ++i) {
            std::size_t count = 0;
            for (std::size_t at = log().find(expected); at != std::string::npos;
                 at = log().find(expected, at + 1)) {
                ++count;
            }
            if (count >= static_cast<std::size_t>(seen)) {
                std::this_thread::sleep_for(300ms); // frames drawn since
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    const auto read = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string real = read(TACTORA_PLUGIN_PATH);
    ASSERT_TRUE(replace(real, "reloaded the module", 1)) << log();
    const host::render::Image same = screenshot(id, "same.png");
    ASSERT_TRUE(replace(read(TACTORA_PROBE_BASELINE_PATH), "reloaded the module", 2)) << log();
    const host::render::Image probe = screenshot(id, "probe.png");
    ASSERT_TRUE(replace(real.substr(0, real.size() / 2), "did not reload", 1)) << log();
    ASSERT_TRUE(replace("not a module\n", "did not reload", 2)) << log();
    const host::render::Image after = screenshot(id, "after.png");
    EXPECT_EQ(quit(), 0) << log();

    // The game view drawn by the copy is the one drawn before, pixel for pixel.
    int differing = 0;
    for (int y = 0; y < 360; ++y) {
        for (int x = 0; x < 640; ++x) {
            differing += before.Pixel(x, y) != same.Pixel(x, y) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(Near(before.Pixel(320, 176), {255, 255, 255}, 30)) << "the crosshair";
    // The probe's white box at 100 ... 140, where the first legend box was dark; it runs on
    // after the two refused files.
    EXPECT_TRUE(Dark(before.Pixel(120, 40)));
    for (const host::render::Image* shot : {&probe, &after}) {
        EXPECT_TRUE(Near(shot->Pixel(120, 120), {255, 255, 255}, 10));
        EXPECT_FALSE(Dark(shot->Pixel(120, 40))) << "no legend";
    }
    EXPECT_NE(log().find("cut short"), std::string::npos) << log();
    EXPECT_NE(log().find("not an ELF shared object"), std::string::npos) << log();

    // The trace: two whole reloads and nothing of the refused files. After the first, the
    // paused frame makes the calls it made before the reload.
    const std::vector<json> lines = trace();
    std::vector<std::string> events;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string call = Call(lines[i]);
        if (call == "Host::Unload" || call == "Host::Load" || call == "Host::Replayed") {
            events.push_back(call);
            at.push_back(i);
        }
    }
    ASSERT_EQ(events, (std::vector<std::string>{"Host::Unload", "Host::Load", "Host::Replayed",
                                                "Host::Unload", "Host::Load", "Host::Replayed"}));
    const std::int64_t paused = lines[at[0]]["frame"];
    EXPECT_EQ(lines[at[2]]["frame"], paused);
    EXPECT_EQ(lines[at[1] + 1]["frame"], -1) << "the load's calls";
    std::set<std::string> callsBefore, callsAfter;
    bool crosshair = false;
    for (std::size_t i = at[0]; i-- > 0 && lines[i]["frame"] == paused;) {
        callsBefore.insert(lines[i].dump());
        crosshair = crosshair || (Call(lines[i]) == "CanvasWrapper::DrawLine" &&
                                  lines[i]["args"][0] == json::array({320, 172}));
    }
    for (std::size_t i = at[2] + 1; i < at[3]; ++i) {
        callsAfter.insert(lines[i].dump());
    }
    EXPECT_TRUE(crosshair);
    EXPECT_EQ(callsAfter, callsBefore);
}

// The private copies of modules (a window's module, its bytes kept aside for a reload, the two
// modules compared) counted in a temporary folder of the run's own: while the run goes on, and
// after each way it ends. A module that ends its process while it is loaded by a reload (its
// constructors or getPlugin throw past the loader, exit or abort) leaves the old one running.
TEST_F(LiveWindow, NoModuleCopyIsLeftWhicheverWayARunEnds) {
    enum class Act { None, Reload };
    enum class End { Escape, Sigint, Sigterm, ByItself };
    struct Case {
        const char* name;
        const char* fault; // TACTORA_FAULT, for the faulty module
        Act act;           // what happens once the window shows
        bool stops;        // the faulty module stops the process (SIGSTOP) where it fails
        int copies;        // private copies while the run goes on; -1: not counted
        End end;
        int status;
        const char* said; // a part of the log; may be ""
    };
    const Case cases[] = {
        {"SIGINT of --live", "", Act::None, false, 1, End::Sigint, 128 + SIGINT, ""},
        {"Esc after a reload", "", Act::Reload, false, 2, End::Escape, 0, "reloaded the module"},
        {"SIGTERM during a reload", "onLoad:stop", Act::Reload, true, 2, End::Sigterm,
         128 + SIGTERM, ""},
        {"a reloaded module crashes in onLoad", "onLoad:segv", Act::Reload, false, -1,
         End::ByItself, 128 + SIGSEGV, ""},
        {"a reloaded module exits in onLoad", "onLoad:exit", Act::Reload, false, -1, End::ByItself,
         3, "the plugin ended the process"},
        {"a reloaded module's constructor throws", "constructor:std", Act::Reload, false, 2,
         End::Escape, 0, "boom from constructor"},
        {"a reloaded module's constructor exits", "constructor:exit", Act::Reload, false, 2,
         End::Escape, 0, "it called exit"},
        {"a reloaded module's constructor aborts", "constructor:abort", Act::Reload, false, 2,
         End::Escape, 0, "SIGABRT"},
        {"a reloaded module's getPlugin throws", "getPlugin:std", Act::Reload, false, 2,
         End::Escape, 0, "boom from getPlugin"},
        {"a reloaded module's getPlugin exits", "getPlugin:exit", Act::Reload, false, 2,
         End::Escape, 0, "it called exit"},
    };
    const fs::path temp = dir / "tmp";
    const auto copies = [&temp] {
        int count = 0;
        for (const auto& entry : fs::recursive_directory_iterator(temp)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    };
    const auto left = [&temp] {
        return std::distance(fs::directory_iterator(temp), fs::directory_iterator());
    };
    const auto saidCount = [this](const std::string& text) {
        int count = 0;
        for (std::size_t at = log().find(text); at != std::string::npos;
             at = log().find(text, at + 1)) {
            ++count;
        }
        return count;
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(temp);
        fs::create_directories(temp);
        plugin = dir / "TactoraPlugin.so";
        fs::remove(plugin);
        fs::copy_file(TACTORA_PLUGIN_PATH, plugin);
        start({}, "export TMPDIR='" + temp.string() + "' TACTORA_FAULT='" + row.fault + "'");
        // This process's own window, not one of an earlier row's that is going: the watcher
        // is there once it shows.
        const std::string own = "xdotool search --all --pid " + std::to_string(host) +
                                " --name 'Tactora live' 2>/dev/null";
        for (int i = 0; i < 600 && CaptureOutput(own).empty(); ++i) {
            std::this_thread::sleep_for(100ms);
        }
        if (row.act == Act::Reload) {
            // As a build that renames its output into place.
            fs::copy_file(*row.fault != '\0' ? TACTORA_FAULTY_PLUGIN_PATH : TACTORA_PLUGIN_PATH,
                          dir / "new.so");
            fs::rename(dir / "new.so", plugin);
        }
        if (row.stops) {
            EXPECT_TRUE(WaitStopped(host, 30s)) << log();
        } else if (row.end != End::ByItself) {
            const std::string awaited =
                row.act == Act::None ? "" : (*row.fault != '\0' ? "did not reload" : "reloaded");
            for (int i = 0; i < 600 && !awaited.empty() && saidCount(awaited) == 0; ++i) {
                std::this_thread::sleep_for(100ms);
            }
            EXPECT_TRUE(awaited.empty() || saidCount(awaited) == 1) << log();
            EXPECT_FALSE(WaitFor(host, 0ms).has_value()) << "the window goes on: " << log();
        }
        if (row.copies >= 0) {
            EXPECT_EQ(copies(), row.copies);
        }
        switch (row.end) {
        case End::Escape:
            xdo("key Escape");
            break;
        case End::Sigint:
            kill(host, SIGINT);
            break;
        case End::Sigterm:
            kill(host, SIGTERM);
            break;
        case End::ByItself:
            break;
        }
        if (row.stops) {
            kill(host, SIGCONT);
        }
        const std::optional<int> status = WaitFor(host, 60s);
        EXPECT_EQ(status, std::optional<int>(row.status)) << log();
        if (!status) {
            kill(host, SIGKILL); // so that the next row starts alone
            WaitFor(host, 10s);
        }
        host = -1;
        EXPECT_NE(log().find(row.said), std::string::npos) << log();
        EXPECT_EQ(left(), 0) << "nothing left in the temporary folder";
        // The window gone from the display (a search that meets it going fails with an error),
        // so that the next row's start does not take it for its own.
        for (int i = 0; i < 100; ++i) {
            if (CaptureOutput("xdotool search --name 'Tactora live' 2>&1").empty()) {
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
    }
}

} // namespace
