/*
 * Turns the program's arguments into Options, or into an exit status when there is nothing left to
 * run. Values pass three stages: validators judge each one alone while CLI11 parses,
 * CheckLeftovers rejects words no option took, and ParseCommandLine then tests options against
 * each other. After those checks come the --new file, the version, and last the pictures that
 * other options imply. Bad usage leaves as a UsageError, and a play that cannot be written as a
 * runtime_error.
 */
#include "CommandLine.h"

#include "ExitStatus.h"
#include "NewPlay.h"
#include "TraceFilter.h"
#include "host/outputs/VideoFormat.h"
#include "host/scenario/Spelling.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <string_view>
#include <system_error>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#ifndef TACTORA_VERSION
#error "TACTORA_VERSION must name the project's version"
#endif

namespace host::app {

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// Joined to the program's own folder to make the default of --plugin.
constexpr const char* kPluginFile = "TactoraPlugin.dll";
#else
constexpr const char* kPluginFile = "TactoraPlugin.so";
#endif

constexpr const char* kDescription =
    "tactora-host plays a scripted replay through the Tactora plugin module, as the game-mod\n"
    "host would: it loads the module, moves the replay's cars, ball and camera frame by frame,\n"
    "gives the plugin the scenario's key presses and console commands, and records what the\n"
    "plugin does: every SDK call it makes (--trace) and pictures of what it draws (--png).\n";

std::string Footer() {
    return "Pictures are taken of the scenario's snapshot frames (every 30th frame unless it "
           "lists\n"
           "its own). --snapshot and --every take their frames instead, both together when both\n"
           "are given. With --frames only the pictures in the range are written, and the range's\n"
           "last frame when it holds none.\n"
           "\n"
           "Exit status:\n"
           "  " +
           std::to_string(kExitOk) +
           "      the run or the check succeeded\n"
           "  " +
           std::to_string(kExitRunFailed) +
           "      the run failed for another reason than its input, such as a full disk\n"
           "  " +
           std::to_string(kExitBadInput) +
           "      bad input or usage: the command line, the scenario, a file that is no plugin\n"
           "  " +
           std::to_string(kExitPluginFault) +
           "      the plugin faulted: a call-back threw\n"
           "  " +
           std::to_string(kExitDiffers) +
           "      --compare: the two modules' calls or pictures differ\n"
           "  " +
           std::to_string(kExitSignalBase) +
           "+N  stopped by signal N\n"
           "\n"
           "Documentation: man tactora-host; docs/scenario.md (scenario files), docs/trace.md\n"
           "(trace files) and README.md in the source tree, or in /usr/share/doc/tactora-host\n"
           "where the Debian package is installed.\n";
}

// Asks the system for the executable first, because the first argument may be a bare name found
// through PATH. Made absolute, such a name would point into the current folder, and the plugin
// would be looked for there.
fs::path ProgramPath(const std::vector<std::string>& args) {
#if defined(_WIN32)
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    // A path too long for the buffer is cut and the buffer's size returned, so a length of 32768
    // is a failure, as 0 is.
    if (length > 0 && length < 32768) {
        return fs::path(std::wstring(buffer, length));
    }
#else
    // The error_code overload keeps a system without this link from throwing; the first argument
    // serves instead.
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        return self;
    }
#endif
    return fs::absolute(args.empty() ? fs::path("tactora-host") : fs::path(args.front()));
}

// Strict decimal: the number must take up the whole text. "12" and "-3" pass; "", "+12", " 12",
// "12x", "0x10" and values beyond 64 bits give nullopt.
std::optional<std::int64_t> ParseWhole(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A whole number of at least `min`.
CLI::Validator Whole(std::int64_t min) {
    // CLI11 takes an empty string as acceptance and anything else as the error text. The lambda
    // copies min, since it runs during parsing, long after this call has returned. The empty
    // second argument adds no description to the help.
    return CLI::Validator(
        [min](std::string& text) -> std::string {
            const auto value = ParseWhole(text);
            if (!value || *value < min) {
                return "expected a whole number from " + std::to_string(min) + ", found \"" + text +
                       "\"";
            }
            return "";
        },
        "");
}

// --video-quality: a whole number in decimal that fits an int; each format's range is checked
// once the video's name says which format it is.
CLI::Validator Quality() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const auto value = ParseWhole(text);
            // ParseWhole yields 64 bits, so a number such as 3000000000 gets this far and has to
            // be stopped before it is stored in an int.
            if (!value || *value < std::numeric_limits<int>::min() ||
                *value > std::numeric_limits<int>::max()) {
                std::string ranges;
                // The ranges come from the format table, so a new format shows up in the message
                // by itself. The best quality is the lower number and is named first.
                for (const outputs::VideoFormatInfo& info : outputs::kVideoFormats) {
                    ranges += (ranges.empty() ? "" : ", ") + std::string(info.extension) + " " +
                              std::to_string(info.bestQuality) + " to " +
                              std::to_string(info.worstQuality);
                }
                return "expected a whole number in decimal (" + ranges + "), found \"" + text +
                       "\"";
            }
            return "";
        },
        "");
}

// A flag is given alone; the parser would also take a value after "=", as a yes or a no.
CLI::Validator FlagValue() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // Lower-cased in a copy, so that the message quotes the word as it was typed. The
            // lambda takes unsigned char because tolower is undefined for negative values.
            std::string word = text;
            std::transform(word.begin(), word.end(), word.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            for (const char* known : {"true", "false", "yes", "no", "on", "off", "1", "0"}) {
                if (word == known) {
                    return "";
                }
            }
            return "a flag takes no value, or one of true, false, yes, no, on, off, 1 and 0; "
                   "found \"" +
                   text + "\"";
        },
        "");
}

// Names of SDK calls, or patterns of them, that a trace keeps.
CLI::Validator CallPattern() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            try {
                // Built for its exception alone: the constructor parses the pattern, and the
                // filter is then dropped.
                const TraceFilter filter(text);
            } catch (const std::invalid_argument& error) {
                return error.what();
            }
            return "";
        },
        "");
}

// FIRST:LAST, two frame numbers with FIRST <= LAST.
std::pair<std::int64_t, std::int64_t> ParseRange(const std::string& range) {
    // "10:20" splits into 10 and 20. Without a colon the whole text is read as the first number
    // and the last stays empty, which fails below, as do "5:", ":5" and "1:2:3". "5:5" is a range
    // of one frame.
    const auto colon = range.find(':');
    const auto first = ParseWhole(std::string_view(range).substr(0, colon));
    const auto last = colon == std::string::npos
                          ? std::nullopt
                          : ParseWhole(std::string_view(range).substr(colon + 1));
    // A first frame of at least 0 that is no greater than the last also rules out a negative last
    // frame.
    if (!first || !last || *first < 0 || *first > *last) {
        throw UsageError("--frames " + range +
                         ": expected FIRST:LAST, two frame numbers with FIRST <= LAST");
    }
    return {*first, *last};
}

// What is left over once every option has taken its values: an option nobody knows, or a
// second scenario.
void CheckLeftovers(const CLI::App& app, const Options& options) {
    // Throws at the first leftover word, so one mistake is reported at a time. A lone "-" is taken
    // as a scenario name, not as an option.
    for (const std::string& word : app.remaining()) {
        if (word.starts_with("-") && word != "-") {
            std::vector<std::string> names;
            for (const CLI::Option* option : app.get_options()) {
                // CLI11 keeps long names without their dashes, so these are put back to compare
                // like with like. Short names are not offered as suggestions.
                for (const std::string& name : option->get_lnames()) {
                    names.push_back("--" + name);
                }
            }
            // The value is cut off before the comparison: "--plugn=x.so" is looked up as
            // "--plugn".
            const std::string name = word.substr(0, word.find('='));
            throw UsageError("unknown option " + word + DidYouMean(name, names));
        }
        throw UsageError("more than one scenario: " +
                         (options.scenario ? options.scenario->string() : std::string()) + " and " +
                         word);
    }
}

} // namespace

// args starts with the program's name, as argv does. line.exit is set on the help, --new and
// --version paths, where the caller has nothing to play; help and messages of success go to out.
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::ostream& out) {
    CommandLine line;
    Options& o = line.options;
    // Set before the options are declared, so that --plugin replaces it when given.
    o.plugin = ProgramPath(args).parent_path() / kPluginFile;
    bool version = false;
    std::optional<fs::path> newPlay;

    CLI::App app(kDescription, "tactora-host");
    app.footer(Footer());
    app.allow_extras();                     // reported by CheckLeftovers, with a suggestion
    app.allow_windows_style_options(false); // "/work/s.json" is a path, not an option
    app.get_formatter()->column_width(28);
    app.get_formatter()->label("REQUIRED", "");

    // One line an option. Values that need the scenario are checked once it is read.
    app.set_help_flag("-h,--help", "print this help and stop");
    app.add_option("SCENARIO", o.scenario, "the replay to play (default: the built-in one)")
        ->type_name("");
    app.add_option("-p,--plugin", o.plugin, "the plugin module (default: beside this program)")
        ->type_name("PATH");
    app.add_option("-o,--out", o.out, "where pictures go (default: tactora-out)")->type_name("DIR");
    app.add_flag("--png", o.png, "write pictures: DIR/frame-NNNNN.png, DIR/contact-sheet.png");
    // An option that fills a list would go on taking words, and "-s 30 play.json" would lose its
    // scenario to the frame list. With allow_extra_args(false) each -s takes one number, and
    // repeating it adds more.
    app.add_option("-s,--snapshot", o.snapshots, "picture frame N (repeatable; implies --png)")
        ->type_name("N")
        ->allow_extra_args(false)
        ->check(Whole(0));
    app.add_option("--every", o.every, "picture every Nth frame from 0 (implies --png)")
        ->type_name("N")
        ->check(Whole(1));
    app.add_option("-t,--trace", o.trace, "write the SDK calls and host events as JSON Lines")
        ->type_name("FILE");
    app.add_option("--trace-calls", o.traceCalls,
                   "trace only these calls: 'CameraWrapper::*,SendInput'")
        ->type_name("PATTERN")
        ->check(CallPattern());
    // A function option, as one word becomes a pair of numbers. ParseRange throws from inside
    // app.parse when the range is malformed.
    app.add_option_function<std::string>(
           "-f,--frames", [&o](const std::string& range) { o.frames = ParseRange(range); },
           "play to frame LAST; trace and picture FIRST to LAST")
        ->type_name("FIRST:LAST");
    app.add_option("--video", o.video, "encode every frame into a video: .mp4, .webm or .gif")
        ->type_name("FILE");
    app.add_option("--video-quality", o.videoQuality,
                   "with --video: lower is finer (.mp4 0-51, 16; .webm 0-63, 30; .gif 0-6, 0)")
        ->type_name("Q")
        ->check(Quality());
    app.add_flag("--captions", o.captions, "write frame, time and inputs in each picture's corner");
    app.add_flag("--live", o.live, "play in a window in real time, looping; keys and mouse act");
    app.add_option("--benchmark", o.benchmark, "with --live: time N frames, print, quit")
        ->type_name("N")
        ->check(Whole(1));
    app.add_flag("--benchmark-hour", o.benchmarkHour,
                 "with --live: first trace an hour of play lines, then time");
    app.add_option("--record", o.record,
                   "with --live: save the session (frames played, keys, camera) as a scenario "
                   "on quit and with F6")
        ->type_name("FILE.json");
    app.add_flag("-q,--quiet", o.quiet, "no progress line, no summary; warnings still show");
    app.add_flag("--check", o.check, "check the scenario (and its commands) and stop");
    app.add_flag("--strict", o.strict, "exit 1 if the plugin calls through a null handle");
    app.add_option("--new", newPlay, "write a small play to start from, then stop")
        ->type_name("FILE.json");
    app.add_option("--compare", o.compare,
                   "play BASELINE and --plugin in lock-step and compare every frame")
        ->type_name("BASELINE");
    app.add_option("--report", o.report, "with --compare: write an HTML report in DIR")
        ->type_name("DIR");
    app.add_option("--report-frames", o.reportFrames,
                   "with --report: frames that differ shown in full (default 20)")
        ->type_name("N")
        ->check(Whole(0));
    app.add_flag("--version", version, "print the version and stop");
    // Flags are the options that expect no value. The loop has to follow the last declaration, or
    // a flag added after it would go without the check.
    for (CLI::Option* option : app.get_options()) {
        if (option->get_expected_max() == 0 && option->get_name() != "--help") {
            option->check(FlagValue());
        }
    }

    try {
        // CLI11 takes a vector of arguments in reverse order and reads it from the back.
        // {"tactora-host", "--png", "a.json"} is passed as {"a.json", "--png"}; stepping back one
        // from rend drops the program's name, unless args is empty and there is none to drop.
        app.parse(std::vector<std::string>(args.rbegin(), args.rend() - (args.empty() ? 0 : 1)));
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        line.exit = kExitOk;
        return line;
    } catch (const CLI::ParseError& error) {
        throw UsageError(error.what());
    }
    CheckLeftovers(app, o);
    // The plugin and output paths are plain paths and the others optional, so the two are wrapped
    // to let one loop test them all. An option that was not given is skipped.
    for (const auto& [option, path] :
         {std::pair{"--plugin", std::optional(o.plugin)}, std::pair{"--out", std::optional(o.out)},
          std::pair{"--trace", o.trace}, std::pair{"--video", o.video},
          std::pair{"--record", o.record}, std::pair{"SCENARIO", o.scenario}}) {
        if (path && path->empty()) {
            throw UsageError(std::string(option) + " \"\": an empty name names no file");
        }
    }
    // Comes before the format check, which would otherwise complain that "-" has no known
    // extension.
    if (o.video == "-") {
        throw UsageError("--video -: an MP4 file is written out of order and cannot go to "
                         "standard output; name a file");
    }
    // The system's names of standard output are standard output, not a file to replace.
    if (o.trace &&
        (*o.trace == "/dev/stdout" || *o.trace == "/dev/fd/1" || *o.trace == "/proc/self/fd/1")) {
        o.trace = "-";
    }
    if (!o.traceCalls.empty() && !o.trace) {
        throw UsageError("--trace-calls needs --trace FILE");
    }
    // Whole(1) lets no benchmark count below 1 through, so a value above 0 means that the option
    // was given.
    if ((o.benchmark > 0 || o.benchmarkHour) && !o.live) {
        throw UsageError("--benchmark times the live window: it needs --live");
    }
    if (o.record && !o.live) {
        throw UsageError("--record saves what is done in the live window: it needs --live");
    }
    // --trace and --captions are absent from this list, so they may go with --live.
    if (o.live && (o.video || o.png || o.frames || !o.snapshots.empty() || o.every)) {
        throw UsageError("--live plays the replay in a window: --png, --video and --frames are "
                         "for runs without one");
    }
    // Nothing records whether --report-frames was given, so a value other than the default of 20
    // stands for it. This 20 has to match the default in Options and the one in the help text.
    if ((o.report || o.reportFrames != 20) && !o.compare) {
        throw UsageError(std::string(o.report ? "--report" : "--report-frames") +
                         " writes a comparison's report: it needs --compare BASELINE");
    }
    // --frames is not refused here: a comparison may be limited to a range.
    if (o.compare && (o.live || o.video || o.png || o.trace || o.check || !o.snapshots.empty() ||
                      o.every || o.captions)) {
        throw UsageError("--compare writes a summary and, with --report, a report: --png, "
                         "--video, --trace, --live and --check are for runs of one module");
    }
    if (o.videoQuality && !o.video) {
        throw UsageError("--video-quality sets the quality of --video FILE: it needs --video");
    }
    if (o.video) {
        const auto format = outputs::VideoFormatOf(*o.video);
        if (!format) {
            throw UsageError("--video " + o.video->string() +
                             ": the file's extension names its format, and tactora-host writes " +
                             outputs::VideoFormatList());
        }
        // The quality can be judged only now that the extension is known, in whichever order the
        // two options came. By the ranges in the help, 60 suits a .webm file but is too high for
        // .mp4, which ends at 51.
        const outputs::VideoFormatInfo& info = outputs::InfoOf(*format);
        if (o.videoQuality &&
            (*o.videoQuality < info.bestQuality || *o.videoQuality > info.worstQuality)) {
            throw UsageError("--video-quality " + std::to_string(*o.videoQuality) + ": a " +
                             std::string(info.extension) + " video's quality is from " +
                             std::to_string(info.bestQuality) + " (finest) to " +
                             std::to_string(info.worstQuality) + " (default " +
                             std::to_string(info.defaultQuality) + ")");
        }
    }
    // --snapshot and --every imply --png, but o.png is not set for them until the end of this
    // function, so they are tested here by name.
    if (o.captions && !o.png && !o.video && !o.live && o.snapshots.empty() && !o.every) {
        throw UsageError("--captions writes into pictures: it needs --png, --video or --live");
    }
    if (newPlay) {
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose target is missing still counts
        // as there and nothing is written through it. If the look-up fails, exists is false and
        // opening the file below reports the trouble.
        const fs::file_status there = fs::symlink_status(*newPlay, error);
        if (fs::exists(there)) {
            const char* what = fs::is_directory(there) ? "a folder of that name exists"
                               : fs::is_symlink(there) ? "a link of that name exists"
                                                       : "the file exists";
            throw UsageError("--new " + newPlay->string() + ": " + what +
                             "; --new writes a play only where there is none");
        }
        // Streams need not set errno. Cleared first, it cannot carry an older error into the
        // message, and 0 selects the general wording.
        errno = 0;
        std::ofstream file(*newPlay, std::ios::binary);
        const bool opened = file.is_open();
        file << kNewPlay;
        // Closing flushes the buffer, so a full disk may show up no earlier than here; the stream
        // has to be tested afterwards.
        file.close();
        if (!file) {
            // Saved before the removal below, which may change errno.
            const int fault = errno;
            // A half-written play is removed, but a path that could not be opened is left alone,
            // since nothing was written to it.
            if (opened) {
                fs::remove(*newPlay, error);
            }
            throw std::runtime_error(
                newPlay->string() + ": cannot write the file: " +
                (fault != 0 ? std::error_code(fault, std::generic_category()).message()
                            : std::string("the data could not be written")));
        }
        // The frame count is spelled out here and has to change along with kNewPlay.
        out << newPlay->string() << ": a new play of 180 frames. Play it with\n"
            << "  tactora-host " << newPlay->string() << " --png\n"
            << "and change it as docs/scenario.md describes (man tactora-host says where).\n";
        line.exit = kExitOk;
        return line;
    }
    // Reached after the checks, so --version beside options that contradict each other is still a
    // usage error; with --new, the play is written and no version printed.
    if (version) {
        out << "tactora-host " << TACTORA_VERSION << '\n';
        line.exit = kExitOk;
        return line;
    }
    // Done last, so that the checks above judge the options as they were typed. From here on o.png
    // alone tells whether pictures are wanted.
    if (!o.snapshots.empty() || o.every) {
        o.png = true;
    }
    return line;
}

} // namespace host::app
