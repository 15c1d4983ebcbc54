#pragma once

// Reading what a plugin drew: each recorded canvas op as one line of text, so that a test can
// compare whole sequences and a failure shows the calls side by side.

#include "host/canvas/Canvas.h"
#include "host/world/ActiveWorldScope.h"
#include "host/world/World.h"
#include "sdk/wrappers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace canvas_ops {

// The shortest text that reads back as the same float.
inline std::string Num(float value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}
inline std::string Num(std::int32_t value) {
    return std::to_string(value);
}
inline std::string Num(std::uint8_t value) {
    return std::to_string(value);
}
inline std::string Num(const Vector2& v) {
    return Num(v.X) + ' ' + Num(v.Y);
}
inline std::string Num(const Vector2F& v) {
    return Num(v.X) + ' ' + Num(v.Y);
}
inline std::string Num(std::string_view text) {
    return '"' + std::string(text) + '"';
}

template <class... Parts> std::string Line(const char* name, const Parts&... parts) {
    std::string line = name;
    ((line += ' ', line += Num(parts)), ...);
    return line;
}

inline std::string Describe(const host::CanvasOp& any) {
    namespace op = host::op;
    return std::visit(
        [](const auto& o) -> std::string {
            using Op = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<Op, op::GetSize>) {
                return "GetSize";
            } else if constexpr (std::is_same_v<Op, op::SetColor>) {
                return Line("SetColor", o.r, o.g, o.b, o.a);
            } else if constexpr (std::is_same_v<Op, op::SetColorLinear>) {
                return Line("SetColorLinear", o.color.R, o.color.G, o.color.B, o.color.A);
            } else if constexpr (std::is_same_v<Op, op::SetPosition>) {
                return Line("SetPosition", o.position);
            } else if constexpr (std::is_same_v<Op, op::SetPositionF>) {
                return Line("SetPositionF", o.position);
            } else if constexpr (std::is_same_v<Op, op::FillBox>) {
                return Line("FillBox", o.size);
            } else if constexpr (std::is_same_v<Op, op::FillBoxF>) {
                return Line("FillBoxF", o.size);
            } else if constexpr (std::is_same_v<Op, op::DrawString>) {
                return Line("DrawString", o.text, o.xScale, o.yScale);
            } else if constexpr (std::is_same_v<Op, op::GetStringSize>) {
                return Line("GetStringSize", o.text, o.xScale, o.yScale);
            } else if constexpr (std::is_same_v<Op, op::DrawLine>) {
                return Line("DrawLine", o.start, o.end, o.width);
            } else if constexpr (std::is_same_v<Op, op::DrawLineF>) {
                return Line("DrawLineF", o.start, o.end);
            } else if constexpr (std::is_same_v<Op, op::DrawLineFWithWidth>) {
                return Line("DrawLineFWithWidth", o.start, o.end, o.width);
            } else if constexpr (std::is_same_v<Op, op::Project>) {
                return Line("Project", o.result);
            } else {
                return Line("ProjectF", o.result);
            }
        },
        any);
}

inline std::vector<std::string> Describe(const std::vector<host::CanvasOp>& ops) {
    std::vector<std::string> lines;
    lines.reserve(ops.size());
    for (const auto& op : ops) {
        lines.push_back(Describe(op));
    }
    return lines;
}

// What the key legend draws for one hint: its box at (boxX, 25), then its caption at the
// given place (none: the caption is measured but not drawn). A pinned hint asks for the canvas
// size first.
inline std::vector<std::string> LegendHintOps(const std::string& caption, std::int32_t boxX,
                                              std::optional<Vector2> text, bool pinned) {
    std::vector<std::string> lines;
    if (pinned) {
        lines.emplace_back("GetSize");
    }
    lines.insert(lines.end(),
                 {"SetColor 0 0 0 160", Line("SetPosition", Vector2{boxX, 25}), "FillBox 110 40",
                  "SetColor 255 255 255 255", Line("GetStringSize", caption, 1.0f, 1.0f)});
    if (text) {
        lines.push_back(Line("SetPosition", *text));
        lines.push_back(Line("DrawString", caption, 1.0f, 1.0f));
    }
    return lines;
}

inline void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

} // namespace canvas_ops

// A recording canvas handed straight to the plugin's drawing code, for layouts that need
// chosen inputs rather than a running plugin.
class CanvasTest : public ::testing::Test {
protected:
    // Every caption measures as the given size.
    void measureEveryCaptionAs(Vector2F size) {
        hostCanvas.metrics = [size](std::string_view, float, float) { return size; };
    }
    std::vector<std::string> drawnOps() const { return canvas_ops::Describe(hostCanvas.Ops()); }

    host::World world;
    host::ActiveWorldScope active{world};
    host::Canvas hostCanvas;
    CanvasWrapper canvas{&hostCanvas};
};
