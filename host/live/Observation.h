#pragma once

// The plugin's state as a user of the game sees it, read from what the host can observe: the
// frame's draw list (what is on screen) and the world (the camera). Nothing here reaches into
// the plugin.

#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <cstddef>
#include <string>
#include <vector>

namespace host::live {

struct PluginView {
    bool crosshair = false;           // a cross drawn at the centre of the canvas
    std::size_t boostAmounts = 0;     // numbers from 0 to 100 drawn on the canvas
    std::vector<std::string> legend;  // the legend's captions, "Draw (V)" and so on, left to right
    std::vector<std::string> players; // the focus bar's captions, "Aster (1)" ... "Fly (7)"
    std::vector<std::size_t> lines;   // each yellow chain of segments in view: its points
    std::string cameraState;          // empty: no camera
    std::string focus;                // the actor the camera focuses on
};

PluginView Observe(const Canvas& canvas, const World& world);

// Per-part frame times and their statistics.
struct Spread {
    double median = 0.0;
    double p99 = 0.0;
};
Spread SpreadOf(std::vector<double> samples);

} // namespace host::live
