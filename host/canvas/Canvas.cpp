/*
 * Measures UTF-8 text and projects world points to pixels. Text width rests on counting code
 * points, with Utf8SequenceLength checking each sequence. A Projection turns the camera's angles
 * into axes and a focal length once, after which a point needs only dot products and a division.
 * Canvas::Project keeps its last projection for reuse, while ProjectToScreen builds a new one on
 * each call.
 */
#include "Canvas.h"
#include "EngineAngles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    if (length >= 3) {
        const unsigned char second = byte(at + 1);
        // These leads allow only part of the continuation range: ED A0 80 would decode to the
        // surrogate U+D800, and F0 8F BF BF to U+FFFF, which fits in three bytes.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return 0;
        }
    }
    return length;
}

std::size_t CountCodePoints(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        // An invalid byte gives length 0; the minimum of 1 keeps the loop moving.
        i += std::max<std::size_t>(1, Utf8SequenceLength(text, i));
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
    const double p = RadiansOfUnits(rotation.Pitch), y = RadiansOfUnits(rotation.Yaw),
                 r = RadiansOfUnits(rotation.Roll);
    const double sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y),
                 sr = std::sin(r), cr = std::cos(r);
    // The axes are perpendicular unit vectors; with all angles zero they are (1,0,0), (0,1,0) and
    // (0,0,1).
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

// Comparing the floats' bits lets a NaN equal itself, so it does not force a rebuild for each
// point; 0 and -0 differ, which costs only a rebuild.
bool SameBits(const CameraPose& a, const CameraPose& b) {
    return std::memcmp(&a.location, &b.location, sizeof a.location) == 0 &&
           a.rotation == b.rotation && std::memcmp(&a.fov, &b.fov, sizeof a.fov) == 0;
}

} // namespace

// At 1920 wide and 90 degrees focal_ is 960 / tan 45 = 960, so a point 100 to the right at depth
// 200 lands at x = 960 + 480 = 1440. A zero fov makes focal_ infinite, which focalFinite_ records
// for operator().
Projection::Projection(const CameraPose& camera, Vector2 size)
    : eye_{camera.location.X, camera.location.Y, camera.location.Z}, halfWidth_(size.X * 0.5),
      halfHeight_(size.Y * 0.5), focal_(halfWidth_ / std::tan(RadiansOfDegrees(camera.fov * 0.5))),
      focalFinite_(std::isfinite(focal_)) {
    CameraAxes(camera.rotation, forward_, right_, up_);
}

Vector2F ProjectToScreen(const CameraPose& camera, Vector2 size, Vector location) {
    return Projection(camera, size)(location);
}

Vector2F Canvas::Project(Vector location) const {
    if (!view) {
        return {};
    }
    // This const method changes the cache, so one canvas must not be projected through from two
    // threads at once.
    if (!prepared_ || !SameBits(prepared_->view, *view) || prepared_->size != size) {
        prepared_.emplace(PreparedProjection{*view, size, Projection(*view, size)});
    }
    return prepared_->projection(location);
}

} // namespace host
