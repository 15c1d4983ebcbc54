/*
 * Draws frames with Cairo and gathers them as thumbnails on a sheet. Renderer::Render paints a
 * sky, then the 3D scene if the canvas has a view, and last the canvas's ops, so that the ops lie
 * on top. ScenePainter projects world points, cuts shapes at the near plane and passes 2D shapes
 * on; OpPainter replays the ops with a colour and a position that carry over from one to the next.
 * Both keep coordinates within kCoordinateLimit before Cairo sees them. Font measures and draws
 * with one face and one set of options, so that measured and drawn text agree.
 */
#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

namespace host::render {

namespace {

constexpr const char* kFontFamily = "DejaVu Sans";
constexpr double kFontSize = 13.0;         // pixels at scale 1
constexpr double kLineWidth = 2.0;         // the canvas's default line width
constexpr double kNear = 10.0;             // nearest depth the scene is drawn at
constexpr double kCoordinateLimit = 1.0e5; // Cairo's fixed-point range is far wider

struct Rgba {
    double r = 1, g = 1, b = 1, a = 1;
};

void SetSource(cairo_t* cr, const Rgba& c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// NaN is the one value not equal to itself; it becomes 0 here rather than reaching Cairo as a
// colour.
double Clamp01(double value) {
    return value == value ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// The result is opaque whatever the colour's own alpha; callers that want transparency build an
// Rgba themselves.
Rgba Shade(const LinearColor& color, double factor) {
    return {Clamp01(color.R * factor), Clamp01(color.G * factor), Clamp01(color.B * factor), 1};
}

bool Finite(double a) {
    return std::isfinite(a);
}

// A scale Cairo can draw text at: its font matrix must be invertible and sane.
bool DrawableScale(float scale) {
    const double magnitude = std::fabs(static_cast<double>(scale));
    return magnitude >= 1.0e-3 && magnitude <= 1.0e3;
}

// Cuts a segment to the square Cairo is handed (Liang-Barsky); false when nothing is left.
bool ClipToLimit(double& x0, double& y0, double& x1, double& y1) {
    if (!Finite(x0) || !Finite(y0) || !Finite(x1) || !Finite(y1)) {
        return false;
    }
    // The part kept runs from t0 to t1 along the segment. From x = -200000 to 200000 at y = 0, the
    // left edge gives t0 = 100000 / 400000 = 0.25 and the right edge t1 = 0.75, so x ends up
    // running from -100000 to 100000.
    double t0 = 0.0, t1 = 1.0;
    const double dx = x1 - x0, dy = y1 - y0;
    // One entry for each edge, in the order left, right, low y, high y: q is how far the start
    // lies inside the edge, p how fast the segment moves towards it.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + kCoordinateLimit, kCoordinateLimit - x0, y0 + kCoordinateLimit,
                         kCoordinateLimit - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            // The segment runs parallel to this edge, so it is either wholly outside it or not cut
            // by it at all.
            if (q[i] < 0.0) {
                return false;
            }
        } else {
            const double t = q[i] / p[i];
            // A negative p means the segment is coming in across this edge, which can only move
            // the start later; a positive one means it is leaving, which can only move the end
            // earlier.
            if (p[i] < 0.0) {
                t0 = std::max(t0, t);
            } else {
                t1 = std::min(t1, t);
            }
        }
    }
    // It leaves by one edge before it has come in by another, so it passes the square by.
    if (t0 > t1) {
        return false;
    }
    // Ends from far beyond the square lose precision in the cut: keep them within it.
    const double sx = x0, sy = y0;
    x0 = std::clamp(sx + t0 * dx, -kCoordinateLimit, kCoordinateLimit);
    y0 = std::clamp(sy + t0 * dy, -kCoordinateLimit, kCoordinateLimit);
    x1 = std::clamp(sx + t1 * dx, -kCoordinateLimit, kCoordinateLimit);
    y1 = std::clamp(sy + t1 * dy, -kCoordinateLimit, kCoordinateLimit);
    return true;
}

double Limit(double value) {
    return std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

void Stroke2D(cairo_t* cr, double x0, double y0, double x1, double y1, double width) {
    // The ends are by-value copies, so the cut changes nothing for the caller. The width is tested
    // first, because NaN, infinity, zero and negative widths draw nothing.
    if (!Finite(width) || width <= 0.0 || !ClipToLimit(x0, y0, x1, y1)) {
        return;
    }
    cairo_set_line_width(cr, std::min(width, 1000.0));
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// ---- The scene ----

struct World3 {
    double x, y, z;
};

// Draws world-space shapes through one camera pose. Nothing here sorts or hides by depth: later
// calls paint over earlier ones, so the caller has to draw from back to front.
class ScenePainter {
public:
    ScenePainter(cairo_t* cr, const CameraPose& pose, Vector2 size)
        : cr_(cr), view_(pose, size), eye_{pose.location.X, pose.location.Y, pose.location.Z} {}

    void Line(World3 a, World3 b, const Rgba& color, double width) {
        ViewPoint p = view_.ToView(a.x, a.y, a.z);
        ViewPoint q = view_.ToView(b.x, b.y, b.z);
        if (p.depth < kNear && q.depth < kNear) {
            return;
        }
        if (p.depth < kNear || q.depth < kNear) {
            // Only the end behind the near plane is moved, along the line to the other end. With
            // depths of -10 and 30, t = (10 + 10) / (30 + 10) = 0.5, so it lands halfway, at depth
            // 10.
            ViewPoint& behind = p.depth < kNear ? p : q;
            const ViewPoint& front = p.depth < kNear ? q : p;
            const double t = (kNear - behind.depth) / (front.depth - behind.depth);
            // The depth is set to kNear itself instead of being interpolated, so rounding cannot
            // leave it short of the plane.
            behind = {behind.right + (front.right - behind.right) * t,
                      behind.up + (front.up - behind.up) * t, kNear};
        }
        SetSource(cr_, color);
        Stroke2D(cr_, view_.ScreenX(p), view_.ScreenY(p), view_.ScreenX(q), view_.ScreenY(q),
                 width);
    }

    // Each segment is cut and stroked by itself, so one that is behind the eye does not lose the
    // others. Written as i + 1 < size, the test also holds for an empty list, where size - 1 would
    // wrap round.
    void Polyline(const std::vector<World3>& points, const Rgba& color, double width) {
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            Line(points[i], points[i + 1], color, width);
        }
    }

    // A convex polygon, cut at the near plane.
    void Fill(const std::vector<World3>& corners, const Rgba& color, const Rgba* outline) {
        std::vector<ViewPoint> in;
        for (const World3& c : corners) {
            in.push_back(view_.ToView(c.x, c.y, c.z));
        }
        std::vector<ViewPoint> kept;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const ViewPoint& a = in[i];
            const ViewPoint& b = in[(i + 1) % in.size()];
            if (a.depth >= kNear) {
                kept.push_back(a);
            }
            // The edge crosses the plane, so the crossing point joins the outline between its two
            // corners. A quad with one corner behind keeps three corners and gains two crossings,
            // five points in all; with all corners behind it keeps none.
            if ((a.depth >= kNear) != (b.depth >= kNear)) {
                const double t = (kNear - a.depth) / (b.depth - a.depth);
                kept.push_back(
                    {a.right + (b.right - a.right) * t, a.up + (b.up - a.up) * t, kNear});
            }
        }
        if (kept.size() < 3) {
            return;
        }
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // The limit is applied to each corner by itself, not as a true cut, so a shape
            // reaching far past the limit may have its slanted edges bent outside the picture.
            const double x = Limit(view_.ScreenX(kept[i]));
            const double y = Limit(view_.ScreenY(kept[i]));
            if (!Finite(x) || !Finite(y)) {
                // Cairo keeps an unfinished path for the next drawing call, so the corners added
                // so far must be dropped or they would be filled with the next shape.
                cairo_new_path(cr_);
                return;
            }
            i == 0 ? cairo_move_to(cr_, x, y) : cairo_line_to(cr_, x, y);
        }
        cairo_close_path(cr_);
        SetSource(cr_, color);
        if (outline != nullptr) {
            // The plain cairo_fill would use up the path that the outline's stroke still needs.
            cairo_fill_preserve(cr_);
            SetSource(cr_, *outline);
            cairo_set_line_width(cr_, 1.0);
            cairo_stroke(cr_);
        } else {
            cairo_fill(cr_);
        }
    }

    double Depth(Vector at) const { return view_.ToView(at).depth; }

    void Ball(Vector at) {
        constexpr double kRadius = 92.75;
        const ViewPoint centre = view_.ToView(at);
        // The ball is not cut at the near plane: it is left out as soon as its nearest point would
        // pass it, which is at a centre depth below 10 + 92.75 = 102.75.
        if (centre.depth < kNear + kRadius) {
            return;
        }
        const double x = view_.ScreenX(centre);
        const double y = view_.ScreenY(centre);
        const double radius = kRadius * view_.PixelsPerUnit(centre.depth);
        if (!Finite(x) || !Finite(y) || !Finite(radius) || std::fabs(x) > kCoordinateLimit ||
            std::fabs(y) > kCoordinateLimit) {
            return;
        }
        // An arc is joined by a line to any current point, so the path has to start empty.
        cairo_new_path(cr_);
        cairo_arc(cr_, x, y, std::min(radius, kCoordinateLimit), 0, 2 * std::numbers::pi);
        SetSource(cr_, {0.93, 0.93, 0.90, 1});
        cairo_fill_preserve(cr_);
        SetSource(cr_, {0.25, 0.25, 0.25, 1});
        cairo_set_line_width(cr_, 1.5);
        cairo_stroke(cr_);
    }

    // A car as a box along its heading; only the faces turned to the eye are drawn.
    void Car(const host::Car& car, const LinearColor& color) {
        constexpr double kHalfLength = 59.0, kHalfWidth = 42.0, kBelow = 17.0, kAbove = 20.0;
        const double c = std::cos(car.heading), s = std::sin(car.heading);
        const Vector at = car.location;
        // Turns an offset in the car's own axes by the heading about the vertical and adds the
        // location. At heading 0, corner(59, -42, 20) is the location plus (59, -42, 20). Only the
        // heading is applied, so the box stays level.
        auto corner = [&](double along, double across, double up) {
            return World3{at.X + along * c - across * s, at.Y + along * s + across * c, at.Z + up};
        };
        // Indices 0 to 3 are the lower corners and 4 to 7 those above them in the same order; the
        // face table below relies on this numbering.
        const World3 box[8] = {
            corner(kHalfLength, -kHalfWidth, -kBelow), corner(kHalfLength, kHalfWidth, -kBelow),
            corner(-kHalfLength, kHalfWidth, -kBelow), corner(-kHalfLength, -kHalfWidth, -kBelow),
            corner(kHalfLength, -kHalfWidth, kAbove),  corner(kHalfLength, kHalfWidth, kAbove),
            corner(-kHalfLength, kHalfWidth, kAbove),  corner(-kHalfLength, -kHalfWidth, kAbove)};
        struct Face {
            int corners[4];
            // The outward normal, which must match the corners listed: it decides whether the face
            // is drawn.
            double nx, ny, nz;
            double shade;
        };
        const Face faces[6] = {{{4, 5, 6, 7}, 0, 0, 1, 1.0},  {{0, 1, 2, 3}, 0, 0, -1, 0.4},
                               {{0, 1, 5, 4}, c, s, 0, 0.8},  {{2, 3, 7, 6}, -c, -s, 0, 0.6},
                               {{1, 2, 6, 5}, -s, c, 0, 0.7}, {{3, 0, 4, 7}, s, -c, 0, 0.7}};
        const Rgba outline{0.08, 0.08, 0.1, 1};
        for (const Face& face : faces) {
            const World3& p = box[face.corners[0]];
            // The dot product of the face's normal with the way from one of its corners to the
            // eye; it is positive only when the eye is on the outer side. The box is convex, so
            // the faces that pass do not cover each other and their order does not matter. From
            // inside the box none passes.
            const double toEye =
                face.nx * (eye_.x - p.x) + face.ny * (eye_.y - p.y) + face.nz * (eye_.z - p.z);
            if (toEye <= 0.0) {
                continue;
            }
            std::vector<World3> corners;
            for (int index : face.corners) {
                corners.push_back(box[index]);
            }
            const Rgba shade = Shade(color, face.shade);
            Fill(corners, shade, &outline);
        }
    }

private:
    cairo_t* cr_;
    Projection view_;
    World3 eye_;
};

constexpr double kFieldX = 4096.0, kFieldY = 5120.0, kFieldTop = 2044.0;
constexpr double kGoalHalfWidth = 893.0, kGoalHeight = 642.0, kGoalDepth = 880.0;

// Uses the replay's own team colour where there is one. The list may be short, hold a null or hold
// an actor of another kind, so each is tested before the cast; otherwise teams 0 and 1 get a fixed
// colour and other numbers grey.
LinearColor TeamColor(const World& world, std::uint8_t team) {
    static constexpr LinearColor kFallback[2] = {{0.35f, 0.55f, 1.0f, 1.0f},
                                                 {1.0f, 0.6f, 0.2f, 1.0f}};
    if (world.replay && world.replay->teams && team < world.replay->teams->items.size()) {
        const Actor* actor = world.replay->teams->items[team].get();
        if (actor != nullptr && actor->kind == ActorKind::Team) {
            return static_cast<const Team*>(actor)->fontColor;
        }
    }
    return team < 2 ? kFallback[team] : LinearColor{0.6f, 0.6f, 0.6f, 1.0f};
}

// The sign of side picks the end of the field: for -1 the mouth is at y = -5120 and the back at
// -(5120 + 880) = -6000. The filled back goes first, so that the frame and net lines show over it.
void DrawGoal(ScenePainter& scene, double side, const LinearColor& color) {
    const double mouth = side * kFieldY;
    const double back = side * (kFieldY + kGoalDepth);
    const double w = kGoalHalfWidth, h = kGoalHeight;
    scene.Fill({{-w, back, 0}, {w, back, 0}, {w, back, h}, {-w, back, h}},
               {color.R * 0.5, color.G * 0.5, color.B * 0.5, 0.55}, nullptr);
    const Rgba frame = Shade(color, 1.0);
    scene.Polyline({{-w, mouth, 0}, {-w, mouth, h}, {w, mouth, h}, {w, mouth, 0}}, frame, 4.0);
    const Rgba net = {Clamp01(color.R), Clamp01(color.G), Clamp01(color.B), 0.6};
    scene.Polyline({{-w, mouth, h}, {-w, back, h}, {w, back, h}, {w, mouth, h}}, net, 1.5);
    scene.Polyline({{-w, mouth, 0}, {-w, back, 0}, {w, back, 0}, {w, mouth, 0}}, net, 1.5);
    scene.Line({-w, back, 0}, {-w, back, h}, net, 1.5);
    scene.Line({w, back, 0}, {w, back, h}, net, 1.5);
}

void DrawScene(cairo_t* cr, const World& world, const CameraPose& pose, Vector2 size) {
    ScenePainter scene(cr, pose, size);
    const double x = kFieldX, y = kFieldY;
    scene.Fill({{-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}}, {0.20, 0.45, 0.24, 1}, nullptr);

    const Rgba marking{1, 1, 1, 0.75};
    scene.Polyline({{-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}, {-x, -y, 0}}, marking, 2.5);
    scene.Line({-x, 0, 0}, {x, 0, 0}, marking, 2.0);
    std::vector<World3> circle;
    // Runs to 64 inclusive: the last point is at a full turn and closes the circle, giving 65
    // points for 64 segments. Point 16 is at a quarter turn, (0, 1000).
    for (int i = 0; i <= 64; ++i) {
        const double a = i * 2.0 * std::numbers::pi / 64.0;
        circle.push_back({1000.0 * std::cos(a), 1000.0 * std::sin(a), 0});
    }
    scene.Polyline(circle, marking, 2.0);

    // The walls' upper edges, faintly, so that play lines on walls and ceiling have a frame.
    const Rgba wall{1, 1, 1, 0.22};
    const double z = kFieldTop;
    scene.Polyline({{-x, -y, z}, {x, -y, z}, {x, y, z}, {-x, y, z}, {-x, -y, z}}, wall, 1.5);
    for (const double cx : {-x, x}) {
        for (const double cy : {-y, y}) {
            scene.Line({cx, cy, 0}, {cx, cy, z}, wall, 1.5);
        }
    }

    DrawGoal(scene, -1.0, TeamColor(world, 0));
    DrawGoal(scene, 1.0, TeamColor(world, 1));

    // Cars and ball, the farthest first.
    struct Body {
        double depth;
        // Null stands for the ball, which is listed only when world.ball is set, so the drawing
        // loop can read it without another test.
        const Car* car;
    };
    std::vector<Body> bodies;
    if (world.replay && world.replay->cars) {
        for (const auto& item : world.replay->cars->items) {
            if (item && item->kind == ActorKind::Car) {
                const auto* car = static_cast<const Car*>(item.get());
                bodies.push_back({scene.Depth(car->location), car});
            }
        }
    }
    if (world.ball) {
        bodies.push_back({scene.Depth(*world.ball), nullptr});
    }
    // Sorted by the depth of each centre alone, so bodies that overlap in depth are drawn whole,
    // one over the other. At equal depth the stable sort keeps the listed order and the ball,
    // added last, lands on top.
    std::stable_sort(bodies.begin(), bodies.end(),
                     [](const Body& a, const Body& b) { return a.depth > b.depth; });
    for (const Body& body : bodies) {
        if (body.car == nullptr) {
            scene.Ball(*world.ball);
        } else {
            // Without a pri the number 255 misses both fallback colours, so the car is grey unless
            // the replay's team list is long enough to reach that index.
            const std::uint8_t team = body.car->pri ? body.car->pri->team : 255;
            scene.Car(*body.car, TeamColor(world, team));
        }
    }
}

// ---- The draw list ----

// Replays a canvas's ops: the canvas keeps the colour and the position set last.
class OpPainter {
public:
    OpPainter(cairo_t* cr, const Font& font) : cr_(cr), font_(font) {}

    void operator()(const op::SetColor& o) {
        color_ = {o.r / 255.0, o.g / 255.0, o.b / 255.0, o.a / 255.0};
    }
    void operator()(const op::SetColorLinear& o) {
        // Channels here run to 255 as in SetColor but may be fractional or out of range: 127.5
        // gives 0.5 and 300 is held at 1.
        color_ = {Clamp01(o.color.R / 255.0), Clamp01(o.color.G / 255.0),
                  Clamp01(o.color.B / 255.0), Clamp01(o.color.A / 255.0)};
    }
    void operator()(const op::SetPosition& o) { MoveTo(o.position.X, o.position.Y); }
    void operator()(const op::SetPositionF& o) { MoveTo(o.position.X, o.position.Y); }
    void operator()(const op::FillBox& o) { Fill(o.size.X, o.size.Y); }
    void operator()(const op::FillBoxF& o) { Fill(o.size.X, o.size.Y); }
    void operator()(const op::DrawString& o) {
        // Text cannot be cut like a line, so a string that starts outside the limit is left out
        // whole. Drawing it does not move the position.
        if (Finite(x_) && Finite(y_) && std::fabs(x_) < kCoordinateLimit &&
            std::fabs(y_) < kCoordinateLimit) {
            SetSource(cr_, color_);
            font_.Draw(cr_, o.text, x_, y_, o.xScale, o.yScale);
        }
    }
    void operator()(const op::DrawLine& o) {
        Line(o.start.X, o.start.Y, o.end.X, o.end.Y, o.width);
    }
    void operator()(const op::DrawLineF& o) {
        Line(o.start.X, o.start.Y, o.end.X, o.end.Y, kLineWidth);
    }
    void operator()(const op::DrawLineFW& o) {
        Line(o.start.X, o.start.Y, o.end.X, o.end.Y, o.width);
    }
    // Queries draw nothing.
    void operator()(const op::GetSize&) {}
    void operator()(const op::GetStringSize&) {}
    void operator()(const op::Project&) {}
    void operator()(const op::ProjectF&) {}

private:
    void MoveTo(double x, double y) {
        x_ = x;
        y_ = y;
    }
    void Fill(double w, double h) {
        if (!Finite(x_) || !Finite(y_) || !Finite(w) || !Finite(h)) {
            return;
        }
        const double x0 = Limit(x_), y0 = Limit(y_);
        // Both edges are limited and the width taken between them, so the visible part stays in
        // place. From x = -200000 with a width of 200100, the box runs from -100000 to 100 and is
        // 100100 wide.
        cairo_rectangle(cr_, x0, y0, Limit(x_ + w) - x0, Limit(y_ + h) - y0);
        SetSource(cr_, color_);
        cairo_fill(cr_);
    }
    void Line(double x0, double y0, double x1, double y1, double width) {
        SetSource(cr_, color_);
        Stroke2D(cr_, x0, y0, x1, y1, width);
    }

    cairo_t* cr_;
    const Font& font_;
    // Opaque white at (0, 0) until an op sets something else; both last for the whole replay of
    // one canvas.
    Rgba color_;
    double x_ = 0.0, y_ = 0.0;
};

} // namespace

// Makes text fit for Cairo, where invalid UTF-8 puts the context in an error state that stops
// later drawing, and where a NUL would end the string early. A byte that starts no sequence gives
// one replacement character and the scan resumes at the next byte. The three bytes a, NUL, b
// become five, since the replacement takes three.
std::string DrawableText(std::string_view text) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length == 0 || text[i] == '\0') {
            out += kReplacement;
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// ---- Font ----

Font::Font() {
    face_ =
        cairo_toy_font_face_create(kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    options_ = cairo_font_options_create();
    // Unhinted metrics scale linearly, so a text measured at one scale is as wide drawn at another.
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options_, CAIRO_ANTIALIAS_GRAY);
    scratch_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    measure_ = cairo_create(scratch_);
    cairo_set_font_face(measure_, face_);
    cairo_set_font_options(measure_, options_);
    cairo_set_font_size(measure_, kFontSize);
    cairo_font_extents_t extents;
    cairo_font_extents(measure_, &extents);
    // One test at the end is enough, because a Cairo context keeps its first error through later
    // calls.
    if (cairo_status(measure_) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_status(measure_));
        // The destructor does not run for an object whose constructor throws, so everything is
        // freed here. The reason is copied out first, as it is read from the context being freed.
        Release();
        throw RenderError("cannot set up the font: " + reason);
    }
    ascent_ = extents.ascent;
    height_ = extents.ascent + extents.descent;
}

Font::~Font() {
    Release();
}

// Runs from the destructor and from a failed constructor; each pointer is cleared once freed, so a
// repeated call does nothing.
void Font::Release() {
    if (measure_ != nullptr) {
        cairo_destroy(measure_);
        measure_ = nullptr;
    }
    if (scratch_ != nullptr) {
        cairo_surface_destroy(scratch_);
        scratch_ = nullptr;
    }
    if (options_ != nullptr) {
        cairo_font_options_destroy(options_);
        options_ = nullptr;
    }
    if (face_ != nullptr) {
        cairo_font_face_destroy(face_);
        face_ = nullptr;
    }
}

// Text is measured once at scale 1 and multiplied up. The height is the font's line height and not
// that of the letters, so an empty string is 0 wide but still a line high.
Vector2F Font::Measure(std::string_view text, float xScale, float yScale) const {
    const std::string drawable = DrawableText(text);
    cairo_text_extents_t extents;
    cairo_text_extents(measure_, drawable.c_str(), &extents);
    return {static_cast<float>(extents.x_advance * xScale), static_cast<float>(height_ * yScale)};
}

// Here (x, y) is the top left of the line, as a canvas places text. An unusable scale draws
// nothing, since a singular font matrix would put the context in error and lose the rest of the
// frame.
void Font::Draw(cairo_t* cr, std::string_view text, double x, double y, float xScale,
                float yScale) const {
    if (!DrawableScale(xScale) || !DrawableScale(yScale)) {
        return;
    }
    const std::string drawable = DrawableText(text);
    // The caller's context goes on to draw other ops, so the font settings must not outlast this
    // call.
    cairo_save(cr);
    cairo_set_font_face(cr, face_);
    cairo_set_font_options(cr, options_);
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, kFontSize * xScale, kFontSize * yScale);
    cairo_set_font_matrix(cr, &matrix);
    // Cairo places text by its baseline, so the scaled ascent is added to get there from the top
    // of the line.
    cairo_move_to(cr, x, y + ascent_ * yScale);
    cairo_show_text(cr, drawable.c_str());
    cairo_restore(cr);
}

// ---- Image ----

Image::Image(std::int32_t width, std::int32_t height)
    : Image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)) {}

Image::Image(cairo_surface_t* surface) : surface_(surface) {
    // Cairo reports failure through the surface's status and not by a null pointer, for example
    // when a size is negative.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        throw RenderError(std::string("cannot make a picture: ") +
                          cairo_status_to_string(cairo_surface_status(surface)));
    }
}

Image Image::ReadPng(const std::filesystem::path& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.string().c_str());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        const std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        throw RenderError(path.string() + ": cannot read the picture: " + reason);
    }
    return Image(surface);
}

std::int32_t Image::Width() const {
    return cairo_image_surface_get_width(surface_.get());
}
std::int32_t Image::Height() const {
    return cairo_image_surface_get_height(surface_.get());
}

std::array<std::uint8_t, 3> Image::Pixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) {
        return {0, 0, 0};
    }
    // Cairo may still hold drawing back; the flush makes the bytes read below current.
    cairo_surface_flush(surface_.get());
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    std::uint32_t value = 0;
    std::memcpy(&value, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, sizeof value);
    // The pixel is read as a native word, so the shifts hold on either byte order: 0x00336699
    // gives 0x33, 0x66 and 0x99, each cast dropping the higher bits.
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

void Image::WritePng(const std::filesystem::path& path) const {
    const cairo_status_t status = cairo_surface_write_to_png(surface_.get(), path.string().c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        throw RenderError(path.string() +
                          ": cannot write the picture: " + cairo_status_to_string(status));
    }
}

// ---- Renderer ----

Renderer::Renderer() : font_(std::make_shared<Font>()) {}

TextMetrics Renderer::Metrics() const {
    // The function shares ownership of the font, so it still works after the Renderer is gone.
    return [font = font_](std::string_view text, float xScale, float yScale) {
        return font->Measure(text, xScale, yScale);
    };
}

Image Renderer::Render(const World& world, const Canvas& canvas) const {
    Image image(canvas.size.X, canvas.size.Y);
    cairo_t* cr = cairo_create(image.Surface());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_source_rgb(cr, 0.55, 0.66, 0.78); // sky
    cairo_paint(cr);
    if (canvas.view) {
        DrawScene(cr, world, *canvas.view, canvas.size);
    }
    OpPainter painter(cr, *font_);
    for (const CanvasOp& any : canvas.ops) {
        // The painter is passed as an lvalue, so one object sees the ops in order and its colour
        // and position persist between them.
        std::visit(painter, any);
    }
    // Read before the context goes, and tested once for the whole frame, since a Cairo error
    // sticks. The context is freed ahead of the throw so that a failed frame does not leak it.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) {
        throw RenderError(std::string("cannot draw the frame: ") + cairo_status_to_string(status));
    }
    return image;
}

// ---- ContactSheet ----

ContactSheet::ContactSheet(std::size_t count, Vector2 frameSize)
    : count_(count), layout_(LayOutSheet(count, frameSize.X, frameSize.Y)),
      sheet_(layout_.width, layout_.height) {
    cairo_t* cr = cairo_create(sheet_.Surface());
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_paint(cr);
    cairo_destroy(cr);
}

// Frames must come in order, as the slot follows from the running count alone. Skipped frames are
// counted too, and those past the announced count are ignored without being counted.
void ContactSheet::Add(const Image& frame, const std::string& label) {
    if (added_ >= count_ || added_++ % layout_.stride != 0) {
        return;
    }
    // added_ has already moved on by one here. With a stride of 3, frames 0, 3 and 6 are shown; at
    // frame 3 added_ is 4, and (4 - 1) / 3 puts it in slot 1.
    const std::size_t shown = (added_ - 1) / layout_.stride;
    const double x = layout_.X(shown);
    const double y = layout_.Y(shown);
    const std::int32_t thumbWidth = layout_.thumbWidth, thumbHeight = layout_.thumbHeight;
    cairo_t* cr = cairo_create(sheet_.Surface());
    cairo_save(cr);
    // The clip is set in sheet pixels before the scaling, and keeps the paint below from reaching
    // beyond this thumbnail.
    cairo_rectangle(cr, x, y, thumbWidth, thumbHeight);
    cairo_clip(cr);
    // Translating before scaling keeps x and y in sheet pixels; a frame 1920 wide then shrinks to
    // a 480 thumbnail at a scale of 0.25.
    cairo_translate(cr, x, y);
    cairo_scale(cr, static_cast<double>(thumbWidth) / frame.Width(),
                static_cast<double>(thumbHeight) / frame.Height());
    cairo_set_source_surface(cr, frame.Surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    // Drops the clip and the scale, so the label can be drawn below the thumbnail at its full
    // size.
    cairo_restore(cr);
    if (layout_.labelHeight > 0) {
        cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        font_.Draw(cr, label, x, y + thumbHeight + 2, 1.0f, 1.0f);
    }
    cairo_destroy(cr);
}

} // namespace host::render
