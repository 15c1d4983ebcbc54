#include "CameraFocusController.h"

#include "sdk/input.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace tactora {

std::vector<KeyHint> playerHints;
std::array<std::string, kFocusSlotCount> focusSlots;

namespace {

constexpr std::string_view kFirstNumberKey = "One";
constexpr std::string_view kBallCamState = "CameraState_BallCam_TA";
constexpr std::string_view kCarCamState = "CameraState_Car_TA";
constexpr std::string_view kFocusNamePrefix = "Player_";

// Where the game's key event keeps the key's name index and the event type.
constexpr std::size_t kKeyIndexOffset = 4;
constexpr std::size_t kEventTypeOffset = 12;
constexpr std::uint8_t kKeyPressed = 0;

constexpr LinearColor kFocusedColor{0.0f, 0.0f, 0.0f, 1.0f};
constexpr LinearColor kFlyColor{0.15f, 0.15f, 0.15f, 1.0f};
constexpr std::int32_t kFlyGroup = 3;

// A team entry that cannot give a colour shows grey. The host answers such an entry (one that
// is no team) with the zero colour, which the bar would draw as the followed player's black;
// no real team's font colour is black and transparent at once.
LinearColor TeamColor(const ReplayServerWrapper& replay, std::uint8_t teamNum) {
    if (replay.IsNull()) {
        return kNoTeamColor;
    }
    const ArrayWrapper<TeamWrapper> teams = replay.GetTeams();
    if (teams.IsNull()) {
        return kNoTeamColor;
    }
    const TeamWrapper team = teams.Get(teamNum);
    if (team.IsNull()) {
        return kNoTeamColor;
    }
    const LinearColor color = team.GetFontColor();
    constexpr LinearColor kNoColor{0.0f, 0.0f, 0.0f, 0.0f};
    return color == kNoColor ? kNoTeamColor : color;
}

std::string PlayerName(const PriWrapper& pri) {
    return pri.GetPlayerName().ToString();
}

std::string FocusName(const PriWrapper& pri) {
    std::string name(kFocusNamePrefix);
    name += pri.GetUniqueIdWrapper().GetIdString();
    return name;
}

// Byte-wise with unsigned bytes (char_traits<char> compares as unsigned char), a prefix first.
bool NameAfter(const PriWrapper& left, const PriWrapper& right) {
    const std::string leftName = PlayerName(left);
    return leftName.compare(PlayerName(right)) > 0;
}

void ClickButton(DWORD buttonFlag) {
    INPUT input;
    std::memset(&input, 0, sizeof input);
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = buttonFlag;
    SendInput(1, &input, static_cast<int>(sizeof input));
}

struct KeyEvent {
    std::int32_t keyIndex = 0;
    std::uint8_t eventType = 0;
};

// The block belongs to the game and may sit at any alignment.
KeyEvent ReadKeyEvent(const void* params) {
    const auto* bytes = static_cast<const unsigned char*>(params);
    KeyEvent event;
    std::memcpy(&event.keyIndex, bytes + kKeyIndexOffset, sizeof event.keyIndex);
    std::memcpy(&event.eventType, bytes + kEventTypeOffset, sizeof event.eventType);
    return event;
}

} // namespace

void CameraFocusController::OnReplayTick() {
    GameWrapper game = Game();
    ReplayServerWrapper replay = game.GetGameEventAsReplay();
    if (replay.IsNull()) {
        return;
    }
    ArrayWrapper<CarWrapper> cars = replay.GetCars();
    if (cars.IsNull()) {
        return;
    }

    Roster roster;
    for (std::int32_t i = 0; i < cars.Count(); ++i) {
        CarWrapper car = cars.Get(i);
        if (car.IsNull()) {
            continue;
        }
        PriWrapper pri = car.GetPRI();
        if (pri.IsNull()) {
            continue;
        }
        roster.push_back(pri);
    }

    roster = SortRoster(std::move(roster));
    UpdateFocusSlots(roster);
    playerHints = BuildPlayerHints(std::move(roster));
}

void CameraFocusController::OnKeyPress(ActorWrapper /*caller*/, void* params,
                                       std::string /*eventName*/) {
    GameWrapper game = Game();
    if (!game.IsInReplay()) {
        return;
    }
    // Never cached: the name table is the game's.
    const std::int32_t one = game.GetFNameIndexByString(std::string(kFirstNumberKey));
    if (params == nullptr) {
        return;
    }
    const KeyEvent event = ReadKeyEvent(params);

    // 64-bit, so that a "One" near either end of the index range cannot overflow.
    const std::int64_t key = event.keyIndex;
    const std::int64_t first = one;
    const std::int64_t slots = CountFocusSlots(); // the Fly key is the one after the last slot
    const bool playerKey = event.eventType == kKeyPressed && key >= first && key < first + slots;
    const bool flyKey = key == first + slots;
    if (!playerKey && !flyKey) {
        return;
    }
    CameraWrapper camera = game.GetCamera();
    if (camera.IsNull()) {
        return;
    }

    if (flyKey) {
        camera.SetFlyCamBallTargetMode();
        ClickButton(MOUSEEVENTF_LEFTDOWN);
        ClickButton(MOUSEEVENTF_LEFTUP);
        return;
    }
    const std::string focusName = focusSlots[static_cast<std::size_t>(key - first)];
    const std::string state = camera.GetCameraState();
    if (state != kBallCamState && state != kCarCamState) {
        // From any other camera state the game wants its ball-target mode and three right
        // clicks before it follows a focus actor.
        camera.SetFlyCamBallTargetMode();
        camera.SetFocusActor(focusName);
        for (int click = 0; click < 3; ++click) {
            ClickButton(MOUSEEVENTF_RIGHTDOWN);
            ClickButton(MOUSEEVENTF_RIGHTUP);
        }
    } else {
        camera.SetFocusActor(focusName);
    }
}

Roster CameraFocusController::SortRoster(Roster roster) {
    const Roster byName = SortByName(std::move(roster));
    Roster sorted;
    sorted.reserve(byName.size());
    for (const std::uint8_t team : {std::uint8_t{0}, std::uint8_t{1}}) {
        for (const PriWrapper& pri : byName) {
            if (pri.GetTeamNum() == team) {
                sorted.push_back(pri);
            }
        }
    }
    return sorted;
}

Roster CameraFocusController::SortByName(Roster roster) {
    const std::size_t size = roster.size();
    for (std::size_t pass = 0; pass + 1 < size; ++pass) {
        for (std::size_t j = 0; j + 1 < size - pass; ++j) {
            if (NameAfter(roster[j], roster[j + 1])) {
                std::swap(roster[j], roster[j + 1]);
            }
        }
    }
    return roster;
}

void CameraFocusController::UpdateFocusSlots(Roster roster) {
    // Slots past this roster are emptied so that no number key reaches a player who has left.
    for (std::size_t i = 0; i < kFocusSlotCount; ++i) {
        focusSlots[i] = i < roster.size() ? FocusName(roster[i]) : std::string();
    }
}

std::vector<KeyHint> CameraFocusController::BuildPlayerHints(Roster roster) {
    GameWrapper game = Game();
    ReplayServerWrapper replay = game.GetGameEventAsReplay();

    // Players past the last slot have no number key, so they get no hint either.
    const std::size_t shown = std::min(roster.size(), kFocusSlotCount);
    std::vector<KeyHint> hints;
    hints.reserve(shown + 1);
    for (std::size_t i = 0; i < shown; ++i) {
        const PriWrapper& pri = roster[i];
        const std::uint8_t teamNum = pri.GetTeamNum();

        LinearColor color = TeamColor(replay, teamNum);

        CameraWrapper camera = game.GetCamera();
        if (!camera.IsNull() && camera.GetFocusActor() == FocusName(pri)) {
            color = kFocusedColor;
        }

        hints.push_back(KeyHint{std::to_string(i + 1), PlayerName(pri), teamNum == 0, color,
                                std::int32_t{teamNum}});
    }
    hints.push_back(
        KeyHint{std::to_string(CountFocusSlots() + 1), "Fly", false, kFlyColor, kFlyGroup});
    return hints;
}

std::int32_t CameraFocusController::CountFocusSlots() {
    std::int32_t count = 0;
    for (const auto& slot : focusSlots) {
        count += slot.empty() ? 0 : 1;
    }
    return count;
}

} // namespace tactora
