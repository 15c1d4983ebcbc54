#pragma once

#include "sdk/value_types.h"

#include <cstdint>
#include <string>

namespace tactora {

// One labelled box on screen: a legend entry, or a player in the focus bar.
struct KeyHint {
    std::string key;
    std::string label;
    bool flag = false; // legend: pinned to the right edge; player bar: team 0
    LinearColor color{};
    std::int32_t group = 0; // player bar: team number, 3 for the Fly entry
};

// "Label (Key)", the text drawn in a hint's box.
std::string Caption(const KeyHint& hint);

// The fixed hints of the legend, built when the module loads.
extern KeyHint drawHint;
extern KeyHint clearHint;
extern KeyHint crosshairHint;
extern KeyHint boostHint;
extern KeyHint hudHint;

inline constexpr LinearColor kHintBoxColor{0.0f, 0.0f, 0.0f, 0.8f};

} // namespace tactora
