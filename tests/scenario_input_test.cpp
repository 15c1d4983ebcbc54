// What tactora-host does with a scenario it must not trust: every fault named by file and
// field, nothing echoed that a terminal would act on, and values that stay sane.

#include "RunFolder.h"
#include "host/app/Printable.h"
#include "host/scenario/Playback.h"
#include "host/scenario/Scenario.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include "Subprocess.h"
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Feeds faulty or extreme scenarios to the parser, the file loader and the program, and checks
// both the refusal and its wording. The parsing tests call ParseScenario on text and read the
// ScenarioError it throws; the tests on RunFolder write files, run the host on them and look at
// its status and output, and one test starts it as a separate process under a memory limit. The
// playback tests go on from scenarios that parse, moving a World from frame to frame and reading
// its values.
struct JsonCase {
    const char* name;
    const char* text;
    const char* message; // after "SOURCE: "
};

TEST(ScenarioJson, EachFaultNamesTheFileAndTheField) {
    // 1e309 is beyond the largest double (about 1.8e308), so it fails as a number, while 1e-300
    // and 5e-324 are doubles and fail the range of 1 to 1000. The malformed text is 14 characters
    // long, so the error at column 15 is at its end.
    const JsonCase cases[] = {
        {"number overflow at the top", R"({"frames": 1e309})",
         "$.frames: the number 1e309 is out of range"},
        {"number overflow in fps", R"({"frames": 2, "fps": -1e309})",
         "$.fps: the number -1e309 is out of range"},
        {"number overflow deep in a list",
         R"({"frames": 2, "players": [{"car": [{"frame": 0, "location": [0, 0, 0]}]},
                                      {"car": [{"frame": 0, "location": [0, 1e309, 0]}]}]})",
         "$.players[1].car[0].location[1]: the number 1e309 is out of range"},
        {"a key given twice", R"({"frames": 10, "frames": 3})",
         R"($: the field "frames" appears twice)"},
        {"a key given twice in a nested object",
         R"({"frames": 10, "camera": [{"frame": 0}, {"frame": 1, "fov": 80, "fov": 90}]})",
         R"($.camera[1]: the field "fov" appears twice)"},
        {"malformed", R"({"frames": 10,)", "malformed JSON: parse error at line 1, column 15"},
        {"fps far too small", R"({"frames": 2, "fps": 1e-300})",
         "$.fps: expected a number from 1 to 1000, found 1e-300"},
        {"fps the smallest double", R"({"frames": 2, "fps": 5e-324})",
         "$.fps: expected a number from 1 to 1000, found 5e-324"},
        {"fps far too large", R"({"frames": 2, "fps": 1e300})",
         "$.fps: expected a number from 1 to 1000"},
    };
    for (const JsonCase& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            host::ParseScenario(row.text, "s.json");
            ADD_FAILURE() << "no error";
        } catch (const host::ScenarioError& error) {
            // Compares just the start, as a row may leave out the tail: the one for fps 1e300
            // stops before the found value.
            EXPECT_TRUE(
                std::string(error.what()).starts_with(std::string("s.json: ") + row.message))
                << error.what();
        }
    }
    // The same keys in different objects are no duplicates.
    EXPECT_NO_THROW(host::ParseScenario(
        R"({"frames": 3, "camera": [{"frame": 0, "fov": 80}, {"frame": 1, "fov": 90}]})",
        "s.json"));
}

// A scenario whose document nests `levels` deep: its object, then arrays in "$schema", a field
// the host reads nothing from.
std::string Nested(std::size_t levels) {
    // Nested(3) ends in [[]]}: one level for the object and two for the arrays. levels must be at
    // least 2, as 1 leaves the field without a value and 0 wraps around in the subtraction.
    return R"({"frames": 3, "$schema": )" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
}

// The depth is bounded where the document is read, so that nothing that walks it later (a copy,
// a saved session, a message naming a path) goes deeper.
TEST(ScenarioJson, NestingIsBoundedWhereTheDocumentIsRead) {
    struct Case {
        const char* name;
        std::size_t levels;
        bool read;
    };
    const Case cases[] = {{"at the limit", host::kMaxNesting, true},
                          {"one level more", host::kMaxNesting + 1, false},
                          {"30 000 deep", 30000, false},
                          {"100 000 deep", 100000, false}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            host::ParseScenario(Nested(row.levels), "s.json");
            EXPECT_TRUE(row.read);
        } catch (const host::ScenarioError& error) {
            EXPECT_FALSE(row.read) << error.what();
            const std::string message = error.what();
            // The path gains a [0] for each array, so the message can be very long; its start and
            // end are checked, and failures print at most 80 characters.
            EXPECT_TRUE(message.starts_with("s.json: $.$schema[0][0]")) << message.substr(0, 80);
            EXPECT_TRUE(message.ends_with(": the document nests deeper than " +
                                          std::to_string(host::kMaxNesting) +
                                          " levels of objects and arrays"))
                << message.substr(message.size() - std::min<std::size_t>(message.size(), 80));
        }
    }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) // the sanitizer reserves terabytes
// The program as a whole, in a gigabyte of address space: a deep document is refused with a
// scenario's status, neither a crash (139) nor running out of memory.
TEST(ScenarioJson, ADeepDocumentIsRefusedInBoundedMemory) {
    const fs::path dir =
        fs::temp_directory_path() / ("tactora-nesting-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const std::size_t levels : {std::size_t{30000}, std::size_t{100000}}) {
        SCOPED_TRACE(levels);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program starts.
        std::ofstream(dir / "deep.json") << Nested(levels);
        // The limit is 1024 x 1024 x 1024 bytes. The deeper file is about 200 KB, so if memory ran
        // out, the depth would be the cause and not the file's size.
        Subprocess check({"/usr/bin/prlimit", "--as=1073741824", TACTORA_HOST_PATH,
                          (dir / "deep.json").string(), "--plugin", TACTORA_PLUGIN_PATH, "--check"},
                         dir / "out.txt", dir / "err.txt");
        EXPECT_EQ(check.Wait(), 2);
        std::ifstream err(dir / "err.txt");
        const std::string said(std::istreambuf_iterator<char>(err), {});
        EXPECT_NE(said.find("levels of objects and arrays"), std::string::npos)
            << said.substr(0, 200);
    }
    fs::remove_all(dir);
}
#endif

TEST(Printable, ControlCharactersAreWrittenOut) {
    EXPECT_EQ(host::app::Printable("plain text, \xc3\xa9t\xc3\xa9"),
              "plain text, \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(host::app::Printable("a\r\x1b[2Kb\n\t\x01\x7f"), "a\\r\\e[2Kb\\n\\t\\x01\\x7f");
    // The bytes c2 9b are U+009B, a control that some terminals take as ESC [. U+00A0 comes right
    // after that range of controls and passes unchanged. The literal is split because a 2 straight
    // after \x9b would be read as part of the escape.
    EXPECT_EQ(host::app::Printable("csi \xc2\x9b"
                                   "2J, nbsp \xc2\xa0"),
              "csi \\u009b2J, nbsp \xc2\xa0");
}

class ScenarioFiles : public RunFolder {};

TEST_F(ScenarioFiles, AKeyThatHoldsTerminalControlsIsShownEscaped) {
    // The doubled backslashes leave the escapes to the JSON parser, which turns them into a real
    // carriage return and ESC in the key; the message must escape them again.
    const fs::path scenario = write("s.json", "{\"frames\": 3, \"x\\r\\u001b[2Kgone\": 1}");
    EXPECT_EQ(run({scenario.string(), "--plugin", plugin}), 2);
    EXPECT_EQ(err.str(),
              "tactora-host: " + scenario.string() + ": $: unknown field \"x\\r\\e[2Kgone\"\n");
}

#if !defined(_WIN32)
TEST_F(ScenarioFiles, FileNamesInTheSummaryShowTheirControlCharactersEscaped) {
    // Printed raw, ESC ]0; up to BEL would set a terminal's title.
    const fs::path scenario = write("s\x1b]0;owned\x07.json", R"({"frames": 3})");
    const fs::path trace = dir / "t\r.jsonl";
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", trace.string()}), 0)
        << err.str();
    EXPECT_NE(out.str().find("Played 3 frames of " + dir.string() + "/s\\e]0;owned\\x07.json"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find(" in " + dir.string() + "/t\\r.jsonl: "), std::string::npos)
        << out.str();
    for (const char control : {'\x1b', '\x07', '\r'}) {
        EXPECT_EQ(out.str().find(control), std::string::npos) << int(control);
    }
}
#endif

TEST_F(ScenarioFiles, AFileAboveTheSizeLimitIsRefusedUnread) {
    const fs::path path = dir / "big.json";
    {
        std::ofstream file(path, std::ios::binary);
        file << "{\"frames\": 3, \"players\": [";
        const std::string padding(1 << 20, ' ');
        // The spaces keep the JSON well formed, so size is the one fault. The loop writes a block
        // also when written equals the limit: for 64 MiB that is 65 blocks of 1 MiB.
        for (std::size_t written = 0; written <= host::kMaxScenarioBytes;
             written += padding.size()) {
            file << padding;
        }
        file << "]}";
    }
    try {
        host::LoadScenarioFile(path);
        ADD_FAILURE() << "no error";
    } catch (const host::ScenarioError& error) {
        EXPECT_EQ(std::string(error.what()),
                  path.string() +
                      ": the scenario is larger than 64 MiB, the most tactora-host reads");
    }
}

// Keyframes as far apart as floats go: the difference of two keyframes overflows a float.
TEST(PlaybackKeyframes, AKeyframeIsExactAndEveryFrameBetweenIsFinite) {
    // From -3.4e38 to 3.4e38 is 6.8e38, about twice the largest float, so start + (end - start) *
    // t in floats gives infinity. 1e-45 is at the other end, rounding to the smallest float above
    // zero.
    const std::string text = R"({"frames": 11,
        "players": [{"car": [{"frame": 0, "location": [-3.4e38, 3.4e38, 0], "boost": -3.4e38},
                             {"frame": 10, "location": [3.4e38, -3.4e38, 1e-45], "boost": 3.4e38}]}],
        "ball": [{"frame": 0, "location": [-3.4e38, 0, 0]}, {"frame": 10, "location": [3.4e38, 0, 0]}],
        "camera": [{"frame": 0, "location": [-3.4e38, 0, 0], "fov": -3.4e38},
                   {"frame": 10, "location": [3.4e38, 0, 0], "fov": 3.4e38}]})";
    const host::Scenario scenario = host::ParseScenario(text, "s.json");
    host::World world;
    host::Playback playback(scenario, world);
    // Taken once and read after each move, so this needs playback to update the same car rather
    // than put a new one in its place.
    const auto& car = static_cast<const host::Car&>(*world.replay->cars->items.at(0));
    for (std::int64_t frame = 0; frame <= 10; ++frame) {
        SCOPED_TRACE(frame);
        playback.MoveTo(frame);
        for (const float value : {car.location.X, car.location.Y, car.location.Z, car.boost->amount,
                                  world.ball->X, world.camera->location.X, world.camera->fov}) {
            EXPECT_TRUE(std::isfinite(value)) << value;
        }
        // At a keyframe the values must match exactly, without rounding from the blend; between
        // keyframes it is enough that they are finite.
        if (frame == 0 || frame == 10) {
            const float sign = frame == 0 ? -1.0f : 1.0f;
            EXPECT_EQ(car.location.X, sign * 3.4e38f);
            EXPECT_EQ(car.location.Y, -sign * 3.4e38f);
            EXPECT_EQ(car.boost->amount, sign * 3.4e38f);
            EXPECT_EQ(world.ball->X, sign * 3.4e38f);
            EXPECT_EQ(world.camera->location.X, sign * 3.4e38f);
            EXPECT_EQ(world.camera->fov, sign * 3.4e38f);
        }
    }
    playback.MoveTo(10);
    EXPECT_EQ(car.location.Z, 1e-45f);
}

TEST(PlaybackKeyframes, TheLastReplaySwitchAtOrBeforeAFrameDecides) {
    const host::Scenario scenario = host::ParseScenario(
        R"({"frames": 20, "replay": [{"frame": 3, "on": false}, {"frame": 5, "on": false},
                                     {"frame": 8, "on": true}, {"frame": 12, "on": false}]})",
        "s.json");
    host::World world;
    host::Playback playback(scenario, world);
    std::string seen;
    for (std::int64_t frame = 0; frame < 15; ++frame) {
        playback.MoveTo(frame);
        seen += world.inReplay ? '1' : '0';
    }
    // Frames 0 to 2 come before the first switch and are in replay; 3 to 7 are off, the repeated
    // off at 5 changing nothing; 8 to 11 are on; from 12 it is off again.
    EXPECT_EQ(seen, "111000001111000");
}

} // namespace
