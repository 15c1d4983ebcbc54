// trace-driver: plays a fixed replay session through a plugin module and writes every SDK call
// the plugin makes as JSON Lines. Two builds of the plugin that behave alike write traces that
// trace-compare accepts.
// Usage: trace-driver OUTPUT [--plugin MODULE]   (the module defaults to the one beside it)

#include "TraceLines.h"
#include "host/loader/PluginLoader.h"
#include "host/world/World.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

#if defined(_WIN32)
constexpr const char* kPluginFile = "TactoraPlugin.dll";
#else
constexpr const char* kPluginFile = "TactoraPlugin.so";
#endif

// Two teams of three, one player without a boost component and one car without a player, so
// that the plugin meets the null handles a real replay hands it.
void BuildReplay(host::World& world) {
    world.AddTeam({0.2f, 0.45f, 1.0f, 1.0f});
    world.AddTeam({1.0f, 0.55f, 0.1f, 1.0f});
    const char* names[] = {"Orbit", "Kestrel", "Marlow", "Quill", "Sable", "Tundra"};
    for (int i = 0; i < 6; ++i) {
        const auto team = static_cast<std::uint8_t>(i % 2);
        const float x = -2400.0f + 960.0f * static_cast<float>(i);
        world.AddCar(names[i], "Steam|" + std::to_string(76561190 + i) + "|0", team,
                     {x, team == 0 ? -3100.0f : 3100.0f, 17.01f},
                     i == 4 ? std::nullopt
                            : std::optional<float>(0.11f * static_cast<float>(i + 1)));
    }
    world.AddCar("", "", 0, {0.0f, 0.0f, 93.15f}, 0.33f).pri.reset();
    world.camera->fov = 90.0f;
}

// The camera sweeps the field: a deterministic pose per frame.
void MoveCamera(host::World& world, int frame) {
    world.camera->location = {-3000.0f + 37.5f * static_cast<float>(frame),
                              -5800.0f + 21.25f * static_cast<float>(frame),
                              900.0f + 4.5f * static_cast<float>(frame % 40)};
    world.camera->rotation = {-2500 + 25 * (frame % 60), 16384 + 97 * (frame - 80), 0};
}

using Step = std::function<void(host::World&)>;

// What the user does, by frame: the plugin's keys, its console commands and the game's number
// keys (press and release), with stretches in and out of the replay.
std::multimap<int, Step> Script() {
    auto key = [](std::string name) {
        return Step([name](host::World& world) { world.PressKey(name); });
    };
    auto command = [](std::string line) {
        return Step([line](host::World& world) { world.RunCommand(line); });
    };
    auto gameKey = [](std::string name) {
        return Step([name](host::World& world) {
            world.FireKeyEvent(world.NameIndex(name), 0);
            world.FireKeyEvent(world.NameIndex(name), 1);
        });
    };
    auto replay = [](bool in) { return Step([in](host::World& world) { world.inReplay = in; }); };
    return {
        {5, key("X")},
        {12, key("B")},
        {20, key("V")},
        {45, key("V")},
        {50, gameKey("One")},
        {58, gameKey("Four")},
        {64, gameKey("Seven")},
        {70, key("V")},
        {92, key("V")},
        {96, command("set_camera_side orange")},
        {104, key("O")},
        {110, gameKey("Two")},
        {118, key("O")},
        {122, command("set_camera_side blue")},
        {126, command("set_camera_side")},
        {130, key("C")},
        {134, key("B")},
        {140, replay(false)},
        {146, key("X")},
        {150, replay(true)},
        {156, gameKey("Three")},
        {160, key("X")},
    };
}

constexpr int kFrames = 170;

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: trace-driver OUTPUT [--plugin MODULE]\n";
        return 2;
    }
    const std::filesystem::path output = argv[1];
    std::filesystem::path pluginPath =
        std::filesystem::absolute(argv[0]).parent_path() / kPluginFile;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--plugin") {
            pluginPath = argv[i + 1];
        }
    }

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "trace-driver: " << output.string() << ": cannot be written\n";
        return 2;
    }

    host::World world;
    host::SetActiveWorld(&world);
    BuildReplay(world);
    world.calls.sink = [&out](const host::TraceEntry& entry) {
        out << trace::TraceLine(entry).dump() << '\n';
    };
    try {
        host::LoadedPlugin plugin(world, pluginPath);
        const std::multimap<int, Step> script = Script();
        host::Canvas canvas;
        for (int frame = 0; frame < kFrames; ++frame) {
            world.frame = frame;
            MoveCamera(world, frame);
            const auto [first, last] = script.equal_range(frame);
            for (auto step = first; step != last; ++step) {
                step->second(world);
            }
            world.Tick();
            world.DrawFrame(canvas, {1920, 1080});
        }
        world.frame = kFrames;
        plugin.Unload();
    } catch (const std::exception& error) {
        std::cerr << "trace-driver: " << error.what() << '\n';
        return 2;
    }
    host::SetActiveWorld(nullptr);
    out.close();
    if (!out) {
        std::cerr << "trace-driver: " << output.string() << ": writing failed\n";
        return 2;
    }
    return 0;
}
