/*
 * Wraps the replay position in both directions and floors it to a whole frame.
 */
#include "Transport.h"

#include <cmath>

namespace host::live {

void Transport::Move(double frames) {
    position_ += frames;
    const auto count = static_cast<double>(frames_);
    position_ = std::fmod(position_, count);
    // fmod keeps the dividend's sign: with 100 frames, -1 stays -1 here and becomes 99.
    if (position_ < 0) {
        position_ += count;
    }
}

std::int64_t Transport::Frame() const {
    return static_cast<std::int64_t>(std::floor(position_));
}

} // namespace host::live
