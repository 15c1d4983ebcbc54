// A plugin that throws, exits or crashes: the host says which call of which module did it,
// exits with the plugin's own status and leaves no file of the run behind.

#include "RunFolder.h"
#include "host/app/ExitStatus.h"
#include "host/loader/PluginLoader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "Subprocess.h"
#endif

namespace {

namespace fs = std::filesystem;

#if !defined(_WIN32)

// Sets TACTORA_FAULT for one case and clears it afterwards.
class FaultVariable {
public:
    explicit FaultVariable(const std::string& value) { setenv("TACTORA_FAULT", value.c_str(), 1); }
    ~FaultVariable() { unsetenv("TACTORA_FAULT"); }
    FaultVariable(const FaultVariable&) = delete;
    FaultVariable& operator=(const FaultVariable&) = delete;
};

class PluginFaults : public RunFolder {
protected:
    const std::string faulty = TACTORA_FAULTY_PLUGIN_PATH;

    std::vector<std::string> args(const fs::path& scenario) const {
        std::vector<std::string> words = {scenario.string(), "--plugin", faulty, "--trace",
                                          (dir / "t.jsonl").string()};
#if defined(TACTORA_PNG)
        words.insert(words.end(), {"--png", "--out", (dir / "out").string()});
#endif
        return words;
    }
};

struct FaultCase {
    const char* fault;   // TACTORA_FAULT
    const char* message; // after "tactora-host: PLUGIN: "
};

TEST_F(PluginFaults, EachThrowingCallIsNamedWithTheModuleAndEndsTheRunCleanly) {
    // Frame 1 is a replay frame with its tick; the command runs there too.
    const std::string text = R"({"frames": 3, "inputs": [{"frame": 1, "command": "fail"}]})";
    const fs::path scenario = dir / "s.json";
    const FaultCase cases[] = {
        {"onLoad:std", "onLoad threw: boom from onLoad"},
        {"onLoad:int", "onLoad threw: an exception of type int, not a std::exception"},
        {"draw:std", "the draw call-back in frame 0 threw: boom from draw"},
        {"draw:int", "the draw call-back in frame 0 threw: an exception of type int"},
        {"tick:std", "the replay tick hook in frame 0 threw: boom from tick"},
        {"command:int", "the command \"fail\" in frame 1 threw: an exception of type int"},
        {"onUnload:std", "onUnload threw: boom from onUnload"},
        {"onUnload:int", "onUnload threw: an exception of type int"},
        {"deleteMe:std", "deleteMe threw: boom from deleteMe"},
        {"draw:null-what", "the draw call-back in frame 0 threw: an exception of type "
                           "(anonymous namespace)::NullWhat whose what() gave no text"},
    };
    for (const FaultCase& row : cases) {
        SCOPED_TRACE(row.fault);
        fs::remove_all(dir);
        fs::create_directories(dir);
        write("s.json", text);
        const auto before = filesIn(dir);
        const FaultVariable fault(row.fault);
        EXPECT_EQ(run(args(scenario)), host::app::kExitPluginFault);
        EXPECT_TRUE(err.str().starts_with("tactora-host: " + faulty + ": " + row.message))
            << err.str();
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(filesIn(dir), before) << "a failed run leaves nothing behind";
    }
}

TEST_F(PluginFaults, UnloadingFinishesWhenOnUnloadThrowsAndTheDestructorDoesNotUnloadAgain) {
    host::World world;
    host::SetActiveWorld(&world);
    {
        const FaultVariable fault("onUnload:std");
        host::LoadedPlugin loaded(world, faulty);
        EXPECT_FALSE(world.drawables.empty());
        EXPECT_THROW(loaded.Unload(), host::PluginFault);
        EXPECT_TRUE(world.drawables.empty());
        EXPECT_EQ(loaded.Object(), nullptr);
        EXPECT_NO_THROW(loaded.Unload()); // nothing left to do
    }                                     // the destructor: no second onUnload, no terminate
    host::SetActiveWorld(nullptr);
}

TEST_F(PluginFaults, APluginThatEndsOrCrashesTheProcessLeavesNoStagedFile) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    struct Case {
        const char* fault;
        int status;
    };
    // exit() is seen and becomes the plugin's fault; a crash stays a crash, as the shell
    // reports it, but the run's staged files go first.
    // A fault in a thread of the plugin's own is seen on that thread; a stack overflow on the
    // handler's own stack.
    for (const Case& row :
         {Case{"draw:exit", host::app::kExitPluginFault},
          Case{"draw:quick_exit", host::app::kExitPluginFault}, Case{"draw:segv", 128 + SIGSEGV},
          Case{"onUnload:exit", 3}, Case{"draw:overflow", 128 + SIGSEGV},
          Case{"draw:thread-fpe", 128 + SIGFPE}, Case{"draw:thread-ill", 128 + SIGILL},
          Case{"tick:thread-abort", 128 + SIGABRT}}) {
        SCOPED_TRACE(row.fault);
        fs::remove_all(dir / "out");
        std::vector<std::string> words = args(scenario);
        words.insert(words.begin(), TACTORA_HOST_PATH);
        // A sanitizer build would report the deliberate crash and exit with its own status.
        Subprocess process(words, dir / "out.txt", dir / "err.txt",
                           {std::string("TACTORA_FAULT=") + row.fault,
                            "ASAN_OPTIONS=handle_segv=0:handle_sigfpe=0:handle_sigill=0:"
                            "handle_abort=0:detect_leaks=0"});
        EXPECT_EQ(process.Wait(), row.status) << read(dir / "err.txt");
        EXPECT_FALSE(fs::exists(dir / "t.jsonl"));
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"err.txt", "out.txt", "s.json"}));
        if (row.status == host::app::kExitPluginFault) {
            const std::string how =
                std::string(row.fault).ends_with("quick_exit") ? "quick_exit" : "exit";
            EXPECT_EQ(read(dir / "err.txt"), "tactora-host: the plugin ended the process (it "
                                             "called " +
                                                 how +
                                                 ") before the run finished; its files were "
                                                 "removed\n");
        }
    }
}

// The fault comes from a thread of the plugin's own while the host's thread is staging pictures,
// with twenty already listed: the handler removes every one, whatever the host was doing then.
TEST_F(PluginFaults, AFaultInAPluginThreadWhileTheHostStagesLeavesNoStagedFile) {
#if !defined(TACTORA_PNG)
    GTEST_SKIP() << "built without pictures";
#endif
    const fs::path scenario = write("s.json", R"({"frames": 400, "canvas": [64, 36]})");
    std::vector<std::string> words = args(scenario);
    words.insert(words.begin(), TACTORA_HOST_PATH);
    words.insert(words.end(), {"--every", "1"});
    fs::create_directories(dir / "out"); // watched from the start
    Subprocess process(words, dir / "out.txt", dir / "err.txt",
                       {"TACTORA_FAULT=draw:thread-fpe-while-staging",
                        "TACTORA_FAULT_DIR=" + (dir / "out").string(),
                        "ASAN_OPTIONS=handle_sigfpe=0:detect_leaks=0"});
    EXPECT_EQ(process.Wait(), 128 + SIGFPE) << read(dir / "err.txt");
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"err.txt", "out", "out.txt", "s.json"}));
}

TEST_F(PluginFaults, OnlyTheProcessThatStagedTheFilesRemovesThem) {
    // The plugin forks a child that calls exit(): the child leaves the parent's files alone.
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    std::vector<std::string> words = args(scenario);
    words.insert(words.begin(), TACTORA_HOST_PATH);
    // A sanitizer's leak check in the child, a copy of a process with threads, would see false
    // leaks.
    Subprocess process(words, dir / "out.txt", dir / "err.txt",
                       {"TACTORA_FAULT=draw:fork-exit", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(process.Wait(), 0) << read(dir / "err.txt");
    EXPECT_EQ(read(dir / "err.txt").find("tactora-host:"), std::string::npos)
        << read(dir / "err.txt");
    EXPECT_TRUE(read(dir / "t.jsonl").starts_with("{\"frame\":-1,"));
}

TEST_F(PluginFaults, APluginThatEndsTheProcessWhileLoadingFailsTheCheck) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
    Subprocess process({TACTORA_HOST_PATH, scenario.string(), "--plugin", faulty, "--check"},
                       dir / "out.txt", dir / "err.txt", {"TACTORA_FAULT=onLoad:exit"});
    EXPECT_EQ(process.Wait(), host::app::kExitPluginFault);
    EXPECT_EQ(read(dir / "err.txt"),
              "tactora-host: the plugin ended the process (it called exit) before the run "
              "finished\n");
    EXPECT_EQ(read(dir / "out.txt"), "");
}

#endif

TEST_F(RunFolder, APluginNameWithoutAFolderIsAFileHereNotALibraryOnTheSearchPath) {
    const fs::path scenario = write("s.json", R"({"frames": 3})");
#if defined(_WIN32)
    const std::string system = "kernel32.dll";
#else
    const std::string system = "libc.so.6";
#endif
    EXPECT_EQ(run({scenario.string(), "--plugin", system}), host::app::kExitBadInput);
    EXPECT_TRUE(err.str().starts_with("tactora-host: " + system + ": cannot load the module: "))
        << err.str();
}

} // namespace
