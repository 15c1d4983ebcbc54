#pragma once

// The recording canvas: every call a plugin makes on its CanvasWrapper becomes one typed op,
// in order, with its exact arguments (integer and float overloads kept apart) and, for the
// queries, the answer given. Tests read the ops; the PNG renderer replays them.

#include "sdk/value_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace host {

namespace op {
struct GetSize {
    Vector2 result;
};
struct SetColor {
    std::uint8_t r, g, b, a;
};
struct SetColorLinear {
    LinearColor color; // 0..255 scale
};
struct SetPosition {
    Vector2 position;
};
struct SetPositionF {
    Vector2F position;
};
struct FillBox {
    Vector2 size;
};
struct FillBoxF {
    Vector2F size;
};
struct DrawString {
    std::string text;
    float xScale, yScale;
};
struct GetStringSize {
    std::string text;
    float xScale, yScale;
    Vector2F result;
};
struct DrawLine {
    Vector2 start, end;
    float width;
};
struct DrawLineF {
    Vector2F start, end;
};
struct DrawLineFW {
    Vector2F start, end;
    float width;
};
struct Project {
    Vector location;
    Vector2 result;
};
struct ProjectF {
    Vector location;
    Vector2F result;
};
} // namespace op

using CanvasOp =
    std::variant<op::GetSize, op::SetColor, op::SetColorLinear, op::SetPosition, op::SetPositionF,
                 op::FillBox, op::FillBoxF, op::DrawString, op::GetStringSize, op::DrawLine,
                 op::DrawLineF, op::DrawLineFW, op::Project, op::ProjectF>;

// The camera a frame is rendered with.
struct CameraPose {
    Vector location;
    Rotator rotation;
    float fov = 90.0f; // horizontal, degrees
};

// A point relative to the camera: along its right and up axes and its depth along the line of
// sight, in world units.
struct ViewPoint {
    double right = 0, up = 0, depth = 0;
};

// Where world points land on a canvas of the given size seen through the given camera, in
// pixels from the top-left corner. The horizontal field of view spans the canvas width. A
// point at or behind the eye, or one that would land beyond what a float holds, lands far
// outside the canvas. The camera's axes are worked out once, as a game's renderer does once
// per frame, so projecting many points costs little.
class Projection {
public:
    Projection(const CameraPose& camera, Vector2 size);
    Vector2F operator()(Vector location) const;

    // The steps of a projection, for a renderer that cuts lines and faces at a near plane
    // first: world to view space, then the pixels of a point in front of the eye (depth > 0).
    ViewPoint ToView(double x, double y, double z) const;
    ViewPoint ToView(Vector location) const { return ToView(location.X, location.Y, location.Z); }
    double ScreenX(const ViewPoint& point) const;
    double ScreenY(const ViewPoint& point) const;
    // How many pixels one world unit across the line of sight covers at a depth.
    double PixelsPerUnit(double depth) const { return focal_ / depth; }

private:
    double eye_[3];
    double forward_[3], right_[3], up_[3];
    double halfWidth_, halfHeight_, focal_;
};

Vector2F ProjectToScreen(const CameraPose& camera, Vector2 size, Vector location);

// Text size in pixels for a text drawn at the given scales.
using TextMetrics = std::function<Vector2F(std::string_view text, float xScale, float yScale)>;

// The length of the UTF-8 sequence that starts at text[at], or 0 when that byte does not start
// one (a stray continuation byte, a cut or overlong sequence, a surrogate, past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// The default metrics: 8 x (code points; an invalid byte counts as one) x xScale wide and
// 16 x yScale high.
std::size_t CountCodePoints(std::string_view text);
Vector2F FixedTextMetrics(std::string_view text, float xScale, float yScale);

struct Canvas {
    Vector2 size{1920, 1080};
    std::optional<CameraPose> view; // none: every projection lands at the origin
    TextMetrics metrics = FixedTextMetrics;
    std::vector<CanvasOp> ops;

    // Starts a frame: the ops are emptied, their storage kept.
    void BeginFrame(Vector2 frameSize, std::optional<CameraPose> frameView) {
        size = frameSize;
        view = frameView;
        ops.clear();
    }

    // Where a world point lands on this canvas through its view; the origin without a view.
    Vector2F Project(Vector location) const;

    template <class Op> std::vector<Op> OpsOf() const {
        std::vector<Op> found;
        for (const auto& any : ops) {
            if (const auto* one = std::get_if<Op>(&any)) {
                found.push_back(*one);
            }
        }
        return found;
    }

private:
    // The projection for the view and size it was made for; remade when either changes.
    struct PreparedProjection {
        CameraPose view;
        Vector2 size;
        Projection projection;
    };
    mutable std::optional<PreparedProjection> prepared_;
};

} // namespace host
