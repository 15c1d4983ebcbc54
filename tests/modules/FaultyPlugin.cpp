// A plugin that fails on purpose where TACTORA_FAULT says: "CALL:KIND" with CALL one of
// constructor (a constructor of the module's own, run while the system's loader loads it),
// getPlugin, onLoad, draw, command (its command "fail"), tick (the replay tick hook), onUnload,
// deleteMe and KIND "std" (throws std::runtime_error "boom from CALL"), "int" (throws 42),
// "null-what" (throws a std::exception whose what() is null), "exit" (calls exit(0)),
// "quick_exit", "abort" (calls abort()), "stop" (the first time only: stops its process with
// SIGSTOP), "segv" (raises SIGSEGV), "overflow" (recurses until the stack runs out), "fork-exit"
// (forks a child that calls exit(0), and waits for it), or "thread-fpe", "thread-ill",
// "thread-abort" (a thread of its own raises SIGFPE or SIGILL or calls abort()), or
// "thread-fpe-while-staging" (the first time only: a thread of its own waits until the folder
// TACTORA_FAULT_DIR holds 20 staged files, then raises SIGFPE while the host goes on staging
// more). Without the variable it behaves.

#include "sdk/OrvanePlugin.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using Orvane::Plugin::OrvanePlugin;
using Orvane::Plugin::PluginDescriptor;

namespace {

class NullWhat : public std::exception {
public:
    const char* what() const noexcept override { return nullptr; }
};

// Deep enough to run out of any stack; the volatile buffer keeps each frame.
int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == (1 << 30)) { // never reached: 1 TB of stack
        return frame[0];
    }
    return Recurse(depth + 1) + frame[0];
}

void MaybeFail(const char* call) {
    const char* fault = std::getenv("TACTORA_FAULT");
    if (fault == nullptr) {
        return;
    }
    const std::string asked = fault;
    const std::string name = call;
    if (asked.rfind(name + ":", 0) != 0) {
        return;
    }
    const std::string kind = asked.substr(name.size() + 1);
    if (kind == "std") {
        throw std::runtime_error("boom from " + name);
    }
    if (kind == "int") {
        throw 42;
    }
    if (kind == "exit") {
        std::exit(0);
    }
    if (kind == "null-what") {
        throw NullWhat();
    }
    if (kind == "quick_exit") {
        std::quick_exit(0);
    }
    if (kind == "abort") {
        std::abort();
    }
    if (kind == "stop") {
        static bool stopped = false;
        if (!stopped) {
            stopped = true;
            std::raise(SIGSTOP);
        }
    }
    if (kind == "segv") {
        std::raise(SIGSEGV);
    }
    if (kind == "overflow") {
        Recurse(0);
    }
    if (kind == "fork-exit") {
        const pid_t child = fork();
        if (child == 0) {
            std::exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    if (kind == "thread-fpe-while-staging") {
        static bool started = false;
        const char* folder = std::getenv("TACTORA_FAULT_DIR");
        if (!started && folder != nullptr) {
            started = true;
            std::thread([watched = std::filesystem::path(folder)] {
                for (;;) {
                    int staged = 0;
                    std::error_code error;
                    for (std::filesystem::directory_iterator it(watched, error), end;
                         !error && it != end; it.increment(error)) {
                        staged +=
                            it->path().filename().string().find(".partial") != std::string::npos;
                    }
                    if (staged >= 20) {
                        std::raise(SIGFPE); // this thread's own, the host's main one busy
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }).detach();
        }
        return;
    }
    const int threadSignal = kind == "thread-fpe"     ? SIGFPE
                             : kind == "thread-ill"   ? SIGILL
                             : kind == "thread-abort" ? SIGABRT
                                                      : 0;
    if (threadSignal != 0) {
        std::thread([threadSignal] {
            if (threadSignal == SIGABRT) {
                std::abort();
            }
            std::raise(threadSignal); // this thread's own
        }).join();
    }
}

class FaultyPlugin final : public OrvanePlugin {
public:
    void onLoad() override {
        commandManager->registerNotifier(
            "fail", [](std::vector<std::string> /*words*/) { MaybeFail("command"); },
            "Fails when asked", 0);
        gameHandle->RegisterDrawable([](CanvasWrapper /*canvas*/) { MaybeFail("draw"); });
        gameHandle->HookEventPost("Function TAGame.Replay_TA.Tick",
                                  [](std::string /*event*/) { MaybeFail("tick"); });
        MaybeFail("onLoad");
    }
    void onUnload() override { MaybeFail("onUnload"); }
};

std::shared_ptr<OrvanePlugin> instance;

struct AtLoad {
    AtLoad() { MaybeFail("constructor"); }
} atLoad;

} // namespace

extern "C" {

TACTORA_PLUGIN_API std::shared_ptr<OrvanePlugin>* getPlugin() {
    MaybeFail("getPlugin");
    if (!instance) {
        instance = std::make_shared<FaultyPlugin>();
    }
    return &instance;
}

TACTORA_PLUGIN_API void deleteMe() {
    instance.reset();
    MaybeFail("deleteMe");
}

TACTORA_PLUGIN_API extern const PluginDescriptor exports;
const PluginDescriptor exports{
    Orvane::Plugin::kPluginApiVersion, __FILE__,   "FaultyPlugin", "FaultyPlugin", "0.0.0",
    Orvane::Plugin::kPluginTypeReplay, &getPlugin, &deleteMe,
};

} // extern "C"
