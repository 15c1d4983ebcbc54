/*
 * Narrows each line from stored blocks to halves to single segments, testing bounds against one
 * view volume on the way down. DrawPlayLines builds that volume and a LinePainter, which takes the
 * finished lines first and the current one last. Place drops or draws whole runs, PaintEach clips
 * the short runs that cross a face, and both end in Draw, which caches the last projected point.
 * That cache holds for one camera pose, so a painter must not outlive its frame.
 */
#include "PlayLineDrawing.h"

#include "geometry/Bounds.h"
#include "geometry/Clip.h"
#include "geometry/ViewVolume.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

namespace tactora {

ViewVolume BuildViewVolume(const CanvasWrapper& canvas, const CameraWrapper& camera,
                           float nearDistance, float farDistance) {
    const Vector eye = camera.GetLocation();
    const Rotator rotation = camera.GetRotation();
    const float fov = camera.GetFOV();
    const Vector2 size = canvas.GetSize();
    return ViewVolumeFor(eye, rotation, fov, size, nearDistance, farDistance);
}

namespace {

// A block straddling a face is halved until the halves are decided or small enough to cut
// segment by segment.
constexpr std::size_t kLeafSegments = 16;

using PointBits = std::array<std::uint32_t, 3>;

// The same bits project to the same pixel; a comparison of values would take -0 for 0.
PointBits BitsOf(const Vector& point) {
    return std::bit_cast<PointBits>(point);
}

class LinePainter {
public:
    LinePainter(CanvasWrapper& canvas, const ViewVolume& volume)
        : canvas_(canvas), volume_(volume) {}

    void Paint(const PlayLine& line) {
        const std::size_t segments = line.size() < 2 ? 0 : line.size() - 1;
        for (std::size_t block = 0; block < line.Blocks(); ++block) {
            const std::size_t first = block * PlayLine::kBlockSegments;
            // The last block may be short: 300 points make 299 segments, and the third block runs
            // from 256 to 299, not 384.
            const std::size_t last = std::min(segments, first + PlayLine::kBlockSegments);
            Place(line.data(), first, last, line.BlockBounds(block));
        }
    }

private:
    // Segments first to last - 1, whose points lie within the bounds; segment k joins points
    // k and k + 1.
    void Place(const Vector* points, std::size_t first, std::size_t last, const Bounds& bounds) {
        switch (PlaceBounds(volume_, bounds)) {
        case Placement::Outside:
            return;
        case Placement::Inside:
            for (std::size_t k = first; k < last; ++k) {
                Draw({points[k], points[k + 1]});
            }
            return;
        case Placement::Straddling:
            if (last - first <= kLeafSegments) {
                PaintEach(points, first, last, bounds);
            } else {
                // The halves share the middle point, hence the + 1 in both counts: segments 0 to
                // 128 split at 64 into points 0 to 64 and 64 to 128. Fresh bounds are tighter than
                // the block's, so a half may be decided where the whole was not. A full block
                // reaches leaf size after three halvings.
                const std::size_t middle = first + (last - first) / 2;
                Place(points, first, middle, BoundsOf(points + first, middle - first + 1));
                Place(points, middle, last, BoundsOf(points + middle, last - middle + 1));
            }
            return;
        }
    }

    void PaintEach(const Vector* points, std::size_t first, std::size_t last,
                   const Bounds& bounds) {
        const PointCoder coder(volume_, bounds);
        PointCode start = coder.Code(points[first]);
        for (std::size_t k = first; k < last; ++k) {
            const PointCode end = coder.Code(points[k + 1]);
            const Segment segment{points[k], points[k + 1]};
            if (start.inside == PointCode::kAllPlanes && end.inside == PointCode::kAllPlanes) {
                // Ends that lie beyond a common plane fall through both branches: the whole
                // segment is then on the far side of that plane and cannot be seen.
                Draw(segment); // what ClipSegment returns for two ends inside
            } else if ((start.beyond & end.beyond) == 0) {
                if (const std::optional<Segment> shown = ClipSegment(segment, volume_)) {
                    Draw(*shown);
                }
            }
            // Carrying the code over means each point is coded once, though two segments use it.
            start = end;
        }
    }

    void Draw(const Segment& segment) {
        const Vector2F start = Project(segment.start);
        const Vector2F end = Project(segment.end);
        canvas_.DrawLine(start, end);
    }

    // The end of one drawn segment is most often the start of the next.
    Vector2F Project(const Vector& point) {
        const PointBits bits = BitsOf(point);
        // The flag is needed for the first call: lastPoint_ starts as all zero bits, which would
        // match a point at the origin and return a position never projected.
        if (!projected_ || bits != lastPoint_) {
            lastScreen_ = canvas_.ProjectF(point);
            lastPoint_ = bits;
            projected_ = true;
        }
        return lastScreen_;
    }

    CanvasWrapper& canvas_;
    const ViewVolume& volume_;
    bool projected_ = false;
    PointBits lastPoint_{};
    Vector2F lastScreen_;
};

} // namespace

void DrawPlayLines(const GameWrapper& game, CanvasWrapper& canvas,
                   const std::vector<PlayLine>& finished, const PlayLine& current) {
    const CameraWrapper camera = game.GetCamera();
    if (camera.IsNull()) {
        return;
    }
    // Set before the check for segments, so the canvas colour changes even when no line is drawn.
    canvas.SetColor(255, 255, 0, 255);

    auto hasSegment = [](const PlayLine& line) { return line.size() >= 2; };
    if (!hasSegment(current) && std::none_of(finished.begin(), finished.end(), hasSegment)) {
        return; // no segment: the camera and canvas need not be read
    }
    const ViewVolume volume = BuildViewVolume(canvas, camera, kViewNear, kViewFar);
    LinePainter painter(canvas, volume);
    for (const PlayLine& line : finished) {
        painter.Paint(line);
    }
    painter.Paint(current);
}

} // namespace tactora
