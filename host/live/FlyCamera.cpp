/*
 * Decides each frame whether the script or the user places the camera, and works out the user's
 * pose. Mouse turns and key flight gather between frames, Steer applies them to the pose saved by
 * Remember, and Remember must follow each frame so that the next flight starts from what was
 * shown.
 */
#include "FlyCamera.h"

#include "host/canvas/EngineAngles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host::live {

std::optional<CameraPose> FlyCamera::Steer(World& world, double seconds) {
    flown_ = false;
    if (!world.camera) {
        turnX_ = turnY_ = 0.0;
        return std::nullopt;
    }
    Camera& camera = *world.camera;
    if (pinned_) {
        camera.location = pinned_->location;
        camera.rotation = pinned_->rotation;
        camera.fov = pinned_->fov;
        return pinned_;
    }
    const double forward = flight_.forward;
    const double right = flight_.right;
    const double up = flight_.up;
    const bool moving = turnX_ != 0.0 || turnY_ != 0.0 || !flight_.Still();
    // Turns made meanwhile are dropped, or the view would swing by their sum once the camera is
    // free. Ownership is kept, so a camera the user had taken is flown on from its last pose.
    if (world.FocusedCar() != nullptr || !last_) {
        turnX_ = turnY_ = 0.0;
        return std::nullopt; // the camera follows the car the plugin focused
    }
    // Once owned, the camera goes on past this point even when nothing moves, which is what holds
    // it still against the script.
    if (!owned_ && !moving) {
        return std::nullopt;
    }
    owned_ = true;
    flown_ = true;
    CameraPose pose = *last_;
    constexpr double kUnitsPerPixel = 12.0;
    pose.rotation.Yaw += static_cast<std::int32_t>(std::lround(turnX_ * kUnitsPerPixel));
    // Moving the mouse down gives a positive turn and lowers the pitch: 10 pixels take off 120
    // units.
    pose.rotation.Pitch = std::clamp(
        pose.rotation.Pitch - static_cast<std::int32_t>(std::lround(turnY_ * kUnitsPerPixel)),
        -16000, 16000);
    turnX_ = turnY_ = 0.0;
    const double yaw = RadiansOfUnits(pose.rotation.Yaw);
    const double pitch = RadiansOfUnits(pose.rotation.Pitch);
    constexpr double kSpeed = 2000.0; // units a second
    const double step = kSpeed * seconds;
    // Sideways flight ignores pitch and so stays level. With yaw and pitch 0, a sixtieth of a
    // second of forward adds about 33.3 to X, and of right the same to Y.
    pose.location.X += static_cast<float>(
        step * (forward * std::cos(pitch) * std::cos(yaw) - right * std::sin(yaw)));
    pose.location.Y += static_cast<float>(
        step * (forward * std::cos(pitch) * std::sin(yaw) + right * std::cos(yaw)));
    pose.location.Z += static_cast<float>(step * (forward * std::sin(pitch) + up));
    // Set afresh every frame, not held against the script: Home gives the script the camera
    // back in the very next frame.
    camera.location = pose.location;
    camera.rotation = pose.rotation;
    pose.fov = camera.fov;
    return pose;
}

} // namespace host::live
