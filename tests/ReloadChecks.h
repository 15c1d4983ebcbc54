#pragma once

// What a freshly loaded plugin must show the host: every registration once, and a legend with
// each of its hints once.

#include "host/canvas/Canvas.h"
#include "host/world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

inline void ExpectWiredOnce(const host::World& world) {
    EXPECT_EQ(world.notifiers.size(), 6u);
    EXPECT_EQ(world.binds.size(), 5u);
    EXPECT_EQ(world.drawables.size(), 1u);
    EXPECT_EQ(world.postHooks.size(), 1u);
    EXPECT_EQ(world.callerHooks.size(), 1u);
}

inline void ExpectLegendShowsEachHintOnce(const host::Canvas& canvas) {
    EXPECT_EQ(canvas.OpsOf<host::op::FillBox>().size(), 5u) << "one legend box per hint";
    const auto strings = canvas.OpsOf<host::op::DrawString>();
    for (const char* caption : {"Draw (V)", "Clear (C)", "Crosshair (X)", "Boost (B)"}) {
        const auto count = std::count_if(strings.begin(), strings.end(),
                                         [caption](const auto& op) { return op.text == caption; });
        EXPECT_EQ(count, 1) << caption;
    }
    const auto hud = std::count_if(strings.begin(), strings.end(), [](const auto& op) {
        return op.text == "Hide HUD (O)" || op.text == "Show HUD (O)";
    });
    EXPECT_EQ(hud, 1) << "the HUD hint";
}

// The crosshair is the only thing drawn with whole-pixel lines.
inline bool CrosshairDrawn(const host::Canvas& canvas) {
    return !canvas.OpsOf<host::op::DrawLine>().empty();
}
