// The files tactora-host writes: only what was asked, where it was asked, all or nothing.

#include "RunFolder.h"
#include "host/app/OutputFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include "Subprocess.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

namespace fs = std::filesystem;
using host::app::OutputFiles;

// The tests work at two levels. Some use OutputFiles directly: Stage names a target and returns
// the path to write to, and Commit puts what was written there in place. The others give the host
// a command line and look at its exit status, its two output streams and the files left in the
// test's folder. Both rely on the same order: stage, write, check the targets, then rename, so a
// failure before the renames leaves earlier files as they were and a stop leaves no staging file
// behind.
class OutputFilesTest : public RunFolder {};

// Binary mode keeps the bytes as given, so later comparisons with read are exact on Windows too.
// An existing file is truncated and keeps its inode. A failed open is not reported, so the folder
// must exist beforehand; callers make it with create_directories first.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// False where the file system or the system has no symbolic links (Windows under Wine).
bool Symlink(const fs::path& target, const fs::path& link) {
    std::error_code error;
    // The target need not exist: some tests make dangling links on purpose, such as the one to
    // nowhere.png. A name already taken at `link` is an error, so the result is false there as
    // well. The error_code overload turns such failures into a return value, which lets a test
    // skip instead of ending with an exception.
    fs::create_symlink(target, link, error);
    return !error;
}

// Finds staging files by name alone, in subfolders too: a leading dot or a trailing ".partial"
// counts, so ".t.jsonl.partial" is listed and "t.jsonl" is not. A test that checks for an empty
// result must not put such names there itself. The folder has to exist, since the iterator's
// constructor throws otherwise; the polling tests ask fs::exists first. The order is unspecified,
// so callers use only the size or look at each entry.
std::vector<std::string> StagingFilesIn(const fs::path& folder) {
    std::vector<std::string> staged;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") || name.ends_with(".partial")) {
            staged.push_back(entry.path().string());
        }
    }
    return staged;
}

TEST_F(OutputFilesTest, StagingFilesAreNewFilesThatNoPlantedLinkRedirects) {
    const fs::path victim = write("victim", "precious");
    // Both links sit at names that could be guessed from the target's and lead to the victim. Had
    // Stage opened either one for writing, "first" or "second" would end up in the victim, which
    // the last check would show.
    if (!Symlink(victim, dir / "t.jsonl.partial") || !Symlink(victim, dir / ".t.jsonl.partial")) {
        GTEST_SKIP() << "no symbolic links here";
    }

    // Two runs at once staging the same output get files of their own.
    OutputFiles first, second;
    // Stage makes the file at once, empty, and gives its path; t.jsonl itself does not appear
    // before Commit.
    const fs::path a = first.Stage(dir / "t.jsonl");
    const fs::path b = second.Stage(dir / "t.jsonl");
    EXPECT_NE(a, b);
    for (const fs::path& staged : {a, b}) {
        // Staging in the target's own folder keeps both names on one file system, where a rename
        // can replace the target in one step. The expected side is made canonical because the path
        // Stage returns is resolved, while the test's folder may itself be reached through a link.
        EXPECT_EQ(staged.parent_path(), fs::canonical(dir));
        // symlink_status does not follow links. Plain is_regular_file(staged) would also accept a
        // link to a regular file, the very thing to be ruled out.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(staged))) << staged;
        EXPECT_EQ(fs::file_size(staged), 0u);
    }
    WriteFile(a, "first");
    WriteFile(b, "second");
    // The order of the commits decides, not the order of staging: "first" is put at t.jsonl and
    // then replaced by "second".
    first.Commit();
    second.Commit();
    EXPECT_EQ(read(dir / "t.jsonl"), "second") << "the last run to commit wins whole";
    EXPECT_EQ(read(victim), "precious");
}

TEST_F(OutputFilesTest, APlantedLinkAtTheOldStagingNameOfAPictureChangesNothing) {
#if defined(TACTORA_PNG)
    // The victim lies outside the out folder, and the link to it sits at the picture's final name
    // plus ".partial". A run of 40 frames with --png makes pictures of frames 0 and 30, so frame
    // 30's picture really is staged beside the link.
    const fs::path victim = write("victim", "precious");
    fs::create_directories(dir / "out");
    ASSERT_TRUE(Symlink(victim, dir / "out" / "frame-00030.png.partial"));
    const fs::path scenario = write("s.json", R"({"frames": 40})");
    ASSERT_EQ(
        run({scenario.string(), "--plugin", plugin, "--png", "--out", (dir / "out").string()}), 0)
        << err.str();
    EXPECT_EQ(read(victim), "precious");
    EXPECT_TRUE(fs::exists(dir / "out" / "frame-00030.png"));
#else
    GTEST_SKIP() << "built without pictures";
#endif
}

// Each row stages one file and then the same file again under another name, so comparing the
// spelling of paths is not enough to pass: the hard link has a different path that resolves to
// nothing else.
TEST_F(OutputFilesTest, TwoOutputsOntoOneFileAreRefusedByAnyOfItsNames) {
    WriteFile(dir / "a", "old a");
    std::error_code error;
    fs::create_hard_link(dir / "a", dir / "hard", error);
    // Whether the file system could make each link is kept here; a row whose link could not be
    // made is passed over in the loop, while the other rows still run.
    const bool hard = !error;
    const bool soft = Symlink(dir / "a", dir / "soft");
    struct Case {
        const char* name;
        fs::path second;
        bool possible;
    };
    const Case cases[] = {{"the same name", dir / "a", true},
                          {"another spelling", dir / "." / "a", true},
                          {"a hard link", dir / "hard", hard},
                          {"a symbolic link", dir / "soft", soft},
                          {"a file not there yet, twice", dir / "new", true}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (!row.possible) {
            continue;
        }
        // Each row has an object of its own that goes out of scope without a Commit. The check for
        // staging files after the loop therefore also shows that the destructor discards what was
        // staged.
        OutputFiles outputs;
        for (int i = 0; i < 50; ++i) {
            // With fifty outputs in between, the clash has to be found among all the earlier
            // targets and not just against the latest one.
            outputs.Stage(dir / ("frame-" + std::to_string(i))); // others staged before
        }
        // In the last row neither name exists yet, so there is no file whose identity could be
        // compared and the clash must be found from the path. The other rows start from the
        // existing `a`.
        const fs::path first = row.second == dir / "new" ? dir / "new" : dir / "a";
        outputs.Stage(first);
        EXPECT_THROW(outputs.Stage(row.second), host::app::OutputRefused);
        // A refusal must leave the object usable: the refused output is not recorded, and an
        // unrelated one can still be staged after it.
        EXPECT_NO_THROW(outputs.Stage(dir / "b"));
    }
    EXPECT_EQ(read(dir / "a"), "old a");
    EXPECT_TRUE(StagingFilesIn(dir).empty());
}

// Two outputs are staged and written, and only the second target is blocked. If Commit checked
// each target just before renaming it, `a` would already hold "new a" when `b` failed.
TEST_F(OutputFilesTest, EveryTargetIsCheckedBeforeTheFirstRename) {
    WriteFile(dir / "a", "old a");
    OutputFiles outputs;
    const fs::path a = outputs.Stage(dir / "a");
    const fs::path b = outputs.Stage(dir / "b");
    WriteFile(a, "new a");
    WriteFile(b, "new b");
    // Made after Stage has accepted `b`, so only a check made again at commit time can notice the
    // folder.
    fs::create_directory(dir / "b"); // in the way since staging
    EXPECT_THROW(outputs.Commit(), host::app::OutputError);
    EXPECT_EQ(read(dir / "a"), "old a");
}

TEST_F(OutputFilesTest, AFailedRunKeepsThePreviousFilesAndWritesNoNewOne) {
    const fs::path scenario = write("s.json", R"({"frames": 40})");
    WriteFile(dir / "t.jsonl", "old trace");
    std::vector<std::string> args = {scenario.string(), "--plugin", plugin, "--trace",
                                     (dir / "t.jsonl").string()};
#if defined(TACTORA_PNG)
    // One call makes the out folder and, inside it, a folder with the name of frame 30's picture.
    // Frame 0's picture and the trace could be written without trouble, so their old contents show
    // that one blocked output holds back the rest.
    fs::create_directories(dir / "out" / "frame-00030.png");
    WriteFile(dir / "out" / "frame-00000.png", "old picture");
    args.insert(args.end(), {"--png", "--out", (dir / "out").string()});
#else
    fs::create_directories(dir / "t.jsonl.d");
    // Without pictures the blocked output is the trace itself: its path, the last argument, is
    // pointed at the folder instead.
    args.back() = (dir / "t.jsonl.d").string();
#endif
    // Taken after the obstacles are set up, so that equality afterwards means the run neither
    // added nor removed a name.
    const auto before = filesIn(dir);
    // Status 1 is a run that failed; a command line refused up front gives 2, as in the test of
    // refused outputs below.
    EXPECT_EQ(run(args), 1);
#if defined(TACTORA_PNG)
    EXPECT_EQ(err.str(), "tactora-host: " + (dir / "out" / "frame-00030.png").string() +
                             ": cannot write the file: a folder of that name is in the way\n");
    EXPECT_EQ(read(dir / "out" / "frame-00000.png"), "old picture");
    EXPECT_EQ(filesIn(dir / "out"),
              (std::vector<std::string>{"frame-00000.png", "frame-00030.png"}));
#endif
    EXPECT_EQ(read(dir / "t.jsonl"), "old trace");
    EXPECT_EQ(filesIn(dir), before);
    // The summary is printed for a run that succeeded, so a failed one must leave standard output
    // empty.
    EXPECT_EQ(out.str(), "");
}

#if defined(TACTORA_PNG) && !defined(_WIN32)
TEST_F(OutputFilesTest, APictureThatCannotBeWrittenMidRunFailsItAndCommitsNothing) {
    // Frame 17's picture cannot be staged (a folder is in the way) while the pictures before
    // it are being written on other threads. (A link there would be replaced, not written
    // through: ALinkAtAPictureNameInTheOutFolderIsReplacedNotWrittenThrough.)
    const fs::path scenario = write("s.json", R"({"frames": 60})");
    // Frames 0 to 16 come first and can be staged; frame 17 of 60 is the first that cannot.
    fs::create_directories(dir / "out" / "frame-00017.png");
    WriteFile(dir / "out" / "frame-00000.png", "old picture");
    const auto before = filesIn(dir / "out");
    // With --every 1 each frame gets a picture, so several are in flight when frame 17 fails. The
    // run has to finish or drop that work before it cleans up, or a late thread could leave a
    // staging file.
    EXPECT_EQ(run({scenario.string(), "--plugin", plugin, "--every", "1", "--out",
                   (dir / "out").string()}),
              1);
    EXPECT_EQ(err.str(), "tactora-host: " + (dir / "out" / "frame-00017.png").string() +
                             ": cannot write the file: a folder of that name is in the way\n");
    EXPECT_EQ(filesIn(dir / "out"), before) << "no picture is put in place, no staging file left";
    EXPECT_EQ(read(dir / "out" / "frame-00000.png"), "old picture");
    EXPECT_EQ(out.str(), "");
}
#endif

// A trace path is the user's own choice, so a link there is followed. Renaming the staged file
// onto link.jsonl would turn the link into a regular file and leave real/t.jsonl with "old"; the
// rename must go to the resolved path.
TEST_F(OutputFilesTest, ATraceOntoALinkWritesTheLinksTarget) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    fs::create_directories(dir / "real");
    WriteFile(dir / "real" / "t.jsonl", "old");
    if (!Symlink(dir / "real" / "t.jsonl", dir / "link.jsonl")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    // Narrower than a newly made file usually is. The commit puts a different file at this name,
    // so the bits survive only if they are carried over from the old one.
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(dir / "real" / "t.jsonl", ownerOnly);
    ASSERT_EQ(
        run({scenario.string(), "--plugin", plugin, "--trace", (dir / "link.jsonl").string()}), 0)
        << err.str();
    EXPECT_TRUE(fs::is_symlink(dir / "link.jsonl"));
    // The trace begins with calls made before the first frame, which are recorded as frame -1.
    // This prefix is a short way to tell a real trace from the old text.
    EXPECT_TRUE(read(dir / "real" / "t.jsonl").starts_with("{\"frame\":-1,"));
    EXPECT_EQ(fs::status(dir / "real" / "t.jsonl").permissions(), ownerOnly)
        << "the file keeps its permission bits";
    EXPECT_TRUE(StagingFilesIn(dir).empty());
}

#if defined(TACTORA_PNG)
// The opposite of the trace's rule: picture names in the out folder belong to the run, so a link
// found at one is replaced and what it points to stays untouched. One link leads to an existing
// file and the other to nothing, since writing through a dangling link would create its target.
TEST_F(OutputFilesTest, ALinkAtAPictureNameInTheOutFolderIsReplacedNotWrittenThrough) {
    const fs::path scenario = write("s.json", R"({"frames": 40})");
    const fs::path victim = write("victim.png", "precious");
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(victim, ownerOnly);
    fs::create_directories(dir / "out");
    if (!Symlink(victim, dir / "out" / "frame-00030.png") ||
        !Symlink(dir / "nowhere.png", dir / "out" / "contact-sheet.png")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    ASSERT_EQ(
        run({scenario.string(), "--plugin", plugin, "--png", "--out", (dir / "out").string()}), 0)
        << err.str();
    EXPECT_EQ(read(victim), "precious");
    // Checked apart from the contents, because carrying permission bits over to or from the link's
    // target could change them without writing a byte.
    EXPECT_EQ(fs::status(victim).permissions(), ownerOnly);
    EXPECT_FALSE(fs::exists(dir / "nowhere.png")) << "nothing made through a dangling link";
    for (const char* name : {"frame-00030.png", "contact-sheet.png"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out" / name)));
        // The eight-byte signature of a PNG file starts with 0x89 and the letters PNG. The escape
        // ends by itself before the P, which is no hexadecimal digit.
        EXPECT_TRUE(read(dir / "out" / name).starts_with("\x89PNG"));
    }
}
#endif

#if !defined(_WIN32) // Windows limits the whole path to 260 characters
// Common file systems limit a single name to 255 bytes. A staging or backup name made by adding to
// the target's would pass that limit: 250 characters plus the 8 of ".partial" make 258. Such names
// must therefore be shortened or built independently of the target's length.
TEST_F(OutputFilesTest, NamesUpToTheLongestAFolderTakesCanBeOutputs) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    for (const std::size_t length : {235u, 236u, 250u, 255u}) {
        SCOPED_TRACE(length);
        // The extension takes 6 characters, so the whole name has exactly `length`: for 255, 249
        // times n and then ".jsonl".
        const fs::path trace = dir / (std::string(length - 6, 'n') + ".jsonl");
        WriteFile(trace, "old"); // a backup is made under a name of its own too
        ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", trace.string()}), 0)
            << err.str();
        EXPECT_TRUE(read(trace).starts_with("{\"frame\":-1,"));
        EXPECT_TRUE(StagingFilesIn(dir).empty());
    }
}
#endif

#if !defined(_WIN32)
TEST_F(OutputFilesTest, AFifoAndADeviceAreWrittenInPlace) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader needs a
    // thread of its own, started before the run. Its read ends when the run closes the FIFO.
    std::thread reader([&] { received = read(fifo); });
    // The status is kept and checked only after the join. An ASSERT here would return from the
    // test with the thread still joinable, and destroying such a thread ends the program.
    const int status = run({scenario.string(), "--plugin", plugin, "--trace", fifo.string()});
    reader.join();
    EXPECT_EQ(status, 0) << err.str();
    // Staging and renaming would have put a regular file where the FIFO was, and the reader would
    // have received nothing.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(received.starts_with("{\"frame\":-1,")) << received.substr(0, 80);

    // A null device of our own: as root the test could otherwise only use the system's one.
    const fs::path null = dir / "null";
    // Making a device node needs privileges. The skip leaves out only this second half, since the
    // FIFO's checks have already run.
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here (not root)";
    }
    EXPECT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", null.string()}), 0)
        << err.str();
    // Had the run renamed a file over it, the node would now be a regular file.
    EXPECT_TRUE(fs::is_character_file(null));
    EXPECT_TRUE(StagingFilesIn(dir).empty());
}
#endif

TEST_F(OutputFilesTest, TheTraceGoesToStandardOutputAndTheSummaryToStandardError) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", "-"}), 0) << err.str();
    // Each line must parse as JSON by itself, so a summary line that strayed into standard output
    // would fail here.
    std::istringstream lines(out.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    EXPECT_GT(count, 0);
    // The number in the summary has to equal the lines just counted, so the two streams are
    // checked against each other.
    EXPECT_NE(err.str().find(" in standard output: " + std::to_string(count) + " calls"),
              std::string::npos)
        << err.str();
    // A lone dash means standard output and must not be taken for the name of a file in the
    // working directory.
    EXPECT_FALSE(fs::exists("-"));
}

// One command line that must be refused, with the start of the error expected. In the arguments
// and the message DIR is replaced by the real path when the row runs.
struct RefusedCase {
    // More than a label: the test searches this text to decide what to prepare. A name starting
    // with "scenario" changes the scenario's file name, "plugin module" copies the module, "link
    // to the contact sheet" makes v.mp4, and "symbolic" allows the row to be passed over where
    // links cannot be made. Rewording a name can therefore change what its row tests.
    const char* name;
    std::vector<std::string> args; // DIR stands for the test's folder
    // Compared as a prefix, after "tactora-host: ", so a row may leave out the end of the message.
    const char* message;
};

// For each row the folder is built anew, the command line is filled in and the run must end with
// status 2, before it has changed anything: the scenario, the module copy and the list of files
// are compared with what was there before.
TEST_F(OutputFilesTest, OutputsThatWouldOverwriteAnInputOrEachOtherAreRefusedUpFront) {
    const std::vector<RefusedCase> cases = {
        {"trace is the scenario",
         {"--trace", "DIR/s.json"},
         "DIR/s.json: is DIR/s.json, which this run reads; refusing to overwrite it"},
        {"trace is a hard link to the scenario",
         {"--trace", "DIR/hard.json"},
         "DIR/hard.json: is DIR/s.json, which this run reads"},
        {"trace is a symbolic link to the scenario",
         {"--trace", "DIR/soft.json"},
         "DIR/soft.json: is DIR/s.json, which this run reads"},
        {"trace is the plugin module",
         {"--plugin", "DIR/p.so", "--trace", "DIR/p.so"},
         "DIR/p.so: is DIR/p.so, which this run reads; refusing to overwrite it"},
        {"trace is a hard link to the plugin module",
         {"--plugin", "DIR/p.so", "--trace", "DIR/hard.so"},
         "DIR/hard.so: is DIR/p.so, which this run reads"},
        {"trace is a symbolic link to the plugin module",
         {"--plugin", "DIR/p.so", "--trace", "DIR/soft.so"},
         "DIR/soft.so: is DIR/p.so, which this run reads"},
#if defined(TACTORA_VIDEO)
        {"video is the plugin module",
         {"--plugin", "DIR/m.mp4", "--video", "DIR/m.mp4"},
         "DIR/m.mp4: is DIR/m.mp4, which this run reads"},
#endif
#if defined(TACTORA_LIVE)
        // --out: the window takes no pictures.
        {"session is the scenario",
         {"--live", "--out", "DIR/rec", "--record", "DIR/s.json"},
         "DIR/s.json: is DIR/s.json, which this run reads; refusing to overwrite it"},
        {"session is a symbolic link to the scenario",
         {"--live", "--out", "DIR/rec", "--record", "DIR/soft.json"},
         "DIR/soft.json: is DIR/s.json, which this run reads"},
        {"session is the plugin module",
         {"--plugin", "DIR/p.so", "--live", "--out", "DIR/rec", "--record", "DIR/p.so"},
         "DIR/p.so: is DIR/p.so, which this run reads; refusing to overwrite it"},
        {"session is a hard link to the plugin module",
         {"--plugin", "DIR/p.so", "--live", "--out", "DIR/rec", "--record", "DIR/hard.so"},
         "DIR/hard.so: is DIR/p.so, which this run reads"},
        {"session and trace are one file",
         {"--live", "--out", "DIR/rec", "--record", "DIR/t.json", "--trace", "DIR/t.json"},
         "DIR/t.json: two outputs of this run would be the same file (DIR/t.json too)"},
#endif
#if defined(TACTORA_PNG)
#if defined(TACTORA_VIDEO)
        {"video is a link to the contact sheet",
         {"--video", "DIR/v.mp4", "--png", "--out", "DIR/out"},
         "--video DIR/v.mp4: the video would be one of the pictures"},
#endif
        {"trace named like the contact sheet",
         {"--trace", "DIR/out/contact-sheet.png", "--png", "--out", "DIR/out"},
         "--trace DIR/out/contact-sheet.png: the trace would be one of the pictures"},
        {"trace named like a frame's picture",
         {"--trace", "DIR/out/frame-00030.png", "--png", "--out", "DIR/out"},
         "--trace DIR/out/frame-00030.png: the trace would be one of the pictures"},
        {"scenario named like a picture in the out folder",
         {"--png", "--out", "DIR"},
         "DIR/frame-00007.png: the scenario would be replaced"},
#endif
    };
    for (const RefusedCase& row : cases) {
        SCOPED_TRACE(row.name);
        // Starting from an empty folder keeps rows independent. A link left by an earlier row
        // would also make the next Symlink fail, as its name would be taken.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const bool pictureScenario = std::string(row.name).starts_with("scenario");
        // In that row the test's folder is also the out folder, and the scenario is called
        // frame-00007.png. Three frames give no picture of frame 7, but a run clears away earlier
        // pictures it did not write, so the name alone is reason enough to refuse.
        const fs::path scenario =
            write(pictureScenario ? "frame-00007.png" : "s.json", R"({"frames": 3})");
        if (!pictureScenario) {
            std::error_code error;
            fs::create_hard_link(scenario, dir / "hard.json", error);
            // The link is tried for each row with an ordinary scenario, but failing to make it
            // matters only to the rows about symbolic links.
            if (!Symlink(scenario, dir / "soft.json") &&
                std::string(row.name).find("symbolic") != std::string::npos) {
                continue; // no symbolic links here
            }
        }
        if (std::string(row.name).find("link to the contact sheet") != std::string::npos &&
            !Symlink(dir / "out" / "contact-sheet.png", dir / "v.mp4")) {
            continue;
        }
        if (std::string(row.name).find("plugin module") != std::string::npos) {
            // The rows name a copy, so if a refusal failed to happen the run would overwrite that
            // and not the plugin the other tests load. m.mp4 is the same module under the name
            // that the video row gives to both --plugin and --video.
            fs::copy_file(plugin, dir / "p.so");
            fs::copy_file(plugin, dir / "m.mp4");
            std::error_code error;
            fs::create_hard_link(dir / "p.so", dir / "hard.so", error);
            if (!Symlink(dir / "p.so", dir / "soft.so") &&
                std::string(row.name).find("symbolic") != std::string::npos) {
                continue;
            }
        }
        const std::string text = read(scenario);
        // Named as the messages name it, with the same separators on every system.
        std::vector<std::string> args = {dir.string() + "/" + scenario.filename().string()};
        // A row that brings its own --plugin keeps it; the others need one added to be complete
        // command lines, so that the outputs are the only reason left to refuse them.
        if (std::find(row.args.begin(), row.args.end(), "--plugin") == row.args.end()) {
            args.insert(args.end(), {"--plugin", plugin});
        }
        for (std::string arg : row.args) {
            // One replacement is enough here, since no argument in the table holds DIR twice.
            if (const auto at = arg.find("DIR"); at != std::string::npos) {
                arg.replace(at, 3, dir.string());
            }
            args.push_back(arg);
        }
        const auto before = filesIn(dir);
        EXPECT_EQ(run(args), 2);
        std::string message = row.message;
        // A message may name the folder twice, as "DIR/hard.json: is DIR/s.json" does. The search
        // starts from the beginning after each replacement, so it relies on the folder's own path
        // not containing DIR.
        for (auto at = message.find("DIR"); at != std::string::npos; at = message.find("DIR")) {
            message.replace(at, 3, dir.string());
        }
        EXPECT_TRUE(err.str().starts_with("tactora-host: " + message)) << err.str();
        EXPECT_EQ(read(scenario), text);
        // The copy exists only in the rows about the plugin module.
        if (fs::exists(dir / "p.so")) {
            EXPECT_EQ(read(dir / "p.so"), read(plugin)) << "the module is as it was";
        }
        EXPECT_EQ(filesIn(dir), before);
    }
}

#if defined(TACTORA_PNG)
// The out folder does not exist when the run starts, yet the trace's path lies inside it. It has
// to be made before the trace is staged there. Three frames give one picture, frame 0, besides the
// contact sheet.
TEST_F(OutputFilesTest, TheTraceMayGoIntoTheOutFolderTheRunMakes) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace",
                   (dir / "out" / "t.jsonl").string(), "--png", "--out", (dir / "out").string()}),
              0)
        << err.str();
    EXPECT_EQ(filesIn(dir / "out"),
              (std::vector<std::string>{"contact-sheet.png", "frame-00000.png", "t.jsonl"}));
}

// A run of 40 frames writes frames 0 and 30. Of the planted files, frame-00001.png and
// frame-123456.png go, being "frame-", at least five digits and ".png". One digit, a letter among
// the digits or a further extension keeps a file, as these are not names a run gives its pictures.
TEST_F(OutputFilesTest, PicturesOfAnEarlierRunThatThisOneDidNotWriteGo) {
    const fs::path scenario = write("s.json", R"({"frames": 40})");
    const fs::path folder = dir / "out";
    fs::create_directories(folder);
    for (const char* name : {"frame-00001.png", "frame-123456.png", "frame-1.png",
                             "frame-00001.png.bak", "notes.txt", "frame-0000x.png"}) {
        WriteFile(folder / name, "earlier");
    }
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--png", "--out", folder.string()}), 0)
        << err.str();
    EXPECT_EQ(filesIn(folder),
              (std::vector<std::string>{"contact-sheet.png", "frame-00000.png",
                                        "frame-00001.png.bak", "frame-0000x.png", "frame-00030.png",
                                        "frame-1.png", "notes.txt"}));
}
#endif

#if !defined(_WIN32)

// For what needs a real process: signals sent to it, its exit status as the system reports it, its
// threads in /proc, or standard output pointed at a device or a file.
class HostProcess : public RunFolder {
protected:
    // Runs tactora-host in a process of its own; its output and errors go to files here.
    int runProcess(std::vector<std::string> args, const fs::path& output) {
        // The program's path goes in front as the first argument, so callers pass only what
        // follows it. The call returns once the process has ended.
        args.insert(args.begin(), TACTORA_HOST_PATH);
        Subprocess process(args, output, dir / "err.txt");
        return process.Wait();
    }
};

// On Linux each write to /dev/full fails as if the disk were full. The summary comes after the
// commit, so the run ends with status 1 although the new trace is already in place, and the
// message has to say so.
TEST_F(HostProcess, ASummaryThatCannotBeWrittenFailsTheRunOnceTheOutputsAreInPlace) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    EXPECT_EQ(
        runProcess({scenario.string(), "--plugin", plugin, "--trace", (dir / "t.jsonl").string()},
                   "/dev/full"),
        1);
    EXPECT_EQ(read(dir / "err.txt"),
              "tactora-host: standard output: cannot write the summary (the outputs are in "
              "place)\n");
    EXPECT_TRUE(read(dir / "t.jsonl").starts_with("{\"frame\":-1,"));
}

// The stop signals' bits in a thread's blocked mask, as /proc shows them.
bool BlocksTheStopSignals(const fs::path& status) {
    std::ifstream lines(status);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("SigBlk:")) {
            // The 7 characters of "SigBlk:" are cut off; stoull skips the white space after them
            // and reads the rest as hexadecimal.
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
                // Signal n is bit n - 1. With Linux's usual numbers SIGHUP (1) is 0x1, SIGINT (2)
                // 0x2, SIGPIPE (13) 0x1000 and SIGTERM (15) 0x4000, so the mask must contain
                // 0x5003. One missing bit is enough for false.
                if ((mask & (1ull << (signal - 1))) == 0) {
                    return false;
                }
            }
            return true;
        }
    }
    // No such line, or a file that cannot be read, counts as not blocking, so a missing answer
    // fails the test.
    return false;
}

// The run is halted in the middle of its commit, sent a stop signal and then let go on. It must
// finish the renames and end with status 0, because stopping between two of them would leave new
// and old outputs mixed.
TEST_F(HostProcess, AStopDuringTheCommitWaitsForItAndSaysTheNewOutputsAreInPlace) {
    const fs::path scenario = write("s.json", R"({"frames": 40})");
    struct Case {
        const char* name;
        int signal;
        std::vector<std::string> outputs; // written by the run, DIR standing for its folder
    };
    std::vector<Case> cases = {{"trace alone, SIGINT", SIGINT, {"--trace", "DIR/t.jsonl"}}};
#if defined(TACTORA_PNG) && defined(TACTORA_VIDEO)
    // The video encoder's threads are alive while the outputs are put in place.
    cases.push_back(
        {"pictures, trace and video, SIGTERM",
         SIGTERM,
         {"--trace", "DIR/t.jsonl", "--video", "DIR/v.mp4", "--png", "--out", "DIR/out"}});
#endif
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Earlier outputs, so that the commit keeps backups and pauses at the first.
        std::vector<fs::path> files = {dir / "t.jsonl"};
        std::vector<std::string> args = {TACTORA_HOST_PATH, scenario.string(), "--plugin", plugin};
        for (std::string arg : row.outputs) {
            if (arg.starts_with("DIR")) {
                arg.replace(0, 3, dir.string());
            }
            args.push_back(arg);
        }
        if (std::find(args.begin(), args.end(), "--png") != args.end()) {
            fs::create_directories(dir / "out");
            // The files this run will write: 40 frames give pictures of frames 0 and 30 and the
            // contact sheet. Each must exist as "old" beforehand, for the last loop to tell that
            // it was replaced.
            files = {dir / "t.jsonl", dir / "v.mp4", dir / "out" / "frame-00000.png",
                     dir / "out" / "frame-00030.png", dir / "out" / "contact-sheet.png"};
        }
        for (const fs::path& file : files) {
            WriteFile(file, "old");
        }
        Subprocess process(args, dir / "out.txt", dir / "err.txt",
                           {"TACTORA_TEST_PAUSE=first-backup"});
        // The variable makes the run stop itself at its first backup, which exists only because of
        // the "old" files. From here until SIGCONT the process stands still, so its threads can be
        // listed at leisure.
        ASSERT_TRUE(process.WaitStopped()) << read(dir / "err.txt");

        // Every thread there is, the encoder's included, leaves the stop signals to the host's
        // own thread.
        std::size_t threads = 0;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(process.pid) + "/task")) {
            ++threads;
            EXPECT_TRUE(BlocksTheStopSignals(task.path() / "status")) << task.path();
        }
        // Guards the loop above: with only one thread found it would have shown nothing about the
        // others.
        EXPECT_GE(threads, 2u);

        // The stop signal goes first, while the process is halted, and stays pending. Sent after
        // SIGCONT it could come too late, once the commit and the whole run were over.
        kill(process.pid, row.signal);
        kill(process.pid, SIGCONT);
        // Not 128 plus the signal, which is the status of a run stopped before its outputs were in
        // place.
        EXPECT_EQ(process.Wait(), 0);
        // A sanitizer build may say which leak suppressions it used first.
        EXPECT_TRUE(read(dir / "err.txt")
                        .ends_with(std::string("tactora-host: stopped by ") +
                                   (row.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                   " after the run had put all its outputs in place\n"))
            << read(dir / "err.txt");
        for (const fs::path& file : files) {
            EXPECT_NE(read(file), "old") << file << ": every output is new";
        }
        EXPECT_TRUE(StagingFilesIn(dir).empty());
    }
}

#if defined(TACTORA_PNG)
// The first run is held inside its commit while the second one, writing to the same places, gets
// as far as its own. The two use different ranges and steps, so their traces differ and so do
// their pictures, frame 10 belonging only to the first and frame 7 only to the second. Any mixture
// would then show in the comparison with the second run alone.
TEST_F(HostProcess, OverlappingCommitsAreSerialisedAndTheLastWinsWhole) {
    const fs::path scenario = write("s.json", R"({"frames": 60})");
    auto args = [&](const char* frames, const char* every, const std::string& trace,
                    const fs::path& folder) {
        return std::vector<std::string>{TACTORA_HOST_PATH, scenario.string(),
                                        "--plugin",        plugin,
                                        "--frames",        frames,
                                        "--every",         every,
                                        "--trace",         trace,
                                        "--png",           "--out",
                                        folder.string()};
    };
    fs::create_directories(dir / "out");
    WriteFile(dir / "out" / "frame-00000.png", "old"); // the first run pauses at its backup
    Subprocess first(args("0:59", "10", (dir / "t.jsonl").string(), dir / "out"), dir / "out1.txt",
                     dir / "err1.txt", {"TACTORA_TEST_PAUSE=first-backup"});
    // The second run may start only now: the first is certain to be in the middle of its commit,
    // so the second has something to wait for.
    ASSERT_TRUE(first.WaitStopped()) << read(dir / "err1.txt");
    Subprocess second(args("0:49", "7", (dir / "t.jsonl").string(), dir / "out"), dir / "out2.txt",
                      dir / "err2.txt");
    // The second waits for the first's commit, and says so.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The time limit only keeps the test from hanging; whether the message came is decided by the
    // check after the loop.
    while (read(dir / "err2.txt").find("waiting for another run") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // (A sanitizer build may say which leak suppressions it used first.)
    EXPECT_NE(read(dir / "err2.txt")
                  .find("tactora-host: waiting for another run to finish putting its outputs in " +
                        fs::canonical(dir).string() + "\n"),
              std::string::npos)
        << read(dir / "err2.txt");
    // Resumed only after the second has said that it waits. Earlier, the first could finish before
    // the second reached its commit, and nothing would have been serialised.
    kill(first.pid, SIGCONT);
    EXPECT_EQ(first.Wait(), 0) << read(dir / "err1.txt");
    EXPECT_EQ(second.Wait(), 0) << read(dir / "err2.txt");

    // The second run alone: the same trace and the same pictures, none of the first's.
    ASSERT_EQ(
        run({scenario.string(), "--plugin", plugin, "--frames", "0:49", "--every", "7", "--trace",
             (dir / "alone.jsonl").string(), "--png", "--out", (dir / "alone").string()}),
        0)
        << err.str();
    // Compared inside EXPECT_TRUE so that a failure does not print two whole traces.
    EXPECT_TRUE(read(dir / "t.jsonl") == read(dir / "alone.jsonl")) << "the second's trace";
    // The first run's pictures, such as frame-00010.png, were put in this folder and must be gone
    // again: the second removes those it did not write.
    EXPECT_EQ(filesIn(dir / "out"), filesIn(dir / "alone"));
    EXPECT_TRUE(read(dir / "out" / "contact-sheet.png") ==
                read(dir / "alone" / "contact-sheet.png"));
    EXPECT_TRUE(StagingFilesIn(dir).empty());
}

TEST_F(HostProcess, APictureThatCannotBeWrittenIsNamedAsTheUserNamedIt) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    // Files of at most 4 KiB, and a write past that fails instead of ending the process.
    std::string environment;
#if defined(__SANITIZE_ADDRESS__) && defined(TACTORA_SOURCE_DIR)
    // As Subprocess gives it: the system libraries' leaks that the tests suppress.
    environment = "LSAN_OPTIONS=suppressions=" TACTORA_SOURCE_DIR "/tests/lsan.supp ";
#endif
    // A signal ignored by the shell stays ignored across exec. Without the trap, the first write
    // past the limit would end the host by SIGXFSZ; with it the write returns an error that the
    // host can report. The exec makes the host's status the status of the inner shell, which the
    // outer echo prints.
    const std::string command = "trap '' XFSZ; ulimit -f 4; " + environment + "exec " +
                                std::string(TACTORA_HOST_PATH) + " " + scenario.string() +
                                " --plugin " + plugin + " --png --out " + (dir / "out").string() +
                                " 2>" + (dir / "err.txt").string();
    // Errors go to err.txt, so the captured text is what the host wrote to standard output
    // followed by its status. A bare "1" means it failed and printed no summary.
    EXPECT_EQ(CaptureOutput("sh -c \"" + command + "\"; echo $?"), "1");
    const std::string message = read(dir / "err.txt");
    // The write that fails is to the staging file, but the message must give the picture's final
    // path, the one the user can recognise.
    EXPECT_NE(message.find("tactora-host: " + (dir / "out" / "frame-00000.png").string() +
                           ": cannot write the picture: "),
              std::string::npos)
        << message;
    // The run made this folder itself, so it takes it away again when it fails.
    EXPECT_FALSE(fs::exists(dir / "out"));
}
#endif

TEST_F(HostProcess, TheTraceToDevStdoutIsStandardOutput) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    // Into a file: the file stays the one standard output is, and the summary goes to errors.
    WriteFile(dir / "out.txt", "");
    // The keyword is needed: the function stat hides the type of the same name.
    struct stat before {};
    ASSERT_EQ(stat((dir / "out.txt").c_str(), &before), 0);
    EXPECT_EQ(runProcess({scenario.string(), "--plugin", plugin, "--trace", "/dev/stdout"},
                         dir / "out.txt"),
              0)
        << read(dir / "err.txt");
    struct stat after {};
    ASSERT_EQ(stat((dir / "out.txt").c_str(), &after), 0);
    // A staged file renamed into place would have a new inode, and the process's standard output
    // would still lead to the old, unlinked file.
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_TRUE(read(dir / "out.txt").starts_with("{\"frame\":-1,"));
    EXPECT_NE(read(dir / "err.txt").find("Trace: "), std::string::npos) << read(dir / "err.txt");
    // Into a pipe.
    const std::string first =
        CaptureOutput(std::string(TACTORA_HOST_PATH) + " " + scenario.string() + " --plugin " +
                      plugin + " --trace /dev/stdout 2>/dev/null | head -c 11");
    // Exactly the 11 characters that head lets through. The host may find the pipe closed after
    // that; its status plays no part, as a pipeline reports that of its last command.
    EXPECT_EQ(first, "{\"frame\":-1");
}

// For each signal a run is started, caught after it has staged files but long before its last
// frame, and stopped. The expected statuses are 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP
// on Linux.
TEST_F(HostProcess, StopSignalsRemoveTheStagedFilesAndExitWith128PlusTheSignal) {
    // Long enough to be stopped halfway: a frame and the trace are staged early.
    const fs::path scenario = write("s.json", R"({"frames": 2000000, "snapshots": [0]})");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        fs::remove_all(dir / "out");
        std::vector<std::string> args = {TACTORA_HOST_PATH, scenario.string(),
                                         "--plugin",        plugin,
                                         "--trace",         (dir / "out" / "t.jsonl").string()};
#if defined(TACTORA_PNG)
        args.insert(args.end(), {"--png", "--out", (dir / "out").string()});
#else
        // Without --out the run is not asked to make this folder, so the trace needs it to be
        // there already. That is also why it is expected to remain at the end.
        fs::create_directories(dir / "out");
#endif
        Subprocess process(args, dir / "out.txt", dir / "err.txt");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
#if defined(TACTORA_PNG)
        const std::size_t early = 2; // the trace and frame 0's picture
#else
        const std::size_t early = 1;
#endif
        // Before the run has made the folder StagingFilesIn would throw, so its existence is asked
        // first, in the form that reports errors without an exception.
        auto staged = [&] {
            std::error_code error;
            return fs::exists(dir / "out", error) && StagingFilesIn(dir / "out").size() >= early;
        };
        while (!staged() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Asked again because the loop also ends at the deadline. Without staged files the signal
        // would prove nothing about removing them.
        ASSERT_TRUE(staged()) << "the run staged its files";
        kill(process.pid, signal);
        EXPECT_EQ(process.Wait(), 128 + signal);
#if defined(TACTORA_PNG)
        EXPECT_FALSE(fs::exists(dir / "out")) << "the folder the run made goes too";
#else
        EXPECT_TRUE(StagingFilesIn(dir / "out").empty());
#endif
    }
}

// Two modules compared, each from a private copy made in a temporary folder of the run's own
// (counted there): a stop while they play, or the baseline's draw ending the process, leaves
// none of them behind.
TEST_F(HostProcess, NoModuleCopyIsLeftWhicheverWayACompareEnds) {
    struct Case {
        const char* name;
        const char* fault; // the baseline's, in its first draw
        int signal;        // sent once it has stopped (0: none)
        int status;
    };
    // The first two rows halt the process in the baseline's draw and then send a signal; in the
    // others the baseline ends the process by itself, with status 3 or by a segmentation fault,
    // 139 on Linux. In these the host gets no chance to finish its run in the ordinary way.
    const Case cases[] = {
        {"SIGTERM", "draw:stop", SIGTERM, 128 + SIGTERM},
        {"SIGINT", "draw:stop", SIGINT, 128 + SIGINT},
        {"the baseline exits", "draw:exit", 0, 3},
        {"the baseline crashes", "draw:segv", 0, 128 + SIGSEGV},
    };
    const fs::path scenario = write("s.json", R"({"frames": 30})");
    const fs::path temp = dir / "tmp";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fs::remove_all(temp);
        fs::create_directories(temp);
        // TMPDIR points the run at an empty folder of the test's own, so whatever is found there
        // afterwards was left by this process.
        Subprocess process({TACTORA_HOST_PATH, scenario.string(), "--plugin", plugin, "--compare",
                            TACTORA_FAULTY_PLUGIN_PATH},
                           dir / "out.txt", dir / "err.txt",
                           {"TMPDIR=" + temp.string(), std::string("TACTORA_FAULT=") + row.fault,
                            // A sanitizer build would report the crash with its own status.
                            "ASAN_OPTIONS=handle_segv=0:detect_leaks=0"});
        if (row.signal != 0) {
            ASSERT_TRUE(process.WaitStopped()) << read(dir / "err.txt");
            // Only regular files are counted, as the private folder that holds the copies is an
            // entry too. Seeing both copies now gives the check for an empty folder its meaning.
            int copies = 0;
            for (const auto& entry : fs::recursive_directory_iterator(temp)) {
                copies += entry.is_regular_file() ? 1 : 0;
            }
            EXPECT_EQ(copies, 2) << "the two modules, each from a copy of its own";
            // Pending before the process goes on, so it is met as soon as the halted draw resumes.
            kill(process.pid, row.signal);
            kill(process.pid, SIGCONT);
        }
        EXPECT_EQ(process.Wait(), row.status) << read(dir / "err.txt");
        EXPECT_TRUE(fs::is_empty(temp)) << "nothing left in the temporary folder";
    }
}

#if defined(TACTORA_PNG)
TEST_F(HostProcess, SigintWhilePicturesAreWrittenOnOtherThreadsLeavesNoStagingFile) {
    // A picture of every frame: the threads that compress them are busy when the signal comes,
    // early or once many pictures are staged.
    const fs::path scenario =
        write("s.json", R"({"frames": 2000000, "canvas": [640, 360], "ball": [{"frame": 0,
            "location": [0, 0, 93]}], "camera": [{"frame": 0, "location": [0, -5000, 900],
            "rotation": [-1500, 16384, 0]}]})");
    // The signal is sent with at least this many pictures staged; more may have been added since
    // the last look, which is why the test below uses >= and not equality.
    for (const std::size_t staged : {1u, 10u, 25u}) {
        SCOPED_TRACE(staged);
        fs::remove_all(dir / "out");
        Subprocess process({TACTORA_HOST_PATH, scenario.string(), "--plugin", plugin, "--every",
                            "1", "--out", (dir / "out").string()},
                           dir / "out.txt", dir / "err.txt");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto enough = [&] {
            std::error_code error;
            return fs::exists(dir / "out", error) && StagingFilesIn(dir / "out").size() >= staged;
        };
        while (!enough() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(enough()) << read(dir / "err.txt");
        kill(process.pid, SIGINT);
        // The run may clean up only once its picture threads are done. One that created its file
        // after the clean-up would leave it behind, and the folder could then not be removed.
        EXPECT_EQ(process.Wait(), 128 + SIGINT) << read(dir / "err.txt");
        EXPECT_FALSE(fs::exists(dir / "out"))
            << "no staging file, and the folder the run made goes";
    }
}
#endif

#if defined(TACTORA_VIDEO)
// Stopped while every format's encoder works, its threads running (and a GIF's frames waiting
// in their temporary file): the status of the signal, and neither video nor staging file left.
TEST_F(HostProcess, SigintWhileAVideoIsEncodedLeavesNoStagingFile) {
    const fs::path scenario = write("s.json", R"({"frames": 2000000, "canvas": [320, 180]})");
    // The folder is not emptied between formats: each run must have removed its own staging files,
    // or the next one's progress would be misjudged.
    for (const char* video : {"v.mp4", "v.webm", "v.gif"}) {
        SCOPED_TRACE(video);
        Subprocess process({TACTORA_HOST_PATH, scenario.string(), "--plugin", plugin, "--video",
                            (dir / video).string(), "--trace", (dir / "t.jsonl").string()},
                           dir / "out.txt", dir / "err.txt");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Some frames in: the staged trace has grown.
        auto playing = [&] {
            std::uintmax_t bytes = 0;
            for (const std::string& name : StagingFilesIn(dir)) {
                std::error_code error;
                const auto size = fs::file_size(dir / name, error);
                // A file may vanish between the listing and the question for its size. file_size
                // then returns the largest value there is, which would win the comparison and look
                // like progress, so an error counts as 0.
                bytes = std::max(bytes, error ? 0 : size);
            }
            return bytes > 20000;
        };
        while (!playing() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(playing()) << read(dir / "err.txt");
        kill(process.pid, SIGINT);
        EXPECT_EQ(process.Wait(), 128 + SIGINT) << read(dir / "err.txt");
        EXPECT_TRUE(StagingFilesIn(dir).empty());
        EXPECT_FALSE(fs::exists(dir / video));
    }
}
#endif

// Here nothing forces the two to overlap as in the test with the pause; they are simply started
// together. Their arguments are the same, so the result must be the same whichever commits last.
TEST_F(HostProcess, TwoRunsAtOnceBothSucceedAndTheLastToCommitWinsWhole) {
    const fs::path scenario = write("s.json", R"({"frames": 300})");
    std::vector<std::string> args = {TACTORA_HOST_PATH, scenario.string(),
                                     "--plugin",        plugin,
                                     "--trace",         (dir / "t.jsonl").string()};
#if defined(TACTORA_PNG)
    args.insert(args.end(), {"--png", "--out", (dir / "out").string()});
#endif
    Subprocess first(args, dir / "out1.txt", dir / "err1.txt");
    Subprocess second(args, dir / "out2.txt", dir / "err2.txt");
    EXPECT_EQ(first.Wait(), 0) << read(dir / "err1.txt");
    EXPECT_EQ(second.Wait(), 0) << read(dir / "err2.txt");

    // The same run alone; with pictures the text sizes come from the picture's font.
    std::vector<std::string> alone = {scenario.string(), "--plugin", plugin, "--trace",
                                      (dir / "alone.jsonl").string()};
#if defined(TACTORA_PNG)
    alone.insert(alone.end(), {"--png", "--out", (dir / "alone").string()});
#endif
    ASSERT_EQ(run(alone), 0) << err.str();
    // Both runs produce this same trace, so any difference would mean that their writes were mixed
    // or that a file was cut short.
    EXPECT_TRUE(read(dir / "t.jsonl") == read(dir / "alone.jsonl")) << "one run's trace, whole";
    EXPECT_TRUE(StagingFilesIn(dir).empty());
}

#endif

} // namespace
