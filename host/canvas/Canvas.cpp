#include "Canvas.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace host {

std::size_t CountCodePoints(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2
                                           : lead >= 0xE0 && lead < 0xF0   ? 3
                                           : lead >= 0xF0 && lead < 0xF5   ? 4
                                                                           : 0;
        if (length == 0 || i + length > text.size()) {
            length = 1; // an invalid lead byte or a cut sequence: the byte counts alone
        } else {
            for (std::size_t k = 1; k < length; ++k) {
                if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                    length = 1;
                    break;
                }
            }
        }
        i += length;
        ++count;
    }
    return count;
}

Vector2F FixedTextMetrics(std::string_view text, float xScale, float yScale) {
    return {8.0f * static_cast<float>(CountCodePoints(text)) * xScale, 16.0f * yScale};
}

namespace {

// The camera's axes from its engine angles: yaw turns about z, pitch lifts the forward axis,
// roll turns about it.
void CameraAxes(Rotator rotation, double (&forward)[3], double (&right)[3], double (&up)[3]) {
    constexpr double kUnit = 2.0 * std::numbers::pi / 65536.0;
    const double p = rotation.Pitch * kUnit, y = rotation.Yaw * kUnit, r = rotation.Roll * kUnit;
    const double sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y),
                 sr = std::sin(r), cr = std::cos(r);
    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = sp;
    right[0] = sr * sp * cy - cr * sy;
    right[1] = sr * sp * sy + cr * cy;
    right[2] = -sr * cp;
    up[0] = -(cr * sp * cy + sr * sy);
    up[1] = cy * sr - cr * sp * sy;
    up[2] = cr * cp;
}

bool SameBits(const CameraPose& a, const CameraPose& b) {
    return std::memcmp(&a.location, &b.location, sizeof a.location) == 0 &&
           a.rotation == b.rotation && std::memcmp(&a.fov, &b.fov, sizeof a.fov) == 0;
}

} // namespace

Projection::Projection(const CameraPose& camera, Vector2 size)
    : eye_{camera.location.X, camera.location.Y, camera.location.Z}, halfWidth_(size.X * 0.5),
      halfHeight_(size.Y * 0.5),
      focal_(halfWidth_ / std::tan(camera.fov * 0.5 * std::numbers::pi / 180.0)) {
    CameraAxes(camera.rotation, forward_, right_, up_);
}

Vector2F Projection::operator()(Vector location) const {
    constexpr float kOffScreen = -1.0e6f;
    const double d[3] = {double(location.X) - eye_[0], double(location.Y) - eye_[1],
                         double(location.Z) - eye_[2]};
    auto dot = [&d](const double(&axis)[3]) {
        return d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
    };
    const double depth = dot(forward_);
    if (!(depth > 1e-3) || !std::isfinite(focal_)) {
        return {kOffScreen, kOffScreen};
    }
    const double scale = focal_ / depth;
    const double x = halfWidth_ + dot(right_) * scale;
    const double y = halfHeight_ - dot(up_) * scale;
    // Narrowing a double beyond the float range is undefined.
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    if (!(std::fabs(x) <= kFloatMax) || !(std::fabs(y) <= kFloatMax)) {
        return {kOffScreen, kOffScreen};
    }
    return {static_cast<float>(x), static_cast<float>(y)};
}

Vector2F ProjectToScreen(const CameraPose& camera, Vector2 size, Vector location) {
    return Projection(camera, size)(location);
}

Vector2F Canvas::Project(Vector location) const {
    if (!view) {
        return {};
    }
    if (!prepared_ || !SameBits(prepared_->view, *view) || prepared_->size != size) {
        prepared_.emplace(PreparedProjection{*view, size, Projection(*view, size)});
    }
    return prepared_->projection(location);
}

} // namespace host
