#include "PluginLoader.h"

#include "PluginFault.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <system_error>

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
#endif

namespace host {

namespace {

using Orvane::Plugin::PluginDescriptor;

std::atomic<OwnerId> nextOwner{1};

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

// A folder of its own under the system's temporary folder, made new (never one that was there).
std::filesystem::path NewCopyFolder(const std::string& where) {
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) {
        throw LoadError(where +
                        "cannot make a private copy: no temporary folder: " + error.message());
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder =
            temp / ("tactora-module-" + std::to_string(random()) + "-" + std::to_string(serial++));
        if (std::filesystem::create_directory(folder, error)) {
            return folder;
        }
        if (error) {
            throw LoadError(where + "cannot make a private copy in " + temp.string() + ": " +
                            error.message());
        }
    }
    throw LoadError(where + "cannot make a private copy: no free folder name in " + temp.string());
}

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
        copyFolder_ = NewCopyFolder(where);
        loadedFrom_ = copyFolder_ / path.filename();
        std::error_code copied;
        const bool done = std::filesystem::copy_file(path, loadedFrom_, copied);
        if (!done || copied) {
            std::error_code ignored; // the copy's fault is the one to tell
            std::filesystem::remove_all(copyFolder_, ignored);
            copyFolder_.clear();
            std::error_code readable;
            const auto status = std::filesystem::status(path, readable);
            throw LoadError(
                where +
                (readable ? "cannot read the module: " + readable.message()
                 : std::filesystem::is_directory(status)
                     ? std::string("cannot read the module: it is a folder")
                     : "cannot make a private copy in " + loadedFrom_.parent_path().string() +
                           ": " + (copied ? copied.message() : std::string("nothing was copied"))));
        }
    }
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
    if (!copyFolder_.empty()) {
        // A module kept resident stays mapped from its copy; the name goes, the pages stay.
        std::error_code ignored;
        std::filesystem::remove_all(copyFolder_, ignored);
        copyFolder_.clear();
    }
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
