#include "Canvas.h"

#include <cmath>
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

struct Axes {
    double forward[3], right[3], up[3];
};

// The camera's axes from its engine angles: yaw turns about z, pitch lifts the forward axis,
// roll turns about it.
Axes CameraAxes(Rotator rotation) {
    constexpr double kUnit = 2.0 * std::numbers::pi / 65536.0;
    const double p = rotation.Pitch * kUnit, y = rotation.Yaw * kUnit, r = rotation.Roll * kUnit;
    const double sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y),
                 sr = std::sin(r), cr = std::cos(r);
    return {{cp * cy, cp * sy, sp},
            {sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, -sr * cp},
            {-(cr * sp * cy + sr * sy), cy * sr - cr * sp * sy, cr * cp}};
}

} // namespace

Vector2F ProjectToScreen(const CameraPose& camera, Vector2 size, Vector location) {
    constexpr float kOffScreen = -1.0e6f;
    const Axes axes = CameraAxes(camera.rotation);
    const double d[3] = {double(location.X) - camera.location.X,
                         double(location.Y) - camera.location.Y,
                         double(location.Z) - camera.location.Z};
    auto dot = [&d](const double (&axis)[3]) {
        return d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
    };
    const double depth = dot(axes.forward);
    const double halfWidth = size.X * 0.5;
    const double focal = halfWidth / std::tan(camera.fov * 0.5 * std::numbers::pi / 180.0);
    if (!(depth > 1e-3) || !std::isfinite(focal)) {
        return {kOffScreen, kOffScreen};
    }
    const double x = halfWidth + dot(axes.right) / depth * focal;
    const double y = size.Y * 0.5 - dot(axes.up) / depth * focal;
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return {kOffScreen, kOffScreen};
    }
    return {static_cast<float>(x), static_cast<float>(y)};
}

} // namespace host
