#pragma once

// The play tactora-host --new writes: a small scenario with every common field, to copy and
// change. It must check without errors or warnings (a test plays it).

#include <string_view>

namespace host::app {

inline constexpr std::string_view kNewPlay = R"({
  "frames": 180,
  "fps": 60,
  "teams": [{"fontColor": [0.35, 0.55, 1.0, 1.0]}, {"fontColor": [1.0, 0.6, 0.2, 1.0]}],
  "players": [
    {"name": "Aster", "team": 0, "id": "1001", "car": [
      {"frame": 0, "location": [-1500, -3000, 17], "boost": 0.8},
      {"frame": 120, "location": [-200, -300, 17], "boost": 0.2}]},
    {"name": "Dune", "team": 1, "id": "1004", "car": [
      {"frame": 0, "location": [800, 2500, 17], "boost": 0.5},
      {"frame": 150, "location": [200, 600, 17]}]}
  ],
  "ball": [
    {"frame": 0, "location": [-1300, -2700, 93]},
    {"frame": 120, "location": [0, 0, 93]},
    {"frame": 179, "location": [300, 2400, 600]}
  ],
  "camera": [
    {"frame": 0, "location": [-3000, -4800, 1200], "rotation": [-1800, 12000, 0]},
    {"frame": 100, "rotation": [-2000, 16384, 0]}
  ],
  "inputs": [
    {"frame": 10, "key": "X", "note": "crosshair on"},
    {"frame": 20, "key": "V", "note": "start a play line"},
    {"frame": 100, "key": "V", "note": "finish it"},
    {"frame": 120, "key": "One", "note": "follow Aster"},
    {"frame": 150, "key": "Three", "note": "Fly: the key after two players"}
  ],
  "snapshots": [60, 110, 140, 179]
}
)";

} // namespace host::app
