// docs/scenario.schema.json is what editors check scenario files with; tactora-host checks them
// with its own parser. The two must agree: every sample replay and every example in the docs
// passes both, and a file the parser refuses is refused by the schema too wherever a schema can
// say why.

#include "host/scenario/Scenario.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Puts scenario texts before two judges, the JSON schema run by valijson and ParseScenario, and
// compares their verdicts. The schema is loaded once for the whole suite into static pointers,
// which Complaints reads, so that helper works only between SetUpTestSuite and TearDownTestSuite.
// Texts that should pass come from the sample files and the documentation pages and go through
// ExpectAccepted; texts that should fail come from a table in the last test. Files are found from
// kSource, which the macro TACTORA_SOURCE_DIR sets.
const std::filesystem::path kSource = TACTORA_SOURCE_DIR;

// A file that cannot be opened records a failure but does not stop the test, since a fatal
// assertion cannot be used in a function that returns a value. The caller then gets an empty text,
// which json::parse refuses with an exception.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// GoogleTest makes a new fixture object for each test but runs the two suite functions once, so
// what is costly to load is kept in static members and shared. The tests only read it.
class ScenarioSchema : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        document = new json(json::parse(ReadText(kSource / "docs/scenario.schema.json")));
        schema = new valijson::Schema;
        // The draft decides how the schema's keywords are understood, so it has to match the one
        // the schema file is written for. The adapter presents the parsed JSON to valijson, hence
        // document comes first and populateSchema last.
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        valijson::adapters::NlohmannJsonAdapter adapter(*document);
        parser.populateSchema(adapter, *schema);
    }
    static void TearDownTestSuite() {
        delete schema;
        delete document;
        // With both pointers back at null nothing dangling stays behind, and a repeated run of the
        // suite starts with a fresh load.
        schema = nullptr;
        document = nullptr;
    }

    // The schema's complaints, one a line with the place in the document; empty when it passes.
    static std::string Complaints(const json& scenario) {
        valijson::Validator validator;
        valijson::ValidationResults results;
        valijson::adapters::NlohmannJsonAdapter target(scenario);
        // Handing over the results is what collects the reasons; without them only the yes or no
        // would come back.
        if (validator.validate(*schema, target, &results)) {
            return {};
        }
        std::string text;
        valijson::ValidationResults::Error error;
        // Each call takes one error out of the results and returns false once none is left, so the
        // loop empties the list.
        while (results.popError(error)) {
            for (const std::string& part : error.context) {
                text += part;
            }
            text += ": " + error.description + "\n";
        }
        // Callers read an empty string as a pass, so a refusal that came without any error still
        // has to return some text.
        return text.empty() ? "refused without a reason\n" : text;
    }

    // Both judges accept the text as a scenario.
    static void ExpectAccepted(const std::string& text, const std::string& source) {
        SCOPED_TRACE(source);
        // Comparing with an empty string, instead of testing a flag, makes a failure print the
        // complaints themselves. Text that is not JSON at all throws here, before the parser gets
        // its turn.
        EXPECT_EQ(Complaints(json::parse(text)), "");
        try {
            host::ParseScenario(text, source);
        } catch (const host::ScenarioError& error) {
            // Turning the exception into a recorded failure lets the caller go on to the next
            // sample, so one run reports all that the parser refuses. An exception of another type
            // is not caught and ends the test.
            ADD_FAILURE() << "the parser refuses it: " << error.what();
        }
    }

    static inline json* document = nullptr;
    static inline valijson::Schema* schema = nullptr;
};

TEST_F(ScenarioSchema, SampleReplaysPassTheSchemaAndTheParser) {
    int count = 0;
    // The examples of scenarios/examples/ too.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kSource / "scenarios")) {
        if (entry.path().extension() == ".json") {
            ExpectAccepted(ReadText(entry.path()), entry.path().string());
            ++count;
        }
    }
    // Without this count a folder that holds no .json file would let the test pass with nothing
    // checked.
    EXPECT_GE(count, 1) << "no sample replays found";
}

// Each ```json block of the docs follows a marker line that says what it is: a whole scenario,
// or one item of a scenario's list, which is checked inside a scenario of its own. A block
// without a marker fails, so that no example goes unchecked.
TEST_F(ScenarioSchema, DocExamplesPassTheSchemaAndTheParser) {
    const std::string marker = "<!-- example: ";
    for (const char* page : {"docs/scenario.md", "README.md"}) {
        const std::string text = ReadText(kSource / page);
        int line = 1;
        std::string kind;
        std::istringstream lines(text);
        std::string row;
        std::string block;
        bool inBlock = false;
        int blockLine = 0;
        while (std::getline(lines, row)) {
            // The closing fence is tested first, because inside a block a line of backticks ends
            // it even if it would also match the opening fence. Lines that look like a marker are
            // likewise plain content while a block is open.
            if (inBlock && row.starts_with("```")) {
                inBlock = false;
                const std::string where = std::string(page) + ":" + std::to_string(blockLine);
                if (kind.empty()) {
                    ADD_FAILURE() << where << ": a JSON example without an example marker";
                } else if (kind == "scenario") {
                    ExpectAccepted(block, where);
                } else {
                    // Frames enough for any example's keyframes and inputs.
                    json scenario = {{"frames", 100000}, {kind, json::array({json::parse(block)})}};
                    // The item was parsed and set into a list, so it is turned back into text for
                    // the two judges. A block marked inputs, for example, is checked as {"frames":
                    // 100000, "inputs": [block]}.
                    ExpectAccepted(scenario.dump(), where + " (as an item of \"" + kind + "\")");
                }
                // A marker serves one block only. Were it kept, a later block without a marker
                // would be judged by the kind of the one before.
                kind.clear();
            } else if (inBlock) {
                block += row + "\n";
            } else if (row.starts_with("```json")) {
                inBlock = true;
                block.clear();
                // The line counter moves on at the end of each pass, so this is the line of the
                // opening fence, counted from 1.
                blockLine = line;
            } else if (row.starts_with(marker)) {
                // The marker is 14 characters long. In "<!-- example: inputs -->" the end is found
                // at 20, and 20 - 14 = 6 characters give "inputs".
                kind = row.substr(marker.size(), row.find(" -->") - marker.size());
            }
            ++line;
        }
        // A block is judged when its closing fence is met, so one that never closes would
        // otherwise go unchecked in silence.
        EXPECT_FALSE(inBlock) << page << ": an example block does not end";
    }
}

TEST_F(ScenarioSchema, ParserIgnoresTheSchemaKey) {
    // The parser refuses fields it does not know, so this key needs an exception of its own. The
    // helper checks that the schema allows it too.
    ExpectAccepted(R"({"$schema": "../docs/scenario.schema.json", "frames": 2})", "$schema");
}

// Files the parser refuses. Where the schema can express the rule it must refuse them too; the
// rest (order, ranges that depend on another field) only tactora-host can tell.
TEST_F(ScenarioSchema, FilesTheParserRefusesTheSchemaRefusesWhereItCan) {
    struct Case {
        const char* what;
        const char* text;
        bool schemaCanTell;
    };
    // The rows marked false need one value compared with another: equal ids, keyframes at 1 and
    // then 0, or a run of 2 frames from frame 1, which reaches frame 2 while the last of 2 frames
    // is 1. Other rows sit just past a limit, such as 4294967296, which is 2 to the power of 32,
    // or 1e39, above the largest float of about 3.4e38.
    const Case cases[] = {
        {"no frames", R"({})", true},
        {"negative frames", R"({"frames": -1})", true},
        {"fractional frames", R"({"frames": 2.5})", true},
        {"a misspelt field", R"({"frames": 2, "frame": 1})", true},
        {"canvas of one number", R"({"frames": 2, "canvas": [1280]})", true},
        {"canvas too wide", R"({"frames": 2, "canvas": [32768, 720]})", true},
        {"fps of 0", R"({"frames": 2, "fps": 0})", true},
        {"fps as a text", R"({"frames": 2, "fps": "60"})", true},
        {"fps below 1", R"({"frames": 2, "fps": 0.5})", true},
        {"fps above 1000", R"({"frames": 2, "fps": 1001})", true},
        {"two players of one id",
         R"({"frames": 2, "players": [{"id": "7", "car": [{"frame": 0, "location": [0, 0, 17]}]},
                                      {"id": "7", "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
         false},
        {"too many ticks", R"({"frames": 2, "ticks": 1001})", true},
        {"text metrics of neither kind", R"({"frames": 2, "textMetrics": "mono"})", true},
        {"replay keyframe without its flag", R"({"frames": 2, "replay": [{"frame": 0}]})", true},
        {"font colour of three numbers", R"({"frames": 2, "teams": [{"fontColor": [1, 1, 1]}]})",
         true},
        {"player without a car", R"({"frames": 2, "players": [{"name": "A"}]})", true},
        {"car without keyframes", R"({"frames": 2, "players": [{"car": []}]})", true},
        {"pri other than null",
         R"({"frames": 2, "players": [{"car": [{"frame": 0, "location": [0, 0, 17]}],
             "pri": false}]})",
         true},
        {"team past 255",
         R"({"frames": 2, "players": [{"team": 256,
             "car": [{"frame": 0, "location": [0, 0, 17]}]}]})",
         true},
        {"car keyframe without a location",
         R"({"frames": 2, "players": [{"car": [{"frame": 0}]}]})", true},
        {"location beyond a float",
         R"({"frames": 2, "ball": [{"frame": 0, "location": [1e39, 0, 93]}]})", true},
        {"location with a text",
         R"({"frames": 2, "ball": [{"frame": 0, "location": ["0", 0, 93]}]})", true},
        {"fractional rotation",
         R"({"frames": 2, "camera": [{"frame": 0, "rotation": [0, 16384.5, 0]}]})", true},
        {"rotation beyond 32 bits",
         R"({"frames": 2, "camera": [{"frame": 0, "rotation": [0, 4294967296, 0]}]})", true},
        {"camera keyframe field misspelt", R"({"frames": 2, "camera": [{"frame": 0, "fovv": 90}]})",
         true},
        {"input of two kinds",
         R"({"frames": 2, "inputs": [{"frame": 0, "key": "V", "command": "clear_line"}]})", true},
        {"input of no kind", R"({"frames": 2, "inputs": [{"frame": 0}]})", true},
        {"input of an unknown kind", R"({"frames": 2, "inputs": [{"frame": 0, "mouse": "L"}]})",
         true},
        {"input without a frame", R"({"frames": 2, "inputs": [{"key": "V"}]})", true},
        {"game key without its type",
         R"({"frames": 2, "inputs": [{"frame": 0, "gameKey": "One"}]})", true},
        {"key press with a type",
         R"({"frames": 2, "inputs": [{"frame": 0, "key": "V", "type": 0}]})", true},
        {"zero frames", R"({"frames": 0})", true},
        {"played run without its frame", R"({"frames": 2, "played": [{"count": 2}]})", true},
        {"played run of no frames", R"({"frames": 2, "played": [{"frame": 0, "count": 0}]})", true},
        {"played input with a frame",
         R"({"frames": 2, "played": [{"frame": 0, "inputs": [{"frame": 0, "key": "V"}]}]})", true},
        {"played camera without its fov",
         R"({"frames": 2, "played": [{"frame": 0, "camera": {"location": [0, 0, 0],
             "rotation": [0, 0, 0]}}]})",
         true},
        {"played run past the last frame", R"({"frames": 2, "played": [{"frame": 1, "count": 2}]})",
         false},
        {"a timeline that plays nothing", R"({"frames": 2, "played": []})", true},
        {"a cut-short mark that is no text",
         R"({"frames": 2, "played": [{"frame": 0}], "cutShort": 1})", true},
        {"canvas of zero width", R"({"frames": 2, "canvas": [0, 720]})", true},
        {"key name the game does not have",
         R"({"frames": 2, "inputs": [{"frame": 0, "key": "Tow"}]})", true},
        {"snapshot past the last frame", R"({"frames": 2, "snapshots": [2]})", false},
        {"input past the last frame", R"({"frames": 2, "inputs": [{"frame": 2, "key": "V"}]})",
         false},
        {"keyframes out of order",
         R"({"frames": 2, "ball": [{"frame": 1, "location": [0, 0, 93]},
                                   {"frame": 0, "location": [0, 0, 93]}]})",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(host::ParseScenario(c.text, "bad.json"), host::ScenarioError);
        // For a row marked false the schema's verdict is not looked at, so a schema that learns to
        // refuse it breaks nothing here.
        if (c.schemaCanTell) {
            EXPECT_NE(Complaints(json::parse(c.text)), "") << "the schema accepts it";
        }
    }
}

} // namespace
