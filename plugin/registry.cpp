/*
 * Defines the shared controller list and the single typed pointer to each controller; all start
 * empty until Tactora::onLoad fills them.
 */
#include "registry.h"

namespace tactora {

std::vector<std::shared_ptr<ControllerBase>> controllerRegistry;

std::shared_ptr<PlayLineController> playLineController;
std::shared_ptr<CrosshairController> crosshairController;
std::shared_ptr<PlayerBoostController> playerBoostController;
std::shared_ptr<SetCameraController> setCameraController;
std::shared_ptr<CameraFocusController> cameraFocusController;
std::shared_ptr<HideHudController> hideHudController;

} // namespace tactora
