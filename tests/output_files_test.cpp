// The files tactora-host writes: only what was asked, where it was asked, all or nothing.

#include "RunFolder.h"
#include "host/app/OutputFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

class OutputFilesTest : public RunFolder {};

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// False where the file system or the system has no symbolic links (Windows under Wine).
bool Symlink(const fs::path& target, const fs::path& link) {
    std::error_code error;
    fs::create_symlink(target, link, error);
    return !error;
}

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
    if (!Symlink(victim, dir / "t.jsonl.partial") || !Symlink(victim, dir / ".t.jsonl.partial")) {
        GTEST_SKIP() << "no symbolic links here";
    }

    // Two runs at once staging the same output get files of their own.
    OutputFiles first, second;
    const fs::path a = first.Stage(dir / "t.jsonl");
    const fs::path b = second.Stage(dir / "t.jsonl");
    EXPECT_NE(a, b);
    for (const fs::path& staged : {a, b}) {
        EXPECT_EQ(staged.parent_path(), fs::canonical(dir));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(staged))) << staged;
        EXPECT_EQ(fs::file_size(staged), 0u);
    }
    WriteFile(a, "first");
    WriteFile(b, "second");
    first.Commit();
    second.Commit();
    EXPECT_EQ(read(dir / "t.jsonl"), "second") << "the last run to commit wins whole";
    EXPECT_EQ(read(victim), "precious");
}

TEST_F(OutputFilesTest, APlantedLinkAtTheOldStagingNameOfAPictureChangesNothing) {
#if defined(TACTORA_PNG)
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

TEST_F(OutputFilesTest, TwoOutputsOntoOneFileAreRefusedByAnyOfItsNames) {
    WriteFile(dir / "a", "old a");
    std::error_code error;
    fs::create_hard_link(dir / "a", dir / "hard", error);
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
        OutputFiles outputs;
        for (int i = 0; i < 50; ++i) {
            outputs.Stage(dir / ("frame-" + std::to_string(i))); // others staged before
        }
        const fs::path first = row.second == dir / "new" ? dir / "new" : dir / "a";
        outputs.Stage(first);
        EXPECT_THROW(outputs.Stage(row.second), host::app::OutputRefused);
        EXPECT_NO_THROW(outputs.Stage(dir / "b"));
    }
    EXPECT_EQ(read(dir / "a"), "old a");
    EXPECT_TRUE(StagingFilesIn(dir).empty());
}

TEST_F(OutputFilesTest, EveryTargetIsCheckedBeforeTheFirstRename) {
    WriteFile(dir / "a", "old a");
    OutputFiles outputs;
    const fs::path a = outputs.Stage(dir / "a");
    const fs::path b = outputs.Stage(dir / "b");
    WriteFile(a, "new a");
    WriteFile(b, "new b");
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
    fs::create_directories(dir / "out" / "frame-00030.png");
    WriteFile(dir / "out" / "frame-00000.png", "old picture");
    args.insert(args.end(), {"--png", "--out", (dir / "out").string()});
#else
    fs::create_directories(dir / "t.jsonl.d");
    args.back() = (dir / "t.jsonl.d").string();
#endif
    const auto before = filesIn(dir);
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
    EXPECT_EQ(out.str(), "");
}

#if defined(TACTORA_PNG) && !defined(_WIN32)
TEST_F(OutputFilesTest, APictureThatCannotBeWrittenMidRunFailsItAndCommitsNothing) {
    // Frame 17's picture goes through a link onto a full device: its write fails while the
    // pictures around it are being written on other threads.
    const fs::path scenario = write("s.json", R"({"frames": 60})");
    fs::create_directories(dir / "out");
    WriteFile(dir / "out" / "frame-00000.png", "old picture");
    if (!Symlink("/dev/full", dir / "out" / "frame-00017.png")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    const auto before = filesIn(dir / "out");
    EXPECT_EQ(run({scenario.string(), "--plugin", plugin, "--every", "1", "--out",
                   (dir / "out").string()}),
              1);
    EXPECT_EQ(err.str(), "tactora-host: " + (dir / "out" / "frame-00017.png").string() +
                             ": cannot write the picture: No space left on device\n");
    EXPECT_EQ(filesIn(dir / "out"), before) << "no picture is put in place, no staging file left";
    EXPECT_EQ(read(dir / "out" / "frame-00000.png"), "old picture");
    EXPECT_EQ(out.str(), "");
}
#endif

TEST_F(OutputFilesTest, ATraceOntoALinkWritesTheLinksTarget) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    fs::create_directories(dir / "real");
    WriteFile(dir / "real" / "t.jsonl", "old");
    if (!Symlink(dir / "real" / "t.jsonl", dir / "link.jsonl")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    ASSERT_EQ(
        run({scenario.string(), "--plugin", plugin, "--trace", (dir / "link.jsonl").string()}), 0)
        << err.str();
    EXPECT_TRUE(fs::is_symlink(dir / "link.jsonl"));
    EXPECT_TRUE(read(dir / "real" / "t.jsonl").starts_with("{\"frame\":-1,"));
    EXPECT_TRUE(StagingFilesIn(dir).empty());
}

#if !defined(_WIN32)
TEST_F(OutputFilesTest, AFifoAndADeviceAreWrittenInPlace) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read(fifo); });
    const int status = run({scenario.string(), "--plugin", plugin, "--trace", fifo.string()});
    reader.join();
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(received.starts_with("{\"frame\":-1,")) << received.substr(0, 80);

    // A null device of our own: as root the test could otherwise only use the system's one.
    const fs::path null = dir / "null";
    if (mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here (not root)";
    }
    EXPECT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", null.string()}), 0)
        << err.str();
    EXPECT_TRUE(fs::is_character_file(null));
    EXPECT_TRUE(StagingFilesIn(dir).empty());
}
#endif

TEST_F(OutputFilesTest, TheTraceGoesToStandardOutputAndTheSummaryToStandardError) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace", "-"}), 0) << err.str();
    std::istringstream lines(out.str());
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    EXPECT_GT(count, 0);
    EXPECT_NE(err.str().find(" in standard output: " + std::to_string(count) + " calls"),
              std::string::npos)
        << err.str();
    EXPECT_FALSE(fs::exists("-"));
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args; // DIR stands for the test's folder
    const char* message;
};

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
#if defined(TACTORA_PNG)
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
        fs::remove_all(dir);
        fs::create_directories(dir);
        const bool pictureScenario = std::string(row.name).starts_with("scenario");
        const fs::path scenario =
            write(pictureScenario ? "frame-00007.png" : "s.json", R"({"frames": 3})");
        if (!pictureScenario) {
            std::error_code error;
            fs::create_hard_link(scenario, dir / "hard.json", error);
            if (!Symlink(scenario, dir / "soft.json") &&
                std::string(row.name).find("symbolic") != std::string::npos) {
                continue; // no symbolic links here
            }
        }
        const std::string text = read(scenario);
        // Named as the messages name it, with the same separators on every system.
        std::vector<std::string> args = {dir.string() + "/" + scenario.filename().string(),
                                         "--plugin", plugin};
        for (std::string arg : row.args) {
            if (const auto at = arg.find("DIR"); at != std::string::npos) {
                arg.replace(at, 3, dir.string());
            }
            args.push_back(arg);
        }
        const auto before = filesIn(dir);
        EXPECT_EQ(run(args), 2);
        std::string message = row.message;
        for (auto at = message.find("DIR"); at != std::string::npos; at = message.find("DIR")) {
            message.replace(at, 3, dir.string());
        }
        EXPECT_TRUE(err.str().starts_with("tactora-host: " + message)) << err.str();
        EXPECT_EQ(read(scenario), text);
        EXPECT_EQ(filesIn(dir), before);
    }
}

#if defined(TACTORA_PNG)
TEST_F(OutputFilesTest, TheTraceMayGoIntoTheOutFolderTheRunMakes) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    ASSERT_EQ(run({scenario.string(), "--plugin", plugin, "--trace",
                   (dir / "out" / "t.jsonl").string(), "--png", "--out", (dir / "out").string()}),
              0)
        << err.str();
    EXPECT_EQ(filesIn(dir / "out"),
              (std::vector<std::string>{"contact-sheet.png", "frame-00000.png", "t.jsonl"}));
}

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

class HostProcess : public RunFolder {
protected:
    // Runs tactora-host in a process of its own; its output and errors go to files here.
    int runProcess(std::vector<std::string> args, const fs::path& output) {
        args.insert(args.begin(), TACTORA_HOST_PATH);
        Subprocess process(args, output, dir / "err.txt");
        return process.Wait();
    }
};

TEST_F(HostProcess, ASummaryThatCannotBeWrittenFailsTheRun) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    EXPECT_EQ(runProcess({scenario.string(), "--plugin", plugin}, "/dev/full"), 1);
    EXPECT_EQ(read(dir / "err.txt"), "tactora-host: standard output: cannot write the summary\n");
}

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
        fs::create_directories(dir / "out");
#endif
        Subprocess process(args, dir / "out.txt", dir / "err.txt");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
#if defined(TACTORA_PNG)
        const std::size_t early = 2; // the trace and frame 0's picture
#else
        const std::size_t early = 1;
#endif
        auto staged = [&] {
            std::error_code error;
            return fs::exists(dir / "out", error) && StagingFilesIn(dir / "out").size() >= early;
        };
        while (!staged() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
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

#if defined(TACTORA_PNG)
TEST_F(HostProcess, SigintWhilePicturesAreWrittenOnOtherThreadsLeavesNoStagingFile) {
    // A picture of every frame: the threads that compress them are busy when the signal comes,
    // early or once many pictures are staged.
    const fs::path scenario =
        write("s.json", R"({"frames": 2000000, "canvas": [640, 360], "ball": [{"frame": 0,
            "location": [0, 0, 93]}], "camera": [{"frame": 0, "location": [0, -5000, 900],
            "rotation": [-1500, 16384, 0]}]})");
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
    EXPECT_TRUE(read(dir / "t.jsonl") == read(dir / "alone.jsonl")) << "one run's trace, whole";
    EXPECT_TRUE(StagingFilesIn(dir).empty());
}

#endif

} // namespace
