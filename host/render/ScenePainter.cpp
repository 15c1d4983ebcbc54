/*
 * Paints the simulated scene from flat polygons and lines with no depth buffer, so whatever is
 * painted later covers what came before and the order of calls matters. PaintScene lays down the
 * ground, markings, wall edges and goals, then the bodies as SceneBodies has sorted them. Lines
 * and polygons go through Projection into view space, are cut at kNear there, and only then become
 * pixels. ExtentOf foretells where a body's pixels can fall without painting; it shares CarCorners
 * and BallDisc with the painter, so a change of shape there reaches both.
 */
#include "ScenePainter.h"

#include "Cairo2D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace host::render {

namespace {

constexpr double kNear = 10.0; // nearest depth the scene is drawn at

constexpr double kBallRadius = 92.75;

struct World3 {
    double x, y, z;
};

// A car's box along its heading: the four corners of its floor, then those of its roof.
std::array<World3, 8> CarCorners(const SceneBody& car) {
    // The location is not the middle of the height: the box reaches 17 below it and 20 above, 37
    // in all, and is 118 long and 84 wide.
    constexpr double kHalfLength = 59.0, kHalfWidth = 42.0, kBelow = 17.0, kAbove = 20.0;
    const double c = std::cos(car.heading), s = std::sin(car.heading);
    const Vector at = car.location;
    // Turns an offset in the car's own axes by the heading. With heading 0, (59, -42) lands at X +
    // 59, Y - 42; with a quarter turn it lands at X + 42, Y + 59.
    auto corner = [&](double along, double across, double up) {
        return World3{at.X + along * c - across * s, at.Y + along * s + across * c, at.Z + up};
    };
    // Corners 0 to 3 go round the floor and corner i + 4 stands above corner i. The face table in
    // ScenePainter::Car indexes by this order.
    return {corner(kHalfLength, -kHalfWidth, -kBelow), corner(kHalfLength, kHalfWidth, -kBelow),
            corner(-kHalfLength, kHalfWidth, -kBelow), corner(-kHalfLength, -kHalfWidth, -kBelow),
            corner(kHalfLength, -kHalfWidth, kAbove),  corner(kHalfLength, kHalfWidth, kAbove),
            corner(-kHalfLength, kHalfWidth, kAbove),  corner(-kHalfLength, -kHalfWidth, kAbove)};
}

// Where a ball at `centre` is drawn: its centre and radius in pixels, or nothing.
struct Disc {
    double x, y, radius;
};
std::optional<Disc> BallDisc(const Projection& view, Vector at) {
    const ViewPoint centre = view.ToView(at);
    // The ball is never cut at the near plane but dropped whole: its centre must be at least 10 +
    // 92.75 = 102.75 deep, so that its nearest point is not in front of the plane.
    if (centre.depth < kNear + kBallRadius) {
        return std::nullopt;
    }
    const double x = view.ScreenX(centre);
    const double y = view.ScreenY(centre);
    const double radius = kBallRadius * view.PixelsPerUnit(centre.depth);
    // A centre beyond the limit drops the ball, while a radius beyond it is only cut down, as such
    // a disc can still cover the picture.
    if (!Finite(x) || !Finite(y) || !Finite(radius) || std::fabs(x) > kCoordinateLimit ||
        std::fabs(y) > kCoordinateLimit) {
        return std::nullopt;
    }
    return Disc{x, y, std::min(radius, kCoordinateLimit)};
}

// Draws single shapes in world coordinates onto a context it does not own. It keeps no list of
// shapes: each call paints at once, and colours and line widths it sets on the context stay set
// afterwards.
class ScenePainter {
public:
    ScenePainter(cairo_t* cr, const CameraPose& pose, Vector2 size)
        : cr_(cr), view_(pose, size), eye_{pose.location.X, pose.location.Y, pose.location.Z} {}

    void Line(World3 a, World3 b, const Rgba& color, double width) {
        ViewPoint p = view_.ToView(a.x, a.y, a.z);
        ViewPoint q = view_.ToView(b.x, b.y, b.z);
        // With both ends nearer than the plane, no part of the segment can be seen.
        if (p.depth < kNear && q.depth < kNear) {
            return;
        }
        if (p.depth < kNear || q.depth < kNear) {
            ViewPoint& behind = p.depth < kNear ? p : q;
            const ViewPoint& front = p.depth < kNear ? q : p;
            // The share of the way from the hidden end to the visible one at which the plane is
            // met: depths -10 and 30 give (10 + 10) / 40 = 0.5. One end is nearer than kNear and
            // the other is not, so the divisor cannot be zero.
            const double t = (kNear - behind.depth) / (front.depth - behind.depth);
            // `behind` refers to p or q, so this moves that end onto the plane in place. The
            // braces are evaluated before the assignment, so both coordinates still start from the
            // old end.
            behind = {behind.right + (front.right - behind.right) * t,
                      behind.up + (front.up - behind.up) * t, kNear};
        }
        SetSource(cr_, color);
        Stroke2D(cr_, view_.ScreenX(p), view_.ScreenY(p), view_.ScreenX(q), view_.ScreenY(q),
                 width);
    }

    // Each segment is cut at the near plane by itself. The line is not closed: a caller wanting a
    // loop repeats the first point. Fewer than two points draw nothing.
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
        // Walks the edges a to b, keeping each corner beyond the plane and adding a point wherever
        // an edge crosses it. A square with one corner hidden becomes five points, with two hidden
        // four, with three hidden a triangle.
        std::vector<ViewPoint> kept;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const ViewPoint& a = in[i];
            const ViewPoint& b = in[(i + 1) % in.size()];
            if (a.depth >= kNear) {
                kept.push_back(a);
            }
            if ((a.depth >= kNear) != (b.depth >= kNear)) {
                const double t = (kNear - a.depth) / (b.depth - a.depth);
                kept.push_back(
                    {a.right + (b.right - a.right) * t, a.up + (b.up - a.up) * t, kNear});
            }
        }
        // A polygon wholly nearer than the plane ends up empty here.
        if (kept.size() < 3) {
            return;
        }
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const double x = Limit(view_.ScreenX(kept[i]));
            const double y = Limit(view_.ScreenY(kept[i]));
            // The points already added must be discarded, or they would stay in the context's path
            // and be painted with the next shape.
            if (!Finite(x) || !Finite(y)) {
                cairo_new_path(cr_);
                return;
            }
            i == 0 ? cairo_move_to(cr_, x, y) : cairo_line_to(cr_, x, y);
        }
        cairo_close_path(cr_);
        SetSource(cr_, color);
        // Filling with preserve keeps the path for the outline; the stroke then clears it, as the
        // plain fill does in the other branch.
        if (outline != nullptr) {
            cairo_fill_preserve(cr_);
            SetSource(cr_, *outline);
            cairo_set_line_width(cr_, 1.0);
            cairo_stroke(cr_);
        } else {
            cairo_fill(cr_);
        }
    }

    void Ball(Vector at) {
        const std::optional<Disc> disc = BallDisc(view_, at);
        if (!disc) {
            return;
        }
        // With a current point left over, cairo_arc would first draw a line from it to the start
        // of the circle.
        cairo_new_path(cr_);
        cairo_arc(cr_, disc->x, disc->y, disc->radius, 0, 2 * std::numbers::pi);
        SetSource(cr_, {0.93, 0.93, 0.90, 1});
        cairo_fill_preserve(cr_);
        SetSource(cr_, {0.25, 0.25, 0.25, 1});
        cairo_set_line_width(cr_, 1.5);
        cairo_stroke(cr_);
    }

    // A car as a box along its heading; only the faces turned to the eye are drawn.
    void Car(const SceneBody& car) {
        const std::array<World3, 8> box = CarCorners(car);
        const double c = std::cos(car.heading), s = std::sin(car.heading);
        struct Face {
            int corners[4];
            double nx, ny, nz;
            double shade;
        };
        // Each row holds four corner indices, the outward normal and the brightness: roof, floor,
        // front, rear and the two sides. The normals must turn with the heading just as CarCorners
        // does.
        const Face faces[6] = {{{4, 5, 6, 7}, 0, 0, 1, 1.0},  {{0, 1, 2, 3}, 0, 0, -1, 0.4},
                               {{0, 1, 5, 4}, c, s, 0, 0.8},  {{2, 3, 7, 6}, -c, -s, 0, 0.6},
                               {{1, 2, 6, 5}, -s, c, 0, 0.7}, {{3, 0, 4, 7}, s, -c, 0, 0.7}};
        const Rgba outline{0.08, 0.08, 0.1, 1};
        for (const Face& face : faces) {
            const World3& p = box[face.corners[0]];
            // The normal's dot product with the way from the face to the eye is positive when the
            // eye is on the outer side. For a car at Z = 17 seen from 500 up, the roof gives 500 -
            // 37 = 463 and is drawn, the floor gives -500 and is not. At most three faces pass,
            // and on a convex box their fills do not cover one another, so their order is free. An
            // eye inside the box sees none.
            const double toEye =
                face.nx * (eye_.x - p.x) + face.ny * (eye_.y - p.y) + face.nz * (eye_.z - p.z);
            if (toEye <= 0.0) {
                continue;
            }
            std::vector<World3> corners;
            for (int index : face.corners) {
                corners.push_back(box[index]);
            }
            const Rgba shade = Shade(car.color, face.shade);
            Fill(corners, shade, &outline);
        }
    }

private:
    cairo_t* cr_;
    Projection view_;
    World3 eye_;
};

// X and Y are half sizes, measured from the centre of the field, while the top is the full height.
constexpr double kFieldX = 4096.0, kFieldY = 5120.0, kFieldTop = 2044.0;
constexpr double kGoalHalfWidth = 893.0, kGoalHeight = 642.0, kGoalDepth = 880.0;

// Takes the colour from the replay's team list when it has a team at this index, and a fixed
// colour otherwise. The kind is checked before the cast because the list holds plain actors.
// Numbers from 2 up without an entry become grey, which is how a car with no team is shown.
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

// `side` is -1 or 1 and picks the end of the field: for 1 the mouth is at Y = 5120 and the back at
// 6000. The translucent back wall goes first so that the frame and net lines lie over it.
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

} // namespace

void PaintScene(cairo_t* cr, const World& world, const CameraPose& pose, Vector2 size) {
    ScenePainter scene(cr, pose, size);
    const double x = kFieldX, y = kFieldY;
    // The ground is opaque, so it has to come before everything that stands or is marked on it.
    scene.Fill({{-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}}, {0.20, 0.45, 0.24, 1}, nullptr);

    const Rgba marking{1, 1, 1, 0.75};
    scene.Polyline({{-x, -y, 0}, {x, -y, 0}, {x, y, 0}, {-x, y, 0}, {-x, -y, 0}}, marking, 2.5);
    scene.Line({-x, 0, 0}, {x, 0, 0}, marking, 2.0);
    std::vector<World3> circle;
    // Runs to 64 inclusive: 64 segments of 5.625 degrees need 65 points, the last one falling on
    // the first to close the circle.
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

    // Team 0 has the goal at negative Y, team 1 the one at positive Y. Both are painted before any
    // body.
    DrawGoal(scene, -1.0, GoalColor(world, 0));
    DrawGoal(scene, 1.0, GoalColor(world, 1));

    for (const SceneBody& body : SceneBodies(world, pose, size)) {
        if (body.ball) {
            scene.Ball(body.location);
        } else {
            scene.Car(body);
        }
    }
}

// Depth is taken at a body's location, not at its nearest point. Bodies behind the camera are
// listed too; painting them draws nothing.
std::vector<SceneBody> SceneBodies(const World& world, const CameraPose& pose, Vector2 size) {
    const Projection view(pose, size);
    std::vector<std::pair<double, SceneBody>> bodies; // by depth
    if (world.replay && world.replay->cars) {
        for (const auto& item : world.replay->cars->items) {
            if (item && item->kind == ActorKind::Car) {
                const auto* car = static_cast<const Car*>(item.get());
                // 255 stands for a car without a `pri`, which TeamColor normally answers with
                // grey.
                const std::uint8_t team = car->pri ? car->pri->team : 255;
                bodies.push_back({view.ToView(car->location).depth,
                                  {false, car->location, car->heading, TeamColor(world, team)}});
            }
        }
    }
    if (world.ball) {
        bodies.push_back({view.ToView(*world.ball).depth, {true, *world.ball, 0.0f, {}}});
    }
    // Being stable, the sort keeps equal depths in the order added: cars as listed, then the ball.
    // Cars at 500 and 900 with the ball at 500 come out as 900, 500, ball, so the ball is painted
    // over the nearer car.
    std::stable_sort(bodies.begin(), bodies.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<SceneBody> sorted;
    sorted.reserve(bodies.size());
    for (auto& [depth, body] : bodies) {
        sorted.push_back(body);
    }
    return sorted;
}

PixelExtent ExtentOf(const SceneBody& body, const CameraPose& pose, Vector2 size) {
    // Beyond the outline: the ball's is 1.5 wide with open ends; a car's faces are outlined
    // 1 wide with mitred corners, which reach out up to Cairo's miter limit (10) times half
    // the width. And a pixel of anti-aliasing.
    constexpr double kBallInk = 0.75 + 1.0, kInk = 0.5 * 10.0 + 1.0;
    constexpr double kAll = std::numeric_limits<double>::infinity();
    const Projection view(pose, size);
    if (body.ball) {
        const std::optional<Disc> disc = BallDisc(view, body.location);
        if (!disc) {
            return {0, 0, 0, 0};
        }
        // A disc of radius 50 at (200, 100) reaches 51.75 each way, from 148.25 to 251.75 across.
        const double reach = disc->radius + kBallInk;
        return {disc->x - reach, disc->y - reach, disc->x + reach, disc->y + reach};
    }
    // The faces are cut at the near plane: what is drawn lies within the corners in front of
    // it and the points where the box's edges (and its diagonals, to keep this short) cross it.
    const std::array<World3, 8> corners = CarCorners(body);
    std::array<ViewPoint, 8> points;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        points[i] = view.ToView(corners[i].x, corners[i].y, corners[i].z);
    }
    // Starts inside out, so the first point taken sets all four sides, and an extent still inside
    // out at the end means no point was taken.
    PixelExtent extent{kAll, kAll, -kAll, -kAll};
    const auto take = [&](const ViewPoint& point) {
        const double x = view.ScreenX(point), y = view.ScreenY(point);
        extent = {std::min(extent.left, x - kInk), std::min(extent.top, y - kInk),
                  std::max(extent.right, x + kInk), std::max(extent.bottom, y + kInk)};
        // std::min and std::max keep the old bound when given a NaN, so the extent alone would not
        // show a bad point. The callers answer false with the whole plane.
        return Finite(x) && Finite(y);
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ViewPoint& a = points[i];
        if (a.depth >= kNear && !take(a)) {
            return {-kAll, -kAll, kAll, kAll};
        }
        // Goes over all pairs of corners, not just the twelve edges. A diagonal meets the plane
        // within the outline that the edges' crossings make, so the extra pairs do not widen the
        // extent.
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            const ViewPoint& b = points[j];
            if ((a.depth >= kNear) != (b.depth >= kNear)) {
                const double t = (kNear - a.depth) / (b.depth - a.depth);
                if (!take({a.right + (b.right - a.right) * t, a.up + (b.up - a.up) * t, kNear})) {
                    return {-kAll, -kAll, kAll, kAll};
                }
            }
        }
    }
    return extent.right > extent.left ? extent : PixelExtent{}; // nothing in front: not drawn
}

// The cast wraps modulo 256, so -1 is looked up as team 255.
LinearColor GoalColor(const World& world, int team) {
    return TeamColor(world, static_cast<std::uint8_t>(team));
}

} // namespace host::render
