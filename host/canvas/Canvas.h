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
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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
        ops_.clear();
        texts_.clear();
    }

    // The draw list: one op for each call on the canvas, in order.
    const std::vector<CanvasOp>& Ops() const { return ops_; }

    // The recording verbs, one for each call a CanvasWrapper takes; the integer and float
    // overloads stay apart, and a query keeps the answer it gave.
    void AddGetSize(Vector2 result) { ops_.emplace_back(op::GetSize{result}); }
    void AddSetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        ops_.emplace_back(op::SetColor{r, g, b, a});
    }
    void AddSetColor(LinearColor color) { ops_.emplace_back(op::SetColorLinear{color}); }
    void AddSetPosition(Vector2 position) { ops_.emplace_back(op::SetPosition{position}); }
    void AddSetPosition(Vector2F position) { ops_.emplace_back(op::SetPositionF{position}); }
    void AddFillBox(Vector2 boxSize) { ops_.emplace_back(op::FillBox{boxSize}); }
    void AddFillBox(Vector2F boxSize) { ops_.emplace_back(op::FillBoxF{boxSize}); }
    void AddDrawString(std::string text, float xScale, float yScale) {
        ops_.emplace_back(op::DrawString{KeepText(std::move(text)), xScale, yScale});
    }
    void AddGetStringSize(std::string text, float xScale, float yScale, Vector2F result) {
        ops_.emplace_back(op::GetStringSize{KeepText(std::move(text)), xScale, yScale, result});
    }
    void AddDrawLine(Vector2 start, Vector2 end, float width) {
        ops_.emplace_back(op::DrawLine{start, end, width});
    }
    void AddDrawLine(Vector2F start, Vector2F end) { ops_.emplace_back(op::DrawLineF{start, end}); }
    void AddDrawLine(Vector2F start, Vector2F end, float width) {
        ops_.emplace_back(op::DrawLineFWithWidth{start, end, width});
    }
    void AddProject(Vector location, Vector2 result) {
        ops_.emplace_back(op::Project{location, result});
    }
    void AddProject(Vector location, Vector2F result) {
        ops_.emplace_back(op::ProjectF{location, result});
    }
    // Ops made elsewhere, appended as they are: the texts of their text ops stay where they
    // are (another canvas's, a literal's) and must outlive this canvas's frame.
    void AddOps(std::span<const CanvasOp> ops) { ops_.insert(ops_.end(), ops.begin(), ops.end()); }
    void AddOps(std::initializer_list<CanvasOp> ops) {
        AddOps(std::span<const CanvasOp>(ops.begin(), ops.size()));
    }

    // Keeps the text of a text op until the next frame begins.
    std::string_view KeepText(std::string text) { return texts_.emplace_back(std::move(text)); }

    // Where a world point lands on this canvas through its view; the origin without a view.
    Vector2F Project(Vector location) const;

    template <class Op> std::vector<Op> OpsOf() const {
        std::vector<Op> found;
        for (const auto& any : ops_) {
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
    std::vector<CanvasOp> ops_;
    std::deque<std::string> texts_; // a deque: keeping one moves none of the others
};

} // namespace host
