#pragma once

// The recording canvas: every call a plugin makes on its CanvasWrapper becomes one typed op,
// in order, with its exact arguments (integer and float overloads kept apart) and, for the
// queries, the answer given. Tests read the ops; the PNG renderer replays them.
//
// A frame can hold tens of thousands of ops, so they are plain values: the texts of the text
// ops live in the canvas until the next frame begins, and emptying the ops costs nothing.

#include "sdk/value_types.h"

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
    std::string_view text; // valid until the canvas's next frame
    float xScale, yScale;
};
struct GetStringSize {
    std::string_view text; // valid until the canvas's next frame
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
// The float overload that takes a width.
struct DrawLineFWithWidth {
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
                 op::DrawLineF, op::DrawLineFWithWidth, op::Project, op::ProjectF>;
static_assert(std::is_trivially_copyable_v<CanvasOp>);
static_assert(std::is_trivially_destructible_v<CanvasOp>);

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
    ViewPoint ToView(double x, double y, double z) const {
        const double d[3] = {x - eye_[0], y - eye_[1], z - eye_[2]};
        auto dot = [&d](const double(&axis)[3]) {
            return d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
        };
        return {dot(right_), dot(up_), dot(forward_)};
    }
    ViewPoint ToView(Vector location) const { return ToView(location.X, location.Y, location.Z); }
    double ScreenX(const ViewPoint& point) const {
        return ScreenX(point, PixelsPerUnit(point.depth));
    }
    double ScreenY(const ViewPoint& point) const {
        return ScreenY(point, PixelsPerUnit(point.depth));
    }
    // How many pixels one world unit across the line of sight covers at a depth.
    double PixelsPerUnit(double depth) const { return focal_ / depth; }

private:
    double ScreenX(const ViewPoint& point, double scale) const {
        return halfWidth_ + point.right * scale;
    }
    double ScreenY(const ViewPoint& point, double scale) const {
        return halfHeight_ - point.up * scale;
    }

    double eye_[3];
    double forward_[3], right_[3], up_[3];
    double halfWidth_, halfHeight_, focal_;
    bool focalFinite_;
};

inline Vector2F Projection::operator()(Vector location) const {
    constexpr float kOffScreen = -1.0e6f;
    const ViewPoint point = ToView(location);
    if (!(point.depth > 1e-3) || !focalFinite_) {
        return {kOffScreen, kOffScreen};
    }
    const double scale = PixelsPerUnit(point.depth);
    const double x = ScreenX(point, scale);
    const double y = ScreenY(point, scale);
    // Narrowing a double beyond the float range is undefined.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    if (!(std::fabs(x) <= kFloatMax) || !(std::fabs(y) <= kFloatMax)) {
        return {kOffScreen, kOffScreen};
    }
    return {static_cast<float>(x), static_cast<float>(y)};
}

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

    Canvas() = default;
    // The ops' texts live in the canvas: a copy's ops would still point at the original's,
    // while a move takes the texts along where they are.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    Canvas(Canvas&&) = default;
    Canvas& operator=(Canvas&&) = default;

    // Starts a frame: the ops and their texts are emptied, the ops' storage kept.
    void BeginFrame(Vector2 frameSize, std::optional<CameraPose> frameView) {
        size = frameSize;
        view = frameView;
        ops.clear();
        texts_.clear();
    }

    // Keeps the text of a text op until the next frame begins.
    std::string_view KeepText(std::string text) { return texts_.emplace_back(std::move(text)); }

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
    std::deque<std::string> texts_; // a deque: keeping one moves none of the others
};

} // namespace host
