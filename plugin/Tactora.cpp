/*
 * Connects the controllers to the host and draws the replay overlay. onLoad needs the host's two
 * handles; it builds the controllers, lists them in controllerRegistry, then gives the host
 * call-backs for commands, key presses and replay ticks. From then on control arrives through
 * those call-backs: Render, in a replay, collects the hints of the registered controllers into
 * legendHints, draws the legend from them and then adds what the flags drawingLine, crosshairShown
 * and boostShown ask for.
 */
#include "Tactora.h"

#include "overlay/KeyLegend.h"
#include "registry.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tactora {

namespace {

constexpr std::uint8_t kCommandPermission = 64;

// A command call-back: the controller's handler together with a share of the controller, so
// the host's copy keeps the controller alive.
template <class Controller>
CommandCallback Handler(std::shared_ptr<Controller> controller,
                        void (Controller::*handler)(std::vector<std::string>)) {
    // The pointer is moved into the closure, so a registered command holds its own share, separate
    // from the global pointer in the registry.
    return [controller = std::move(controller), handler](std::vector<std::string> words) {
        ((*controller).*handler)(std::move(words));
    };
}

} // namespace

// Returns a copy of the handle, or a null handle when the plugin or its gameHandle is missing, so
// callers need no pointer check of their own.
GameWrapper GameOf(const Tactora* plugin) {
    if (plugin == nullptr || !plugin->gameHandle) {
        return GameWrapper{};
    }
    return *plugin->gameHandle;
}

void Tactora::onLoad() {
    // Both handles are the host's to fill before this call; without them there is nothing to
    // wire to.
    if (!commandManager || !gameHandle) {
        return;
    }

    // The controllers must exist before the registrations below: Handler and the event hooks copy
    // these pointers as they are, so a copy taken earlier would stay null or keep a previous
    // load's controller.
    playLineController = std::make_shared<PlayLineController>(this);
    crosshairController = std::make_shared<CrosshairController>(this);
    playerBoostController = std::make_shared<PlayerBoostController>(this);
    setCameraController = std::make_shared<SetCameraController>(this);
    cameraFocusController = std::make_shared<CameraFocusController>(this);
    hideHudController = std::make_shared<HideHudController>(this);

    // A host may keep the module resident across unload and reload, and the registry with it:
    // start afresh so that every controller, and every legend hint, appears once.
    controllerRegistry.clear();
    // Legend slots are counted across the whole list. If the first controller gives two hints, the
    // next one's first hint gets slot 2, at x = 20 + 2 * 130 = 280 unless it is pinned.
    controllerRegistry.push_back(playLineController);
    controllerRegistry.push_back(crosshairController);
    controllerRegistry.push_back(playerBoostController);
    controllerRegistry.push_back(setCameraController);
    controllerRegistry.push_back(cameraFocusController);
    controllerRegistry.push_back(hideHudController);

    CVarManagerWrapper& commands = *commandManager;
    commands.registerNotifier("draw_line",
                              Handler(playLineController, &PlayLineController::ToggleDrawing),
                              "Starts/stops drawing play line", kCommandPermission);
    commands.registerNotifier("clear_line",
                              Handler(playLineController, &PlayLineController::ClearLines),
                              "Clears the play line", kCommandPermission);
    commands.registerNotifier("show_player_boost",
                              Handler(playerBoostController, &PlayerBoostController::ToggleBoost),
                              "Shows player boost amounts", kCommandPermission);
    commands.registerNotifier("show_crosshair",
                              Handler(crosshairController, &CrosshairController::ToggleCrosshair),
                              "Shows a crosshair for drawing play lines", kCommandPermission);
    commands.registerNotifier("set_camera_side",
                              Handler(setCameraController, &SetCameraController::OnSetCameraSide),
                              "Sets camera position to blue/orange side", kCommandPermission);
    commands.registerNotifier("hide_hud", Handler(hideHudController, &HideHudController::ToggleHud),
                              "Shows/hides the hud", kCommandPermission);

    // A bind refers to its command by name, so the spelling must match a registration above;
    // set_camera_side gets no key here.
    commands.setBind("B", "show_player_boost");
    commands.setBind("X", "show_crosshair");
    commands.setBind("V", "draw_line");
    commands.setBind("C", "clear_line");
    commands.setBind("O", "hide_hud");

    GameWrapper& game = *gameHandle;
    game.RegisterDrawable([plugin = this](CanvasWrapper canvas) { plugin->Render(canvas); });
    game.HookEventWithCaller<ActorWrapper>(
        "Function TAGame.GameViewportClient_TA.HandleKeyPress",
        [focus = cameraFocusController](ActorWrapper caller, void* params, std::string name) {
            focus->OnKeyPress(caller, params, std::move(name));
        });
    game.HookEventPost("Function TAGame.Replay_TA.Tick",
                       [focus = cameraFocusController](std::string) { focus->OnReplayTick(); });
}

void Tactora::onUnload() {}

void Tactora::Render(CanvasWrapper canvas) {
    // An empty gameHandle turns into a null handle, so IsInReplay can be called without a branch
    // of its own.
    GameWrapper game = gameHandle ? *gameHandle : GameWrapper{};
    if (!game.IsInReplay()) {
        return;
    }

    legendHints.clear(); // keeps the storage for the next frame
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(controllerRegistry.size()); ++i) {
        for (KeyHint& hint : controllerRegistry[static_cast<std::size_t>(i)]->GetKeyHints()) {
            legendHints.push_back(std::move(hint));
        }
    }

    DrawKeyLegend(canvas);

    if (playLineController) {
        // Extending comes before drawing so that what ExtendLine adds can appear in this same
        // frame. DrawLines is called whether or not drawingLine is set, so ending a line does not
        // by itself end its display.
        if (drawingLine) {
            playLineController->ExtendLine(canvas);
        }
        playLineController->DrawLines(canvas);
    }

    if (crosshairShown) {
        DrawCrosshair(canvas);
    }

    if (boostShown && playerBoostController) {
        playerBoostController->DrawBoostAmounts(canvas);
    }
}

} // namespace tactora
