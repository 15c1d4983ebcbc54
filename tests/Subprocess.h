#pragma once

// Runs a program as a process of its own, for what a test cannot do inside its own process:
// stop it with a signal, let it exit, point its standard output at a device. POSIX only.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// What a shell command prints on standard output, without its trailing newlines and spaces.
inline std::string CaptureOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
        output.pop_back();
    }
    return output;
}

struct Subprocess {
    pid_t pid = -1;
    int ended_ = -1;

    // Starts `args` (the program first) with standard output and error sent to the given files
    // (created or emptied) and `env` ("NAME=value") added to this process's environment.
    Subprocess(const std::vector<std::string>& args, const std::filesystem::path& out,
               const std::filesystem::path& err, const std::vector<std::string>& env = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment(env);
#if defined(__SANITIZE_ADDRESS__) && defined(TACTORA_SOURCE_DIR)
        // A sanitizer build of a program started here finds leaks in the system's libraries
        // that the test programs themselves suppress.
        environment.push_back("LSAN_OPTIONS=suppressions=" TACTORA_SOURCE_DIR "/tests/lsan.supp");
#endif
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    // The exit status as a shell reports it: the code, or 128 + the signal that ended it.
    int Wait() {
        int status = 0;
        if (pid < 0) {
            return ended_;
        }
        if (waitpid(pid, &status, 0) != pid) {
            return -1;
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Waits until the process stops itself (SIGSTOP, TACTORA_TEST_PAUSE); false when it ended
    // instead, its status then kept for Wait.
    bool WaitStopped() {
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, WUNTRACED) != pid) {
            return false;
        }
        if (WIFSTOPPED(status)) {
            return true;
        }
        ended_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid = -1;
        return false;
    }

    ~Subprocess() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            Wait();
        }
    }
};
