// tactora-host: loads a plugin module into the simulated game and plays a short replay.

#include "host/loader/PluginLoader.h"
#include "host/world/World.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#if defined(_WIN32)
constexpr const char* kPluginFile = "TactoraPlugin.dll";
#else
constexpr const char* kPluginFile = "TactoraPlugin.so";
#endif

namespace {

std::filesystem::path DefaultPluginPath(const char* argv0) {
    return std::filesystem::absolute(argv0).parent_path() / kPluginFile;
}

void BuildDefaultReplay(host::World& world) {
    world.AddTeam({0.35f, 0.55f, 1.0f, 1.0f});
    world.AddTeam({1.0f, 0.6f, 0.2f, 1.0f});
    const char* names[] = {"Aster", "Brook", "Cinder", "Dune", "Ember", "Flint"};
    for (int i = 0; i < 6; ++i) {
        const auto team = static_cast<std::uint8_t>(i % 2);
        world.AddCar(names[i], "Id" + std::to_string(i), team,
                     {-2000.0f + 800.0f * i, team == 0 ? -2500.0f : 2500.0f, 17.0f},
                     0.15f * static_cast<float>(i + 1));
    }
    world.camera->location = {0, -6000, 1200};
    world.camera->rotation = {-2000, 16384, 0};
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path pluginPath = DefaultPluginPath(argv[0]);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--plugin") {
            pluginPath = argv[i + 1];
        }
    }

    host::World world;
    host::SetActiveWorld(&world);
    BuildDefaultReplay(world);
    try {
        host::LoadedPlugin plugin(world, pluginPath);
        std::cout << "Loaded " << plugin.Descriptor().pluginName << ' '
                  << plugin.Descriptor().pluginVersion << " from " << pluginPath.string() << '\n';
        for (const auto& notifier : world.notifiers) {
            std::cout << "  command " << notifier.command << ": " << notifier.description
                      << '\n';
        }
        for (const auto& [key, command] : world.binds) {
            std::cout << "  bind " << key << " -> " << command << '\n';
        }

        const std::vector<std::pair<int, std::string>> keys{
            {10, "X"}, {20, "B"}, {30, "V"}, {90, "V"}, {100, "O"}, {110, "O"}};
        host::Canvas canvas;
        std::size_t drawn = 0;
        for (int frame = 0; frame < 120; ++frame) {
            world.frame = frame;
            world.camera->rotation.Yaw = 16384 + (frame - 60) * 40;
            for (const auto& [at, key] : keys) {
                if (at == frame) {
                    world.PressKey(key);
                }
            }
            world.Tick();
            world.DrawFrame(canvas, {1920, 1080});
            drawn += canvas.ops.size();
        }
        std::cout << "Played 120 frames: " << drawn << " canvas calls, "
                  << world.calls.Total() << " SDK calls in all\n";
    } catch (const std::exception& error) {
        std::cerr << "tactora-host: " << error.what() << '\n';
        return 2;
    }
    return 0;
}
