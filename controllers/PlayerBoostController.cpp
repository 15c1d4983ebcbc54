#include "PlayerBoostController.h"

#include "Truncate.h"

#include <cstdint>
#include <optional>

namespace tactora {

bool boostShown = false;

std::vector<KeyHint> PlayerBoostController::GetKeyHints() {
    return {boostHint};
}

void PlayerBoostController::ToggleBoost(std::vector<std::string> /*words*/) {
    boostShown = !boostShown;
}

void PlayerBoostController::DrawBoostAmounts(CanvasWrapper canvas) {
    const ReplayServerWrapper replay = Game().GetGameEventAsReplay();
    if (replay.IsNull()) {
        return;
    }
    const ArrayWrapper<CarWrapper> cars = replay.GetCars();
    if (cars.IsNull()) {
        return; // no car to write over
    }
    canvas.SetColor(255, 255, 255, 255);
    for (std::int32_t i = 0; i < cars.Count(); ++i) {
        const CarWrapper car = cars.Get(i);
        if (car.IsNull()) {
            continue; // no location to write at
        }
        canvas.SetPosition(canvas.Project(car.GetLocation()));
        const BoostWrapper boost = car.GetBoostComponent();
        if (boost.IsNull()) {
            continue;
        }
        // An amount with no whole number of percent (NaN, infinite, vast) shows nothing.
        const std::optional<std::int32_t> percent =
            TruncateToInt32(boost.GetCurrentBoostAmount() * 100.0f);
        if (!percent) {
            continue;
        }
        canvas.DrawString(std::to_string(*percent), 1.5f, 1.5f);
    }
}

} // namespace tactora
