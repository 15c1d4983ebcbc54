#pragma once

// The points of one play line, oldest first. Besides the points, a line keeps the bounds of
// each block of its segments, so that drawing a frame can pass over a block out of view
// without reading its points: about 0.2 byte per point on top of the points' 12.

#include "geometry/Bounds.h"
#include "sdk/value_types.h"

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace tactora {

class PlayLine {
public:
    // Segments per block; segment k joins points k and k + 1.
    static constexpr std::size_t kBlockSegments = 128;

    PlayLine() = default;
    PlayLine(std::initializer_list<Vector> points);

    void push_back(Vector point);
    void clear();

    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    std::size_t capacity() const { return points_.capacity(); }
    // The memory the line holds: points and block bounds, spare capacity included.
    std::size_t StoredBytes() const {
        return points_.capacity() * sizeof(Vector) + blocks_.capacity() * sizeof(Bounds);
    }
    const Vector* data() const { return points_.data(); }
    const Vector& operator[](std::size_t i) const { return points_[i]; }
    const Vector& back() const { return points_.back(); }
    std::vector<Vector>::const_iterator begin() const { return points_.begin(); }
    std::vector<Vector>::const_iterator end() const { return points_.end(); }

    // Block b holds the segments from b * kBlockSegments up to the next block or the last
    // segment; its bounds hold the points at both ends of each. A line of fewer than two
    // points has no block.
    std::size_t Blocks() const {
        return points_.size() < 2 ? 0 : (points_.size() - 2) / kBlockSegments + 1;
    }
    const Bounds& BlockBounds(std::size_t block) const { return blocks_[block]; }

private:
    std::vector<Vector> points_;
    std::vector<Bounds> blocks_;
};

} // namespace tactora
