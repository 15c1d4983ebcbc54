#pragma once

// A scripted replay: what the world holds frame by frame (cars, ball, camera, the replay flag)
// and the inputs a user gives, read from a JSON file (see docs/scenario.md).

#include "host/world/World.h"
#include "sdk/value_types.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A scenario that cannot be read or used; the message names the file, the JSON path of the bad
// field and the fault.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CarKey {
    std::int64_t frame = 0;
    Vector location{};
    std::optional<float> boost; // none: the car has no boost component
};

struct ScriptedPlayer {
    bool nullCar = false; // a null entry in the replay's car list
    bool nullPri = false; // a car whose PRI is null
    std::string name;
    std::string id;
    std::uint8_t team = 0;
    std::vector<CarKey> car; // at least one keyframe unless nullCar
};

struct CameraKey {
    std::int64_t frame = 0;
    bool null = false; // from here until the next keyframe there is no camera
    CameraShot shot;
};

struct BallKey {
    std::int64_t frame = 0;
    Vector location{};
};

struct ReplaySwitch {
    std::int64_t frame = 0;
    bool on = true;
};

enum class InputKind : std::uint8_t { Key, Command, GameKey };

struct ScenarioInput {
    std::int64_t frame = 0;
    InputKind kind = InputKind::Key;
    std::string text;      // the key name, the console line or the game key name
    std::uint8_t type = 0; // the game key's event type
    std::string note;      // what the input is for, as the scenario's author says
};

// How an input reads in a caption or the window's console: "key V", "command set_camera_side
// orange", "game key One, type 0".
std::string DescribeInput(const ScenarioInput& input);

// A run of frames a saved session played, one after another: `count` frames showing frame,
// frame + step, frame + 2 step ... (step 0: paused on the frame).
struct PlayedRun {
    std::int64_t frame = 0;
    std::int64_t count = 1;
    std::int64_t step = 1;
    std::vector<ScenarioInput> inputs; // delivered in the run's first frame, after the script's
    std::optional<CameraPose> camera;  // the camera of every frame of the run, flown by the user
};

// How GetStringSize measures a text: the fixed 8 x 16 pixels a character (at scale 1), or with
// the font the pictures and the live window draw text with. A scenario's own, so that a run
// answers alike whatever it writes, and a saved session keeps what its live run answered.
enum class TextMetricsKind { Fixed, Font };

// "fixed" or "font", as the scenario and the trace name them.
const char* TextMetricsName(TextMetricsKind kind);

struct Scenario {
    Vector2 canvas{1280, 720};
    TextMetricsKind textMetrics = TextMetricsKind::Fixed;
    std::int64_t frames = 0;
    double fps = 60.0;
    std::vector<ReplaySwitch> replay;                   // increasing frames
    std::optional<std::vector<LinearColor>> teams;      // none: the replay's team array is null
    std::optional<std::vector<ScriptedPlayer>> players; // none: the replay's car array is null
    std::vector<CameraKey> camera;                      // increasing frames; empty: never a camera
    std::vector<BallKey> ball;                          // increasing frames; empty: no ball
    std::vector<ScenarioInput> inputs;                  // in file order
    std::int32_t ticks = 1;
    std::optional<std::vector<std::int64_t>> snapshots; // increasing; none: every 30th frame
    // A saved session's frames, in the order played; none: frames 0 to frames - 1, once each.
    std::optional<std::vector<PlayedRun>> played;
    // Legal values that are most likely mistakes, each a message naming the file and the field.
    std::vector<std::string> warnings;

    bool IsSnapshot(std::int64_t frame) const;
    // How many snapshot frames lie from first to last.
    std::int64_t SnapshotsBetween(std::int64_t first, std::int64_t last) const;
};

// The frame rates a scenario may give: a replay's, with room on both sides.
inline constexpr double kMinFps = 1.0;
inline constexpr double kMaxFps = 1000.0;

// The largest scenario file read: a scenario's document takes some ten times its size in memory.
inline constexpr std::size_t kMaxScenarioBytes = std::size_t{64} << 20;

// The deepest nesting of objects and arrays a scenario's document may have. A scenario needs
// four; the rest is room for what editors keep in fields the host ignores ("$schema").
inline constexpr std::size_t kMaxNesting = 256;

// Reads a scenario from JSON text; `source` names it in error messages. A key given twice in
// one object is an error.
Scenario ParseScenario(std::string_view text, const std::string& source);
// Reads a scenario file of at most kMaxScenarioBytes.
Scenario LoadScenarioFile(const std::filesystem::path& path);
// The text of a scenario file of at most kMaxScenarioBytes; throws ScenarioError naming the file
// when it cannot be read.
std::string ReadScenarioText(const std::filesystem::path& path);

// The most frames a session's timeline plays in all.
inline constexpr std::int64_t kMaxPlayedFrames = std::int64_t{1} << 31;

// The built-in default replay, the text of scenarios/default.json.
std::string_view DefaultScenarioText();
inline constexpr const char* kDefaultScenarioName = "built-in default replay";

} // namespace host
