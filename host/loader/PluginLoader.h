#pragma once

// Loads a plugin module the way the host does and drives its lifecycle: read the descriptor,
// getPlugin, fill the two handles, onLoad; and on unload drop every call-back the plugin
// registered, onUnload, deleteMe, and unload the module.

#include "PluginFault.h"
#include "PrivateCopy.h"
#include "host/world/World.h"
#include "sdk/OrvanePlugin.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace host {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct LoadOptions {
    // Keep the module mapped after unload, as some loaders do: its process-wide data survives
    // to the next load.
    bool keepResident = false;
    // In builds with LeakSanitizer, look for leaks just before the module is unmapped: at exit
    // its frames could no longer be named. The check covers the whole process and costs a heap
    // scan, so a caller that unloads thousands of times (a fuzzer) may turn it off.
    bool checkLeaksOnUnload = true;
    // Send the plugin's synthetic input to the world's input log and trace. Windows only: there
    // the plugin calls user32's SendInput, which with false it reaches itself.
    bool recordInput = true;
    // Load a private copy of the file, made in a folder of its own and removed once the module
    // is unloaded. A loader hands back the module it already has for a file it has loaded (and,
    // on some systems, for a file of the same name), so two loads of one file, or a load of a
    // file rebuilt in place while its old code still runs, need a copy each. The copy keeps the
    // file's name; messages name the original.
    bool privateCopy = false;
    // Load the module and run getPlugin in a child process first, and here only once both
    // finished there: a module whose constructors or getPlugin throw past the loader, exit or
    // abort then fails this load (LoadError) instead of ending the program. For a module that
    // replaces one running, which must never end the host. POSIX only.
    bool loadInChildFirst = false;
};

// True in builds where unloading can look for leaks (see LoadOptions::checkLeaksOnUnload).
bool LeakCheckAvailable();

class LoadedPlugin {
public:
    // Loads the module and runs getPlugin and onLoad. Throws LoadError naming the file and the
    // fault when the module does not load or exports no valid descriptor, PluginFault when
    // getPlugin or onLoad throws (the module is then unloaded again). A path is a path: a bare
    // file name is looked for in the current folder, never on the library search path.
    LoadedPlugin(World& world, const std::filesystem::path& path, LoadOptions options = {});
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    const Orvane::Plugin::PluginDescriptor& Descriptor() const { return *descriptor_; }
    Orvane::Plugin::OrvanePlugin* Object() const { return plugin_.get(); }
    // The address of an exported symbol, or null.
    void* Symbol(const char* name) const;
    OwnerId Owner() const { return context_->owner; }
    // The file the module was loaded from: the private copy when one was made, else the path.
    const std::filesystem::path& LoadedFrom() const { return loadedFrom_; }

    // Unloads now; the destructor does nothing afterwards. Every step runs even when one
    // before it throws (onUnload, deleteMe); the module is unloaded and then the first fault is
    // thrown as a PluginFault.
    void Unload();

private:
    void Finish(bool callOnUnload);
    void CloseAndRemoveCopy();

    World& world_;
    std::filesystem::path path_;
    std::filesystem::path loadedFrom_;
    std::unique_ptr<PrivateFolder> copy_; // the private copy's folder, or none
    LoadOptions options_;
    void* module_ = nullptr;
    const Orvane::Plugin::PluginDescriptor* descriptor_ = nullptr;
    std::unique_ptr<PluginContext> context_;
    std::shared_ptr<Orvane::Plugin::OrvanePlugin> plugin_; // the host's own share
};

} // namespace host
