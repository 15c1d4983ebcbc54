#include "SetCameraController.h"

namespace tactora {

namespace {

// Behind either end of the field, a little short of a quarter turn off the long axis.
constexpr Vector kOrangeLocation{0.0f, 8000.0f, 1800.0f};
constexpr Rotator kOrangeRotation{-2200, -16380, 0};
constexpr Vector kBlueLocation{0.0f, -8000.0f, 1800.0f};
constexpr Rotator kBlueRotation{-2200, 16380, 0};

} // namespace

void SetCameraController::OnSetCameraSide(std::vector<std::string> words) {
    CameraWrapper camera = Game().GetCamera();
    if (camera.IsNull() || words.size() < 2) {
        return;
    }
    const std::string& side = words[1];
    if (side == "orange") {
        camera.SetFlyCamBallTargetMode();
        camera.SetFocusActor("");
        camera.SetLocation(kOrangeLocation);
        camera.SetRotation(kOrangeRotation);
    } else if (side == "blue") {
        camera.SetLocation(kBlueLocation);
        camera.SetRotation(kBlueRotation);
    }
}

} // namespace tactora
