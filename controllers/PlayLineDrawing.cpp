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

namespace {

// Segments are placed against the volume a block at a time; a block straddling a face is
// halved until the halves are decided or small enough to cut segment by segment.
constexpr std::size_t kBlockSegments = 256;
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
        if (line.size() < 2) {
            return;
        }
        const std::size_t segments = line.size() - 1;
        for (std::size_t first = 0; first < segments; first += kBlockSegments) {
            PaintRange(line.data(), first, std::min(segments, first + kBlockSegments));
        }
    }

private:
    // Segments first to last - 1; segment k joins points k and k + 1.
    void PaintRange(const Vector* points, std::size_t first, std::size_t last) {
        switch (PlaceBounds(volume_, BoundsOf(points + first, last - first + 1))) {
        case Placement::Outside:
            return;
        case Placement::Inside:
            for (std::size_t k = first; k < last; ++k) {
                Draw({points[k], points[k + 1]});
            }
            return;
        case Placement::Straddling:
            if (last - first <= kLeafSegments) {
                PaintEach(points, first, last);
            } else {
                const std::size_t middle = first + (last - first) / 2;
                PaintRange(points, first, middle);
                PaintRange(points, middle, last);
            }
            return;
        }
    }

    void PaintEach(const Vector* points, std::size_t first, std::size_t last) {
        bool startIn = ContainsPoint(volume_, points[first], 0.0f);
        for (std::size_t k = first; k < last; ++k) {
            const Segment segment{points[k], points[k + 1]};
            const bool endIn = ContainsPoint(volume_, segment.end, 0.0f);
            if (startIn && endIn) {
                Draw(segment); // what ClipSegment returns for two ends inside
            } else if (startIn || endIn ||
                       PlaceBounds(volume_, BoundsOf(points + k, 2)) != Placement::Outside) {
                if (const std::optional<Segment> shown = ClipSegment(segment, volume_)) {
                    Draw(*shown);
                }
            }
            startIn = endIn;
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
