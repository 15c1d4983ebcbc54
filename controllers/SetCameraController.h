#pragma once

#include "ControllerBase.h"

#include <string>
#include <vector>

namespace tactora {

// Puts the camera at a fixed pose behind the blue or the orange end of the field.
class SetCameraController final : public ControllerBase {
public:
    using ControllerBase::ControllerBase;

    void OnSetCameraSide(std::vector<std::string> words); // set_camera_side blue|orange
};

} // namespace tactora
