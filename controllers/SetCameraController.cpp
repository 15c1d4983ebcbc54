#include "SetCameraController.h"

namespace tactora {

void SetCameraController::OnSetCameraSide(std::vector<std::string> /*words*/) {}

} // namespace tactora
