/*
 * Declares the globals through which controllers are reached: the list serves code that treats
 * them alike, as Render does when gathering hints, and the typed pointers serve calls to one
 * controller's own methods.
 */
#pragma once

#include "controllers/CameraFocusController.h"
#include "controllers/ControllerBase.h"
#include "controllers/CrosshairController.h"
#include "controllers/HideHudController.h"
#include "controllers/PlayLineController.h"
#include "controllers/PlayerBoostController.h"
#include "controllers/SetCameraController.h"

#include <memory>
#include <vector>

namespace tactora {

// Every controller, in the order the legend shows their hints.
extern std::vector<std::shared_ptr<ControllerBase>> controllerRegistry;

// Each pointer shares ownership with its entry in the list, so both must be replaced together.
extern std::shared_ptr<PlayLineController> playLineController;
extern std::shared_ptr<CrosshairController> crosshairController;
extern std::shared_ptr<PlayerBoostController> playerBoostController;
extern std::shared_ptr<SetCameraController> setCameraController;
extern std::shared_ptr<CameraFocusController> cameraFocusController;
extern std::shared_ptr<HideHudController> hideHudController;

} // namespace tactora
