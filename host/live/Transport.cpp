#include "Transport.h"

#include <cmath>

namespace host::live {

void Transport::Move(double frames) {
    position_ += frames;
    const auto count = static_cast<double>(frames_);
    position_ = std::fmod(position_, count);
    if (position_ < 0) {
        position_ += count;
    }
}

std::int64_t Transport::Frame() const {
    return static_cast<std::int64_t>(std::floor(position_));
}

std::optional<std::int64_t> Transport::TakeScript(std::int64_t frame) {
    if (frame <= scripted_) {
        return std::nullopt;
    }
    const std::int64_t from = scripted_ + 1;
    scripted_ = frame;
    return from;
}

} // namespace host::live
