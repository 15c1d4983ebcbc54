#include "PlayLine.h"

namespace tactora {

PlayLine::PlayLine(std::initializer_list<Vector> points) {
    for (const Vector& point : points) {
        push_back(point);
    }
}

void PlayLine::push_back(Vector point) {
    const std::size_t index = points_.size();
    points_.push_back(point);
    const Bounds alone = BoundsOf(&point, 1);
    // The point starts segment index, in block index / kBlockSegments; it also ends the
    // segment before, which may lie in the block before.
    const std::size_t block = index / kBlockSegments;
    if (block == blocks_.size()) {
        blocks_.push_back(alone);
    } else {
        blocks_[block] = Merge(blocks_[block], alone);
    }
    if (index % kBlockSegments == 0 && block > 0) {
        blocks_[block - 1] = Merge(blocks_[block - 1], alone);
    }
}

void PlayLine::clear() {
    points_.clear();
    blocks_.clear();
}

} // namespace tactora
