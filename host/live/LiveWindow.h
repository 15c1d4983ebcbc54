#pragma once

// The live window: plays the replay in real time at its frame rate, looping, through the same
// frame loop as every other mode, shows each frame as the PNG writer paints it, and delivers the
// user's keys and mouse to the plugin as the game's host would. Dear ImGui panels beside the
// game view show the timeline, the plugin's state as a user sees it, the frame's SDK calls and
// the console's history.

#include "Reload.h"
#include "host/frame/FrameLoop.h"
#include "host/outputs/Pictures.h"
#include "host/outputs/StagedFiles.h"
#include "host/world/World.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace host::live {

// There is no display to open the window on; the message names what is missing. The program
// ends with the exit status of a bad command line.
class NoDisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LiveSettings {
    // Above 0: play this many frames as fast as they go, print where the time went and quit.
    std::int64_t benchmarkFrames = 0;
    // With a benchmark: first trace an hour of play lines, then time them from a camera looking
    // into a corner.
    bool benchmarkHour = false;
    // Where F9 puts its recordings (and how each is staged), and F6 its sessions when there is
    // no `record`.
    std::filesystem::path recordings = ".";
    outputs::NewStagedFiles recordingFiles;
    // Where the session is saved, on quit and with F6, as the user named it.
    std::optional<std::filesystem::path> record;
    // With `record`: writes the session into the run's staged file for it, which goes in place
    // with the run's other outputs...
    std::function<void(const std::string& document)> writeRecord;
    // ...or now, alone, when the window is cut short (a plugin fault, a stop signal) and the
    // rest of the run is not kept.
    std::function<void()> keepRecordNow;
    // A stop signal for the window to act on ("SIGINT"), empty for none; `stop` then ends the
    // process as the signal asks.
    std::function<std::string()> stopAsked;
    std::function<void()> stop;
    // The scenario's document, which a saved session keeps.
    std::string scenarioText;
    // How the run measures text; a session saved keeps it, whatever the scenario file says later.
    TextMetricsKind textMetrics = TextMetricsKind::Fixed;
    // When the display is lost: ends the process (it removes the run's staged files).
    std::function<void()> endProcess;
    // Where the session says why it failed (the window destroyed from outside); none: `out`.
    std::ostream* err = nullptr;
    // What F5 and changes to the files reload; without a plugin slot nothing is reloaded.
    Reloadable reload;
};

// Opens the window and runs until Esc or the window is closed; returns the exit status: 0, or 1
// when the window was destroyed from outside or the display refused its requests. With
// `record`, a window ended by a plugin fault or a stop signal keeps the session played so far,
// marked as cut short, before the fault goes on or the stop ends the process. Throws
// NoDisplayError when there is no display, a runtime_error naming the fault when no window can
// be opened on it.
int RunLiveWindow(frame::FrameLoop& loop, World& world, outputs::Pictures& pictures,
                  const LiveSettings& settings, std::ostream& out);

} // namespace host::live
