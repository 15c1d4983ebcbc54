#include "PluginLoader.h"

#include "PluginFault.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TACTORA_HAS_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TACTORA_HAS_LSAN)
#define TACTORA_HAS_LSAN 1
#endif
#if defined(TACTORA_HAS_LSAN) && !defined(_WIN32)
#include <sanitizer/lsan_interface.h>
#endif

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#endif

namespace host {

namespace {

using Orvane::Plugin::PluginDescriptor;

std::atomic<OwnerId> nextOwner{1};

// A child that loads a module first (LoadOptions::loadInChildFirst): its status when the module
// ended it by exit or terminate, and how long it may take.
[[maybe_unused]] constexpr int kProbeEnded = 111;
[[maybe_unused]] constexpr int kProbeSeconds = 20;

#if defined(_WIN32)
void* OpenModule(const std::filesystem::path& path, bool /*keepResident*/, std::string& error) {
    HMODULE module = LoadLibraryW(std::filesystem::absolute(path).wstring().c_str());
    if (module == nullptr) {
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(module);
}
void* FindSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void CloseModule(void* module) {
    FreeLibrary(static_cast<HMODULE>(module));
}

// Points every entry of the module's import address table that names `function` of `library`
// at `replacement`. Answers how many entries it changed.
int PatchImport(void* module, const char* library, const char* function, void* replacement) {
    auto* base = static_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return 0;
    }
    int patched = 0;
    for (auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0) {
            continue;
        }
        // The names come from the lookup table; the address table beside it is what calls use.
        const DWORD lookup =
            entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + lookup);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) {
                continue;
            }
            DWORD protection = 0;
            if (!VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function,
                                PAGE_READWRITE, &protection)) {
                continue;
            }
            addresses->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
            VirtualProtect(&addresses->u1.Function, sizeof addresses->u1.Function, protection,
                           &protection);
            ++patched;
        }
    }
    return patched;
}

void RecordInput(void* module) {
    PatchImport(module, "user32.dll", "SendInput", reinterpret_cast<void*>(&RecordSendInput));
}
#else
void* OpenModule(const std::filesystem::path& path, bool keepResident, std::string& error) {
    void* module = dlopen(std::filesystem::absolute(path).c_str(),
                          RTLD_NOW | RTLD_LOCAL | (keepResident ? RTLD_NODELETE : 0));
    if (module == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
    }
    return module;
}
void* FindSymbol(void* module, const char* name) {
    return dlsym(module, name);
}
void CloseModule(void* module) {
    dlclose(module);
}
// The plugin's SendInput already is the SDK library's recorder.
void RecordInput(void* /*module*/) {}
#endif

// Nonzero only where LeakSanitizer runs and has found (and printed) a leak.
int CheckLeaksNow() {
#if defined(TACTORA_HAS_LSAN) && !defined(_WIN32)
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

#if !defined(_WIN32)
// The child's end of the pipe to its parent (LoadInChild).
int probeReport = -1;

void Tell(const std::string& what) {
    for (std::size_t put = 0; put < what.size();) {
        const ssize_t wrote = write(probeReport, what.data() + put, what.size() - put);
        if (wrote < 0 && errno != EINTR) {
            return;
        }
        put += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
}

// The child's own handlers, registered last and so run first: the host's never run there.
void ProbeExited() {
    Tell("X");
    _exit(kProbeEnded);
}
void ProbeQuickExited() {
    Tell("Q");
    _exit(kProbeEnded);
}
void ProbeTerminated() {
    std::string what = "std::terminate was called";
    if (std::current_exception()) {
        try {
            std::rethrow_exception(std::current_exception());
        } catch (...) {
            what = DescribeCurrentException();
        }
    }
    Tell("T" + what);
    _exit(kProbeEnded);
}

std::string SignalText(int signal) {
    const char* name = sigabbrev_np(signal);
    return "SIG" + std::string(name != nullptr ? name : std::to_string(signal).c_str());
}

// In a child of its own: loads `file` and runs getPlugin as the host would, telling the parent
// "L" once the module is loaded and "G" once getPlugin has returned. Never returns.
[[noreturn]] void ProbeChild(const std::filesystem::path& file) {
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL); // a child that hangs goes with a host that stops
#endif
    std::atexit(&ProbeExited);
    std::at_quick_exit(&ProbeQuickExited);
    std::set_terminate(&ProbeTerminated);
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    Tell("L");
    if (module != nullptr) {
        const auto* descriptor = static_cast<const PluginDescriptor*>(dlsym(module, "exports"));
        if (descriptor != nullptr && descriptor->apiVersion == Orvane::Plugin::kPluginApiVersion &&
            descriptor->getPlugin != nullptr) {
            try {
                descriptor->getPlugin();
            } catch (...) { // NOLINT(bugprone-empty-catch): the host's own load catches it too
            }
        }
    }
    Tell("G");
    _exit(0);
}

// Empty when `file` loads and its getPlugin returns in a child process; else what ended the
// child, for a message.
std::string LoadInChild(const std::filesystem::path& file) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return "cannot load it in a child process first: " + std::string(std::strerror(errno));
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        probeReport = pipeEnds[1];
        ProbeChild(std::filesystem::absolute(file));
    }
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return "cannot load it in a child process first: " + std::string(std::strerror(errno));
    }
    // The report ends when the child does; a child that hangs is given up on.
    std::string told;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kProbeSeconds);
    bool late = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd ready{pipeEnds[0], POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        char buffer[512];
        const ssize_t got = polled > 0 ? read(pipeEnds[0], buffer, sizeof buffer) : 0;
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        told.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    if (late) {
        kill(child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const bool loaded = told.find('L') == 0;
    const std::string where = loaded ? "in getPlugin" : "while it was loaded (its constructors)";
    if (late) {
        return "did not finish loading in " + std::to_string(kProbeSeconds) +
               " s in a child process (" + where + ")";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && told == "LG") {
        return {};
    }
    const std::string said = told.substr(loaded ? 1 : 0);
    if (!said.empty() && said[0] == 'T') {
        return "threw " + where + ", past the loader: " + said.substr(1);
    }
    if (said == "X" || said == "Q") {
        return std::string("ended the process ") + where + ": it called " +
               (said == "X" ? "exit" : "quick_exit");
    }
    if (WIFSIGNALED(status)) {
        return "ended the process with " + SignalText(WTERMSIG(status)) + " " + where;
    }
    return "ended the process with status " + std::to_string(WEXITSTATUS(status)) + " " + where;
}
#endif

} // namespace

bool LeakCheckAvailable() {
#if defined(TACTORA_HAS_LSAN) && !defined(_WIN32)
    return true;
#else
    return false;
#endif
}

LoadedPlugin::LoadedPlugin(World& world, const std::filesystem::path& path, LoadOptions options)
    : world_(world), path_(path), options_(options) {
    const std::string where = path.string() + ": ";
    loadedFrom_ = path;
    if (options.privateCopy) {
        try {
            copy_ = std::make_unique<PrivateFolder>("module");
            loadedFrom_ = copy_->Copy(path, path.filename());
        } catch (const std::exception& error) {
            copy_.reset();
            // A module that cannot be read is the fault to tell, not the copy that failed.
            std::error_code readable;
            const auto status = std::filesystem::status(path, readable);
            throw LoadError(where +
                            (readable ? "cannot read the module: " + readable.message()
                             : std::filesystem::is_directory(status)
                                 ? std::string("cannot read the module: it is a folder")
                                 : "cannot make a private copy: " + std::string(error.what())));
        }
    }
#if !defined(_WIN32)
    if (options.loadInChildFirst) {
        if (const std::string fault = LoadInChild(loadedFrom_); !fault.empty()) {
            copy_.reset();
            throw LoadError(where + fault);
        }
    }
#endif
    std::string error;
    module_ = OpenModule(loadedFrom_, options.keepResident, error);
    if (module_ == nullptr) {
        CloseAndRemoveCopy();
        throw LoadError(where + "cannot load the module: " + error);
    }
    if (options.recordInput) {
        RecordInput(module_); // before getPlugin: the plugin may send input from then on
    }
    try {
        descriptor_ = static_cast<const PluginDescriptor*>(FindSymbol(module_, "exports"));
        if (descriptor_ == nullptr) {
            throw LoadError(where + "exports no plugin descriptor named 'exports'");
        }
        if (descriptor_->apiVersion != Orvane::Plugin::kPluginApiVersion) {
            throw LoadError(where + "plugin descriptor has API version " +
                            std::to_string(descriptor_->apiVersion) + ", expected " +
                            std::to_string(Orvane::Plugin::kPluginApiVersion));
        }
        if (descriptor_->getPlugin == nullptr || descriptor_->deleteMe == nullptr) {
            throw LoadError(where + "plugin descriptor lacks getPlugin or deleteMe");
        }
        std::shared_ptr<Orvane::Plugin::OrvanePlugin>* instance =
            CallPlugin("getPlugin", [this] { return descriptor_->getPlugin(); });
        if (instance == nullptr || !*instance) {
            throw LoadError(where + "getPlugin returned no plugin object");
        }
        plugin_ = *instance;
    } catch (...) {
        CloseAndRemoveCopy();
        throw;
    }

    context_ = std::make_unique<PluginContext>(PluginContext{&world_, nextOwner++});
    plugin_->commandManager = std::make_shared<CVarManagerWrapper>(context_.get());
    plugin_->gameHandle = std::make_shared<GameWrapper>(context_.get());
    try {
        CallPlugin("onLoad", [this] { plugin_->onLoad(); });
    } catch (...) {
        // onUnload is for a plugin that loaded; this one gets only its deleteMe.
        Finish(false);
        throw;
    }
}

LoadedPlugin::~LoadedPlugin() {
    try {
        Unload();
    } catch (...) { // NOLINT(bugprone-empty-catch): the module is unloaded all the same
    }
}

void* LoadedPlugin::Symbol(const char* name) const {
    return module_ != nullptr ? FindSymbol(module_, name) : nullptr;
}

void LoadedPlugin::Unload() {
    Finish(true);
}

void LoadedPlugin::CloseAndRemoveCopy() {
    if (module_ != nullptr) {
        CloseModule(module_);
        module_ = nullptr;
    }
    // A module kept resident stays mapped from its copy; the name goes, the pages stay.
    copy_.reset();
}

void LoadedPlugin::Finish(bool callOnUnload) {
    if (module_ == nullptr) {
        return;
    }
    // Each step runs whatever the one before it threw; the first fault is told afterwards.
    std::optional<PluginFault> fault;
    world_.DropCallbacks(context_->owner);
    if (callOnUnload) {
        try {
            CallPlugin("onUnload", [this] { plugin_->onUnload(); });
        } catch (const PluginFault& error) {
            fault = error;
        }
    }
    try {
        CallPlugin("deleteMe", [this] { descriptor_->deleteMe(); });
    } catch (const PluginFault& error) {
        fault = fault.value_or(error);
    }
    plugin_.reset();
    if (options_.checkLeaksOnUnload && CheckLeaksNow() != 0) {
        std::fprintf(stderr, "%s: leak found before unloading the module\n",
                     path_.string().c_str());
        std::abort();
    }
    CloseAndRemoveCopy();
    if (fault) {
        throw *fault;
    }
}

} // namespace host
