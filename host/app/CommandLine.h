#pragma once

// tactora-host's command line: its options, their defaults and the help text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host::app {

// A fault in the command line, or one found by checking an option against the scenario:
// reported with a hint at the help.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::optional<std::filesystem::path> scenario; // none: the built-in default replay
    std::filesystem::path plugin;                  // default: the module beside the program
    std::filesystem::path out = "tactora-out";
    std::optional<std::filesystem::path> trace;
    std::string traceCalls; // empty: every call
    bool png = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> frames;
    // Pictures the command line asks for instead of the scenario's own snapshots.
    std::vector<std::int64_t> snapshots;
    std::optional<std::int64_t> every;
    bool quiet = false;
    bool check = false;
    std::optional<std::filesystem::path> video;
    std::optional<int> videoQuality; // none: the format's default (host/outputs/VideoFormat.h)
    bool captions = false;
    bool live = false;
    std::int64_t benchmark = 0; // with --live: frames to time, then quit
    bool benchmarkHour = false;
    // With --live: where the session is saved, on quit and with F6.
    std::optional<std::filesystem::path> record;
    bool strict = false; // calls through null handles fail the run
    // --compare: the baseline module, played in lock-step with `plugin`.
    std::optional<std::filesystem::path> compare;
    std::optional<std::filesystem::path> report; // the comparison's HTML report folder
    std::int64_t reportFrames = 20;              // frames the report shows in full
};

// What the command line asks for; `exit` is set when it was all done while parsing (the help
// or the version was written to `out`). Throws UsageError.
struct CommandLine {
    Options options;
    std::optional<int> exit;
};
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::ostream& out);

// The line that follows a usage error.
inline constexpr const char* kUsageHint =
    "usage: tactora-host [OPTIONS] [SCENARIO]; tactora-host --help lists the options\n";

} // namespace host::app
