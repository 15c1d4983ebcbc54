#include "FrameSketch.h"

#include "OpWalk.h"
#include "PixelLines.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace host::render {

namespace {

constexpr int kBand = 16; // changes are painted in whole bands of this many rows

// Marks each op that draws as the ops are walked.
class OpMarker {
public:
    OpMarker(const Font& font, std::vector<OpMark>& marks) : font_(font), marks_(marks) {}

    void Color(const LinearColor& color) { color_ = color; }
    void Box(double x, double y, double w, double h) {
        OpMark& mark = Add(OpMark::Kind::Box, x, y, w, h, 0);
        const double x0 = Limit(x), y0 = Limit(y), x1 = Limit(x + w), y1 = Limit(y + h);
        mark.ink = {std::min(x0, x1) - 1.0, std::min(y0, y1) - 1.0, std::max(x0, x1) + 1.0,
                    std::max(y0, y1) + 1.0};
    }
    void Text(const op::DrawString& o, double x, double y) {
        OpMark& mark = Add(OpMark::Kind::Text, x, y, 0, 0, 0);
        mark.xScale = o.xScale;
        mark.yScale = o.yScale;
        mark.text = o.text;
        mark.ink = font_.Ink(o.text, x, y, o.xScale, o.yScale);
    }
    void Line(double x0, double y0, double x1, double y1, double width) {
        const double given[] = {x0, y0, x1, y1, width};
        if (!FitLine(x0, y0, x1, y1, width)) {
            return;
        }
        Add(OpMark::Kind::Line, given[0], given[1], given[2], given[3], given[4]).ink =
            InkOf(PixelLine{x0, y0, x1, y1, width, {}});
    }

private:
    OpMark& Add(OpMark::Kind kind, double x0, double y0, double x1, double y1, double width) {
        OpMark& mark = marks_.emplace_back();
        mark.kind = kind;
        mark.color = color_;
        mark.x0 = x0;
        mark.y0 = y0;
        mark.x1 = x1;
        mark.y1 = y1;
        mark.width = width;
        return mark;
    }

    const Font& font_;
    std::vector<OpMark>& marks_;
    LinearColor color_{255, 255, 255, 255}; // the canvas starts white and opaque
};

bool SamePose(const std::optional<CameraPose>& a, const std::optional<CameraPose>& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return a->location == b->location && a->rotation == b->rotation && a->fov == b->fov;
}

// Which bands of rows of the picture changed. Changes are painted in whole rows: Cairo cuts
// the edges of what it fills at the left and right sides of the picture it paints, which
// moves a pixel's anti-aliasing a little, but leaves rows alone.
class ChangedRows {
public:
    explicit ChangedRows(Vector2 picture)
        : width_(std::max(0, picture.X)), height_(std::max(0, picture.Y)),
          changed_(static_cast<std::size_t>((height_ + kBand - 1) / kBand), false) {}

    void Mark(const PixelExtent& ink) {
        // No ink, off the picture, or a NaN (which fails every comparison).
        if (!(ink.right > ink.left) || !(ink.bottom > ink.top) || !(ink.right >= 0) ||
            !(ink.left < width_) || !(ink.bottom >= 0) || !(ink.top < height_)) {
            return;
        }
        const auto band = [this](double row) {
            return static_cast<std::size_t>(
                std::clamp(std::floor(row / kBand), 0.0, changed_.size() - 1.0));
        };
        std::fill(changed_.begin() + static_cast<std::ptrdiff_t>(band(ink.top)),
                  changed_.begin() + static_cast<std::ptrdiff_t>(band(ink.bottom)) + 1, true);
    }
    void MarkAll() { std::fill(changed_.begin(), changed_.end(), true); }

    // Each run of changed bands, the picture's width wide.
    std::vector<PixelRect> Rects() const {
        std::vector<PixelRect> rects;
        for (std::size_t band = 0; band < changed_.size();) {
            if (!changed_[band]) {
                ++band;
                continue;
            }
            std::size_t end = band;
            while (end < changed_.size() && changed_[end]) {
                ++end;
            }
            rects.push_back({0, static_cast<int>(band) * kBand, width_,
                             std::min(height_, static_cast<int>(end) * kBand)});
            band = end;
        }
        return rects;
    }

private:
    int width_, height_;
    std::vector<bool> changed_; // a band of kBand rows each
};

} // namespace

void SketchFrame(const World& world, const Canvas& canvas, Vector2 picture, const Font& font,
                 FrameSketch& into) {
    into.picture = picture;
    into.canvas = canvas.size;
    into.view = canvas.view;
    into.goals[0] = GoalColor(world, 0);
    into.goals[1] = GoalColor(world, 1);
    into.bodies.clear();
    into.bodyInk.clear();
    if (canvas.view) {
        into.bodies = SceneBodies(world, *canvas.view, canvas.size);
        for (const SceneBody& body : into.bodies) {
            into.bodyInk.push_back(ExtentOf(body, *canvas.view, canvas.size));
        }
    }
    into.ops.clear();
    into.ops.reserve(canvas.Ops().size());
    OpMarker marker(font, into.ops);
    WalkOps(canvas.Ops(), marker);
}

std::vector<PixelRect> Changes(const FrameSketch& before, const FrameSketch& after) {
    ChangedRows grid(after.picture);
    const bool scaled = after.canvas.X > 0 && after.canvas.Y > 0 && after.canvas != after.picture;
    if (before.picture != after.picture || before.canvas != after.canvas || scaled ||
        !SamePose(before.view, after.view) || before.goals[0] != after.goals[0] ||
        before.goals[1] != after.goals[1]) {
        grid.MarkAll();
        return grid.Rects();
    }
    const auto markAll = [&grid](const auto& inks) {
        for (const PixelExtent& ink : inks) {
            grid.Mark(ink);
        }
    };
    if (before.bodies.size() != after.bodies.size()) {
        markAll(before.bodyInk);
        markAll(after.bodyInk);
    } else {
        for (std::size_t i = 0; i < after.bodies.size(); ++i) {
            if (before.bodies[i] != after.bodies[i]) {
                grid.Mark(before.bodyInk[i]);
                grid.Mark(after.bodyInk[i]);
            }
        }
    }
    // A pixel that no op between the lists' common beginning and common end reaches is
    // reached by the same ops in the same order in both frames.
    const std::vector<OpMark>& a = before.ops;
    const std::vector<OpMark>& b = after.ops;
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
        ++tail;
    }
    for (std::size_t i = head; i < a.size() - tail; ++i) {
        grid.Mark(a[i].ink);
    }
    for (std::size_t i = head; i < b.size() - tail; ++i) {
        grid.Mark(b[i].ink);
    }
    return grid.Rects();
}

} // namespace host::render
