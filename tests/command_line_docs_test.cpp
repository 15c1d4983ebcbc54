// What tactora-host --help lists is what the docs and the man page list: the same options and
// the same exit statuses, so that neither can lag the program.

#include "host/app/CommandLine.h"
#include "host/app/HostApp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

#if !defined(_WIN32) // the documents are read from the source tree, which Wine does not see

const std::filesystem::path kSource = TACTORA_SOURCE_DIR;

// A file that cannot be read fails the test through EXPECT and yields an empty text, as ASSERT
// cannot be used in a function that returns a value.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The set drops order and repeats, so documents may list options in another order than the help.
// The iterators refer to the text and the pattern; the results are copied out, so a caller may
// pass a temporary pattern.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern, int group = 1) {
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        found.insert((*it)[group].str());
    }
    return found;
}

// The option table and the exit statuses as --help gives them.
struct Help {
    std::set<std::string> options;
    std::set<std::string> statuses;
};

Help ProgramHelp() {
    std::ostringstream out;
    host::app::ParseCommandLine({"tactora-host", "--help"}, out);
    const std::string text = out.str();
    Help help;
    // Option lines start with their names: "  -p,--plugin PATH ...", "  --png ...".
    const std::regex option(R"((?:^|\n)  +(-[a-z],)?(--[a-z-]+))");
    // The line "  -p,--plugin PATH" gives "-p," as group 1 and "--plugin" as group 2; a line with
    // only a long name leaves group 1 unmatched.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) {
            // Two characters are kept, which drops the comma.
            help.options.insert((*it)[1].str().substr(0, 2));
        }
        help.options.insert((*it)[2].str());
    }
    // Cut first, so that numbers in the option texts are not taken for statuses. If the heading is
    // absent, substr throws and the test fails.
    const std::string statuses = text.substr(text.find("Exit status:"));
    help.statuses = Matches(statuses, std::regex(R"(\n  ([0-9]+(?:\+N)?) )"));
    return help;
}

// Two empty sets would compare equal, so this test pins known entries to prove that the help was
// really parsed.
TEST(CommandLineDocs, HelpListsItsOptionsAndExitStatuses) {
    const Help help = ProgramHelp();
    EXPECT_TRUE(help.options.contains("--video")) << "the help's options were not read";
    EXPECT_TRUE(help.options.contains("-p"));
    EXPECT_EQ(help.statuses, (std::set<std::string>{"0", "1", "2", "3", "4", "128+N"}));
}

TEST(CommandLineDocs, ScenarioDocsListTheHelpsOptionsAndExitStatuses) {
    const Help help = ProgramHelp();
    const std::string page = ReadText(kSource / "docs/scenario.md");
    // Rows of the option table: "| `-p`, `--plugin PATH` | ...".
    std::set<std::string> options;
    for (const std::string& row : Matches(page, std::regex(R"(\n(\| `-[^|]*)\|)"))) {
        // The inner pattern stops at the first character that is neither a letter nor a dash, so
        // `--plugin PATH` yields --plugin without its argument.
        for (const std::string& name : Matches(row, std::regex(R"(`(--?[a-z][a-z-]*))"))) {
            options.insert(name);
        }
    }
    // Equality of sets fails both for an option the page lacks and for one the program no longer
    // has.
    EXPECT_EQ(options, help.options);
    const auto table = page.find("| Exit status |");
    ASSERT_NE(table, std::string::npos) << "no exit status table";
    // The table ends at the first blank line; if none follows, the length runs past the end and
    // substr takes the rest of the page.
    const std::string statuses = page.substr(table, page.find("\n\n", table) - table);
    EXPECT_EQ(Matches(statuses, std::regex(R"(\n\| ([0-9]+(?:\+N)?) \|)")), help.statuses);
}

TEST(CommandLineDocs, ManPageListsTheHelpsOptionsAndExitStatuses) {
    const Help help = ProgramHelp();
    const std::string page = ReadText(kSource / "packaging/tactora-host.1.in");
    // An item's tag is the line after ".TP"; troff writes a minus as "\-".
    std::set<std::string> options, statuses;
    // The lengths are differences of positions, so the headings must come in the order OPTIONS,
    // EXIT STATUS, FILES. Otherwise the unsigned difference wraps and the cut runs to the end of
    // the page.
    const std::string optionPart = page.substr(
        page.find(".SH OPTIONS"), page.find(".SH EXIT STATUS") - page.find(".SH OPTIONS"));
    const std::string exits = page.substr(page.find(".SH EXIT STATUS"),
                                          page.find(".SH FILES") - page.find(".SH EXIT STATUS"));
    for (const std::string& tag : Matches(optionPart, std::regex(R"(\.TP\n([^\n]*))"))) {
        // Turns \-\-plugin into --plugin, the form the help uses.
        std::string plain = std::regex_replace(tag, std::regex(R"(\\-)"), "-");
        // A name counts only at the start of the tag or after a space or a quote, so a dash inside
        // a word starts none.
        for (const std::string& name :
             Matches(plain, std::regex(R"((?:^|[ "])(--?[a-z][a-z-]*))"))) {
            options.insert(name);
        }
    }
    // A status tag is the whole rest of its .B line, which lets 128+N through as it is.
    for (const std::string& tag : Matches(exits, std::regex(R"(\.TP\n\.B ([^\n]*))"))) {
        statuses.insert(tag);
    }
    EXPECT_EQ(options, help.options);
    EXPECT_EQ(statuses, help.statuses);
}

// The example lines of docs/trace.md are lines of the built-in replay's trace.
TEST(CommandLineDocs, TraceDocsExampleIsFromTheBuiltInReplay) {
    const std::string page = ReadText(kSource / "docs/trace.md");
    const auto start = page.find("```json\n");
    ASSERT_NE(start, std::string::npos) << "no example in docs/trace.md";
    const auto end = page.find("```", start + 8);
    // The opening fence with its newline is 8 characters long, so the example starts at start + 8
    // and the same 8 come off its length.
    std::istringstream example(page.substr(start + 8, end - start - 8));

    const std::filesystem::path trace =
        std::filesystem::path(::testing::TempDir()) / "docs-example-trace.jsonl";
    std::ostringstream out, err;
    // No scenario is named, so the host plays its built-in replay. A failed run stops the test
    // here, with the host's errors shown.
    ASSERT_EQ(host::app::RunHost({"tactora-host", "--quiet", "--plugin", TACTORA_PLUGIN_PATH,
                                  "--trace", trace.string()},
                                 {out, err}),
              0)
        << err.str();
    const std::string text = ReadText(trace);
    std::filesystem::remove(trace);
    std::string line;
    int lines = 0;
    while (std::getline(example, line)) {
        ++lines;
        // The added newline ties the match to the end of a trace line, so an example line cut
        // short at its end is not accepted.
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << "not in the trace: " << line;
    }
    // Without a minimum, an empty example block would pass, as the loop would check nothing.
    EXPECT_GE(lines, 5);
}

#endif

} // namespace
