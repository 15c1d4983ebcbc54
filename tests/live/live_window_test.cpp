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
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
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
// Looks at least once, so that a patience of 0 asks whether it has ended by now.
std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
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
    // The still replay's frame 0 as the PNG writer paints it (any frame the window shows of it
    // is that frame).
    host::render::Image stillFrameAsPng() {
        std::string text = kScenario;
        text.insert(text.rfind('}'), R"(, "snapshots": [0])");
        std::ofstream(dir / "s.json", std::ios::trunc) << text;
        const std::string command = std::string(TACTORA_HOST_PATH) + " " +
                                    (dir / "s.json").string() + " --plugin " + TACTORA_PLUGIN_PATH +
                                    " --png --frames 0:0 --out " + (dir / "png").string() +
                                    " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return host::render::Image::ReadPng(dir / "png" / "frame-00000.png");
    }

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
        // SDL makes the window anew for its renderer; xdotool's search ends with an X error
        // when the first one goes while it looks at it, so it looks again.
        std::string id;
        for (int attempt = 0; attempt < 3 && id.empty(); ++attempt) {
            id =
                CaptureOutput("timeout 20 xdotool search --sync --name 'Tactora live' 2>/dev/null");
        }
        EXPECT_FALSE(id.empty()) << log();
        // Found before it is mapped, a window cannot take the focus yet.
        bool focused = false;
        for (int attempt = 0; attempt < 10 && !focused; ++attempt) {
            focused =
                std::system(("xdotool windowfocus --sync " + id + " >/dev/null 2>&1").c_str()) == 0;
            if (!focused) {
                std::this_thread::sleep_for(200ms);
            }
        }
        EXPECT_TRUE(focused) << "windowfocus " << id;
        // A frame or two on screen before anything is pressed: on a busy machine the first one
        // can take longer than any fixed wait.
        framesPass(id, 2);
        std::this_thread::sleep_for(500ms);
        return id;
    }

    // Waits until the window `id` has presented `frames` more frames (its title names each
    // frame once it is on screen), for at most 15 seconds.
    void framesPass(const std::string& id, int frames) {
        std::string title = CaptureOutput("xdotool getwindowname " + id + " 2>/dev/null");
        for (int i = 0; i < 500 && frames > 0; ++i) {
            std::this_thread::sleep_for(30ms);
            std::string now = CaptureOutput("xdotool getwindowname " + id + " 2>/dev/null");
            if (now != title && now.find(" - frame ") != std::string::npos) {
                --frames;
            }
            title = std::move(now);
        }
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
    key("v");           // start tracing a play line
    xdo("mousedown 3"); // the camera is the user's while the right button is held
    for (int i = 0; i < 12; ++i) {
        xdo("mousemove_relative -- 8 2");
        std::this_thread::sleep_for(40ms);
    }
    xdo("mouseup 3");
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

// The window destroyed from outside while the display stays (xdotool windowclose destroys it):
// every request on it fails, which is neither the plugin's fault nor a quit. The run fails with
// status 1 and says why; the recording is finished and the trace put in place, as on a quit.
TEST_F(LiveWindow, AWindowDestroyedFromOutsideFailsTheRunAndKeepsItsFiles) {
    const std::string id = start({"--trace", (dir / "t.jsonl").string()});
    key("F9");
    std::this_thread::sleep_for(500ms); // some frames in the recording
    xdo("windowclose " + id);
    EXPECT_EQ(WaitFor(host, 30s), std::optional<int>(1)) << log();
    host = -1;
    const std::string said = log();
    EXPECT_TRUE(said.starts_with(
        "tactora-host: the window was destroyed from outside the program (X error Bad"))
        << said;
    EXPECT_NE(said.find("; the session ended; the recording was finished in "), std::string::npos)
        << said;
    EXPECT_EQ(said.find("plugin"), std::string::npos) << said;
    const std::vector<fs::path> left = Recordings(dir / "recordings");
    ASSERT_EQ(left.size(), 1u) << said;
    EXPECT_FALSE(Hidden(left.front())) << left.front();
    EXPECT_TRUE(Playable(left.front())) << left.front();
    ASSERT_TRUE(fs::exists(dir / "t.jsonl")) << "the trace is put in place";
    EXPECT_FALSE(trace().empty()) << "each line whole, or it would not parse";
}

TEST_F(LiveWindow, TheWindowShowsThePictureThePngWriterPaints) {
    const std::string id = start({});
    const host::render::Image shot = screenshot(id, "shot.png");
    EXPECT_EQ(quit(), 0) << log();

    const host::render::Image png = stillFrameAsPng();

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

// The camera stays the replay's while the pointer moves with no button held and while the
// flight keys are typed in the console line; the right button held takes it, the title says so
// and Home gives it back. The session saved with F6 before the button has no frame flown.
TEST_F(LiveWindow, TheCameraIsTakenOnlyWithTheButtonHeldAndNeverByTyping) {
    const fs::path session = dir / "session.json";
    const std::string id = start({"--record", session.string()});
    const auto title = [&] { return CaptureOutput("xdotool getwindowname " + id); };
    const std::string flown = "camera flown by you, Home gives it back";
    xdo("mousemove --window " + id + " 320 180");
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 12; ++i) {
        xdo("mousemove_relative -- 8 2");
        std::this_thread::sleep_for(40ms);
    }
    key("Tab");
    xdo("type --delay 30 'wasdqe WASDQE'");
    for (const char* letter : {"w", "a", "s", "d", "q", "e"}) {
        xdo(std::string("keydown ") + letter);
        std::this_thread::sleep_for(150ms);
        xdo(std::string("keyup ") + letter);
    }
    key("Return"); // no such command: the console says so
    key("Tab");
    EXPECT_EQ(title().find(flown), std::string::npos) << title();
    key("F6");
    for (int i = 0; i < 50 && !fs::exists(session); ++i) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(fs::exists(session)) << log();
    std::this_thread::sleep_for(300ms);
    const json before = json::parse(std::ifstream(session));

    xdo("mousedown 3");
    for (int i = 0; i < 6; ++i) {
        xdo("mousemove_relative -- 8 2");
        std::this_thread::sleep_for(40ms);
    }
    std::this_thread::sleep_for(150ms);
    const std::string taken = title();
    xdo("mouseup 3");
    std::this_thread::sleep_for(250ms);
    const std::string kept = title();
    key("Home");
    const std::string givenBack = title();
    EXPECT_EQ(quit(), 0) << log();

    EXPECT_NE(taken.find(flown), std::string::npos) << taken;
    EXPECT_NE(kept.find(flown), std::string::npos) << "the button let go keeps it: " << kept;
    EXPECT_EQ(givenBack.find(flown), std::string::npos) << givenBack;

    // Before the button: frames played, none flown, and none of the typed letters delivered.
    std::int64_t played = 0;
    for (const json& run : before["played"]) {
        SCOPED_TRACE(run.dump());
        played += run.value("count", 1);
        EXPECT_FALSE(run.contains("camera"));
        EXPECT_FALSE(run.contains("inputs"));
    }
    EXPECT_GT(played, 30);
    const json after = json::parse(std::ifstream(session));
    EXPECT_TRUE(std::any_of(after["played"].begin(), after["played"].end(), [](const json& run) {
        return run.contains("camera");
    })) << "the button held flew it";
}

// The colour of a panel's title bar: Dear ImGui's dark header blue over the panel's background.
bool HeaderBlue(std::array<std::uint8_t, 3> pixel) {
    return pixel[2] > pixel[0] + 40 && pixel[2] > pixel[1] + 20;
}

// The rows where a panel's title bar spans [x0, x1) (but for its title's letters), a row for
// each bar.
std::vector<int> TitleBars(const host::render::Image& shot, int x0, int x1) {
    std::vector<int> bars;
    bool inBar = false;
    for (int y = 0; y < shot.Height(); ++y) {
        int blue = 0, all = 0;
        for (int x = x0; x < x1; x += 2, ++all) {
            blue += HeaderBlue(shot.Pixel(x, y)) ? 1 : 0;
        }
        const bool bar = blue * 4 >= all * 3;
        if (bar && !inBar) {
            bars.push_back(y);
        }
        inBar = bar;
    }
    return bars;
}

// The share of the frame's pixels (the PNG writer's) that the window's game view, scaled by
// `scale`, shows otherwise: sampled at each pixel's centre, a channel off by more than 48.
double Unlike(const host::render::Image& shot, const host::render::Image& png, double scale) {
    int off = 0;
    for (int y = 0; y < png.Height(); ++y) {
        for (int x = 0; x < png.Width(); ++x) {
            const auto seen = shot.Pixel(static_cast<int>((x + 0.5) * scale),
                                         static_cast<int>((y + 0.5) * scale));
            const auto painted = png.Pixel(x, y);
            for (std::size_t c = 0; c < 3; ++c) {
                if (std::abs(seen[c] - painted[c]) > 48) {
                    ++off;
                    break;
                }
            }
        }
    }
    return static_cast<double>(off) / (png.Width() * png.Height());
}

// Resized, the window keeps the game view filling the room beside the panels (the frame
// scaled, its shape kept) and the panels at its right edge, their title bars across the
// column; where they do not fit, the column has a scroll bar.
TEST_F(LiveWindow, TheGameViewAndThePanelsFollowTheWindowsSize) {
    const host::render::Image png = stillFrameAsPng();

    const std::string id = start({});
    struct Case {
        const char* name;
        int width, height; // 0: as it opens
        double scale;      // of the game view
        std::size_t bars;  // panels' title bars in sight, at least
    };
    // The panels' column is taller than each: it has a scroll bar.
    const Case cases[] = {
        {"as it opens", 0, 0, 1.0, 3},
        {"larger", 1240, 780, 1.25, 5},
        {"smaller", 900, 500, 460.0 / 640.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.width > 0) {
            xdo("windowmove " + id + " 0 0");
            xdo("windowsize " + id + " " + std::to_string(c.width) + " " +
                std::to_string(c.height));
            framesPass(id, 3);
        }
        const host::render::Image shot =
            screenshot(id, "size-" + std::to_string(&c - cases) + ".png");
        if (c.width > 0) {
            ASSERT_EQ(shot.Width(), c.width);
            ASSERT_EQ(shot.Height(), c.height);
        }
        const int column = shot.Width() - 440; // where the panels start
        EXPECT_EQ(column, static_cast<int>(png.Width() * c.scale));
        EXPECT_LT(Unlike(shot, png, c.scale), 0.08);
        // The panels: each title bar across the column, from near its left edge to near the
        // scroll bar at the right edge of the window.
        const std::vector<int> bars = TitleBars(shot, column + 10, shot.Width() - 26);
        EXPECT_GE(bars.size(), c.bars);
        if (!bars.empty()) {
            EXPECT_LT(bars.front(), 12) << "the first panel at the top";
        }
        // The scroll bar's grab: a grey run down the window's right edge.
        int grey = 0;
        for (int y = 0; y < shot.Height(); ++y) {
            const auto pixel = shot.Pixel(shot.Width() - 8, y);
            grey += pixel[0] > 60 && pixel[0] == pixel[2] ? 1 : 0;
        }
        EXPECT_GT(grey, 20) << "grey pixels down the right edge";
    }
    EXPECT_EQ(quit(), 0) << log();
}

// A session: keys, mouse flight, pause, steps back, speed changes, a console command and a focus
// key in the window, saved with --record; played again without the window it makes the same
// calls, line for line, with or without pictures, and its video has one frame for each frame
// the window played.
TEST_F(LiveWindow, ASavedSessionPlaysWithoutTheWindowWithTheLiveRunsCalls) {
    // Text measured with the fixed metrics, and with the window's font.
    for (const std::string metrics : {"fixed", "font"}) {
        SCOPED_TRACE(metrics);
        std::ofstream(dir / "s.json", std::ios::trunc)
            << "{\"textMetrics\": \"" << metrics << "\"," << (kScenario + 1);
        const fs::path session = dir / "session.json";
        const std::string id =
            start({"--trace", (dir / "t.jsonl").string(), "--record", session.string()});
        xdo("mousemove --window " + id + " 320 180");
        std::this_thread::sleep_for(200ms);
        key("v"); // trace a play line while the camera is flown
        xdo("mousedown 3");
        for (int i = 0; i < 8; ++i) {
            xdo("mousemove_relative -- 10 3");
            std::this_thread::sleep_for(40ms);
        }
        xdo("keydown w");
        std::this_thread::sleep_for(300ms);
        xdo("keyup w");
        xdo("mouseup 3");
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

        // The same calls whatever the replay writes: text is measured as the session says.
        const std::pair<const char*, std::string> replays[] = {
            {"a video", " --video " + (dir / "session.mp4").string()},
            {"no pictures", ""},
            {"pictures", " --png --out " + (dir / "pictures").string()},
        };
        for (const auto& [name, outputs] : replays) {
            SCOPED_TRACE(name);
            const std::string replay = std::string(TACTORA_HOST_PATH) + " " + session.string() +
                                       " --plugin " + TACTORA_PLUGIN_PATH + " -q --trace " +
                                       (dir / "replayed.jsonl").string() + outputs;
            ASSERT_EQ(std::system(replay.c_str()), 0) << replay;

            std::ifstream live(dir / "t.jsonl"), replayed(dir / "replayed.jsonl");
            std::string a, b;
            std::size_t line = 0, calls = 0;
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
        }
        bool flown = false, paused = false;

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
        for (const char* expected : {"key V", "key X", "game key One 0", "game key One 1",
                                     "command set_camera_side orange"}) {
            EXPECT_NE(std::find(inputs.begin(), inputs.end(), expected), inputs.end()) << expected;
        }

        if (std::system("ffprobe -version >/dev/null 2>&1") == 0) {
            const json probe = json::parse(
                CaptureOutput("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames -of json " +
                              (dir / "session.mp4").string()));
            EXPECT_EQ(probe["streams"][0]["nb_read_frames"], std::to_string(played));
        }
        EXPECT_EQ(saved["textMetrics"], metrics);
    }
}

// The files in `folder` whose names start with a dot: staging files left behind.
std::vector<fs::path> HiddenFiles(const fs::path& folder) {
    std::vector<fs::path> hidden;
    for (const fs::path& file : Recordings(folder)) {
        if (Hidden(file)) {
            hidden.push_back(file);
        }
    }
    return hidden;
}

// The frames a saved session plays.
std::int64_t PlayedFrames(const json& session) {
    std::int64_t played = 0;
    for (const json& run : session.at("played")) {
        played += run.value("count", 1);
    }
    return played;
}

// --record's file is staged and put in place as the run's other outputs are: never written
// through a link planted at a name beside it, a link at its name followed, a FIFO written in
// place, the permission bits of a file it replaces kept.
TEST_F(LiveWindow, TheSessionIsWrittenAsTheRunsOtherOutputsAre) {
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    struct Case {
        const char* name;
        std::function<void(const fs::path& session)> plant;
        std::function<void(const fs::path& session)> check;
    };
    const Case cases[] = {
        {"a link planted at FILE.partial",
         [&](const fs::path& session) {
             std::ofstream(dir / "victim") << "precious";
             fs::create_symlink(dir / "victim", session.string() + ".partial");
         },
         [&](const fs::path& session) {
             EXPECT_EQ(Contents(dir / "victim"), "precious");
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(session)));
         }},
        {"a link at FILE, to a file of mode 600",
         [&](const fs::path& session) {
             fs::create_directories(dir / "real");
             std::ofstream(dir / "real" / "r.json") << "old";
             fs::permissions(dir / "real" / "r.json", ownerOnly);
             fs::create_symlink(dir / "real" / "r.json", session);
         },
         [&](const fs::path& session) {
             EXPECT_TRUE(fs::is_symlink(session)) << "the link is followed, not replaced";
             EXPECT_EQ(fs::status(dir / "real" / "r.json").permissions(), ownerOnly);
             EXPECT_TRUE(HiddenFiles(dir / "real").empty());
         }},
        {"a file of mode 600",
         [&](const fs::path& session) {
             std::ofstream(session) << "old";
             fs::permissions(session, ownerOnly);
         },
         [&](const fs::path& session) { EXPECT_EQ(fs::status(session).permissions(), ownerOnly); }},
        {"a scenario nested as deep as a scenario may be",
         [&](const fs::path& /*session*/) {
             std::string text = kScenario;
             text.insert(text.find('{') + 1,
                         R"("$schema": )" + std::string(255, '[') + std::string(255, ']') + ",");
             std::ofstream(dir / "s.json", std::ios::trunc) << text;
         },
         [&](const fs::path& session) {
             const std::string saved = Contents(session);
             EXPECT_NE(saved.find("\"$schema\""), std::string::npos);
             EXPECT_EQ(std::count(saved.begin(), saved.end(), '['),
                       std::count(saved.begin(), saved.end(), ']'));
             json schema = json::parse(saved).at("$schema");
             int depth = 0;
             for (; schema.is_array() && !schema.empty(); schema = json(schema[0])) {
                 ++depth;
             }
             EXPECT_EQ(depth, 254) << "the innermost array is empty";
         }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::ofstream(dir / "s.json", std::ios::trunc) << kScenario;
        const fs::path session = dir / "session.json";
        row.plant(session);
        start({"--record", session.string()});
        key("space");
        EXPECT_EQ(quit(), 0) << log();
        row.check(session);
        const json saved = json::parse(Contents(session));
        EXPECT_GT(PlayedFrames(saved), 0);
        EXPECT_FALSE(saved.contains("cutShort"));
        EXPECT_TRUE(HiddenFiles(dir).empty());
        for (const fs::path& file : Recordings(dir)) {
            if (file.filename() != "recordings") {
                fs::remove_all(file);
            }
        }
    }
}

TEST_F(LiveWindow, ASessionToAFifoIsWrittenInPlace) {
    const fs::path fifo = dir / "session.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = Contents(fifo); });
    start({"--record", fifo.string()});
    const int status = quit();
    // A writer that never came: the reader is let go.
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
    }
    reader.join();
    EXPECT_EQ(status, 0) << log();
    EXPECT_TRUE(fs::is_fifo(fifo));
    ASSERT_TRUE(json::accept(received)) << received.substr(0, 80);
    EXPECT_GT(PlayedFrames(json::parse(received)), 0);
    EXPECT_TRUE(HiddenFiles(dir).empty());
}

// A window ended by a plugin fault or a stop signal keeps the session played so far, marked as
// cut short, and it plays again; the run's other outputs go as they always did, and the status
// is the fault's or the signal's.
TEST_F(LiveWindow, TheSessionIsKeptWhenTheWindowIsCutShort) {
    enum class End { PluginThrows, Sigint, Sighup };
    struct Case {
        const char* name;
        End end;
        int status;
        const char* mark;
    };
    const Case cases[] = {
        {"a plugin that throws", End::PluginThrows, 3, "the plugin faulted: "},
        {"SIGINT", End::Sigint, 128 + SIGINT, "stopped by SIGINT"},
        {"SIGHUP", End::Sighup, 128 + SIGHUP, "stopped by SIGHUP"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path session = dir / "session.json";
        fs::remove(session);
        const bool throws = row.end == End::PluginThrows;
        plugin = throws ? TACTORA_FAULTY_PLUGIN_PATH : TACTORA_PLUGIN_PATH;
        start({"--record", session.string(), "--trace", (dir / "t.jsonl").string()},
              throws ? "export TACTORA_FAULT=command:std" : "");
        key("x");
        switch (row.end) {
        case End::PluginThrows: // its console command "fail" throws
            key("Tab");
            xdo("type --delay 20 fail");
            xdo("key Return");
            break;
        case End::Sigint:
            kill(host, SIGINT);
            break;
        case End::Sighup:
            kill(host, SIGHUP);
            break;
        }
        EXPECT_EQ(WaitFor(host, 15s), std::optional<int>(row.status)) << log();
        host = -1;
        EXPECT_NE(log().find("frames, cut short) to " + session.string()), std::string::npos)
            << log();
        ASSERT_TRUE(fs::is_regular_file(session)) << log();
        const json saved = json::parse(Contents(session));
        ASSERT_TRUE(saved.contains("cutShort"));
        EXPECT_TRUE(saved["cutShort"].get<std::string>().starts_with(row.mark))
            << saved["cutShort"];
        EXPECT_GT(PlayedFrames(saved), 0);
        bool pressed = false;
        for (const json& run : saved["played"]) {
            pressed = pressed ||
                      run.value("inputs", json::array()).dump().find("\"X\"") != std::string::npos;
        }
        EXPECT_TRUE(pressed) << "the key pressed before the end";
        EXPECT_FALSE(fs::exists(dir / "t.jsonl")) << "the trace goes, as before";
        EXPECT_TRUE(HiddenFiles(dir).empty());
        const std::string replay = std::string(TACTORA_HOST_PATH) + " " + session.string() +
                                   " --plugin " + TACTORA_PLUGIN_PATH + " -q";
        EXPECT_EQ(std::system(replay.c_str()), 0) << replay;
    }
}

// F6 in two windows at once, three times each, with no --record: six files, each a whole
// session, none replacing another, though several fall in one second.
TEST_F(LiveWindow, TwoWindowsSavingWithF6AtOnceNeverShareAName) {
    const std::string first = start({});
    const pid_t firstHost = host;
    const pid_t second = Spawn({TACTORA_HOST_PATH, (dir / "s.json").string(), "--plugin",
                                plugin.string(), "--live", "--out", (dir / "recordings").string()},
                               (dir / "second.log").string());
    ASSERT_GT(second, 0);
    struct Reap { // the second window, should the test end early
        pid_t pid;
        ~Reap() {
            if (pid > 0 && !WaitFor(pid, 0ms)) {
                kill(pid, SIGKILL);
                WaitFor(pid, 5s);
            }
        }
    } reap{second};
    std::string other;
    for (int i = 0; i < 100 && other.empty(); ++i) {
        std::istringstream ids(CaptureOutput("xdotool search --name 'Tactora live'"));
        for (std::string id; ids >> id;) {
            if (id != first) {
                other = id;
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(other.empty()) << "no second window";
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 3; ++i) {
        xdo("windowfocus --sync " + first + " key F6 windowfocus --sync " + other + " key F6");
    }
    std::this_thread::sleep_for(500ms);
    xdo("windowfocus --sync " + first + " key Escape");
    const std::optional<int> firstEnd = WaitFor(firstHost, 15s);
    EXPECT_EQ(firstEnd, std::optional<int>(0)) << log();
    host = firstEnd ? -1 : host;
    xdo("windowfocus --sync " + other + " key Escape");
    const std::optional<int> secondEnd = WaitFor(second, 15s);
    EXPECT_EQ(secondEnd, std::optional<int>(0));
    reap.pid = secondEnd ? -1 : second;
    std::vector<fs::path> sessions;
    for (const fs::path& file : Recordings(dir / "recordings")) {
        EXPECT_FALSE(Hidden(file)) << file;
        EXPECT_TRUE(file.filename().string().starts_with("tactora-session-")) << file;
        EXPECT_GT(PlayedFrames(json::parse(Contents(file))), 0) << file;
        sessions.push_back(file);
    }
    EXPECT_EQ(sessions.size(), 6u) << log();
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
    xdo("mousedown 3");
    for (int i = 0; i < 8; ++i) {
        xdo("mousemove_relative -- 10 3");
        std::this_thread::sleep_for(40ms);
    }
    xdo("mouseup 3");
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
