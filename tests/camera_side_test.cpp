// set_camera_side on the loaded plugin: the two fixed poses and the words that pick them.

#include "HostFixture.h"

#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// Values unlike either pose, so that a camera left alone can be told from one that was placed.
constexpr Vector kStartLocation{1.0f, 2.0f, 3.0f};
constexpr Rotator kStartRotation{4, 5, 6};

class CameraSide : public HostFixture {
protected:
    // The focus and fly mode start opposite to what "orange" sets, so the rows show both that
    // orange changes them and that blue keeps them.
    void resetCamera() {
        world.camera->location = kStartLocation;
        world.camera->rotation = kStartRotation;
        world.camera->focusActor = "Player_x";
        world.camera->flyBallTarget = false;
        startTrace();
    }

    Names calls() const {
        Names names;
        for (const auto& entry : trace) {
            names.emplace_back(host::CallName(entry.call));
        }
        return names;
    }
};

// The camera is fetched and tested before the word has any effect, so a missing or unknown word
// makes the same two calls as a missing camera.
const Names kNoMove{"GameWrapper::GetCamera", "ActorWrapper::IsNull"};
// Orange also turns on the ball target mode and clears the focus, both before the move; blue only
// moves the camera.
const Names kOrange{"GameWrapper::GetCamera",
                    "ActorWrapper::IsNull",
                    "CameraWrapper::SetFlyCamBallTargetMode",
                    "CameraWrapper::SetFocusActor",
                    "CameraWrapper::SetLocation",
                    "CameraWrapper::SetRotation"};
const Names kBlue{"GameWrapper::GetCamera", "ActorWrapper::IsNull", "CameraWrapper::SetLocation",
                  "CameraWrapper::SetRotation"};

struct SideCase {
    const char* line;
    const Names* calls;
    Vector location;
    Rotator rotation;
    const char* focus;
    bool flyMode;
};

// The two poses mirror each other: the y coordinate and the second rotation value change sign, the
// rest is equal.
constexpr Vector kOrangeEnd{0.0f, 8000.0f, 1800.0f};
constexpr Rotator kTowardsBlue{-2200, -16380, 0};
constexpr Vector kBlueEnd{0.0f, -8000.0f, 1800.0f};
constexpr Rotator kTowardsOrange{-2200, 16380, 0};

// The first argument must match in full and in case, and later ones are ignored. Quotes keep the
// space in "blue ", so it matches nothing, and an empty quoted argument still counts as the first,
// which leaves the blue behind it unread.
const SideCase kSideCases[] = {
    {"set_camera_side", &kNoMove, kStartLocation, kStartRotation, "Player_x", false},
    {"set_camera_side orange", &kOrange, kOrangeEnd, kTowardsBlue, "", true},
    {"set_camera_side orange extra", &kOrange, kOrangeEnd, kTowardsBlue, "", true},
    {"set_camera_side Orange", &kNoMove, kStartLocation, kStartRotation, "Player_x", false},
    {"set_camera_side blue", &kBlue, kBlueEnd, kTowardsOrange, "Player_x", false},
    {"set_camera_side BLUE", &kNoMove, kStartLocation, kStartRotation, "Player_x", false},
    {"set_camera_side \"blue \"", &kNoMove, kStartLocation, kStartRotation, "Player_x", false},
    {"set_camera_side \"\" blue", &kNoMove, kStartLocation, kStartRotation, "Player_x", false},
};

TEST_F(CameraSide, PlacesTheCameraAtTheNamedEnd) {
    for (const SideCase& row : kSideCases) {
        SCOPED_TRACE(row.line);
        // The rows share one camera, so each must start from the same pose.
        resetCamera();
        // The command reports success even for the rows that move nothing.
        ASSERT_TRUE(command(row.line));
        EXPECT_EQ(calls(), *row.calls);
        EXPECT_EQ(world.camera->location, row.location);
        EXPECT_EQ(world.camera->rotation, row.rotation);
        EXPECT_EQ(world.camera->focusActor, row.focus);
        EXPECT_EQ(world.camera->flyBallTarget, row.flyMode);
    }
}

TEST_F(CameraSide, ActsOutsideAReplayToo) {
    world.inReplay = false;
    resetCamera();
    command("set_camera_side blue");
    EXPECT_EQ(world.camera->location, kBlueEnd);
    EXPECT_EQ(world.camera->rotation, kTowardsOrange);
}

TEST_F(CameraSide, WithoutACameraNothingHappens) {
    world.camera.reset();
    // resetCamera would write through the camera that was just removed, so only the trace is
    // restarted.
    startTrace();
    command("set_camera_side orange");
    EXPECT_EQ(calls(), kNoMove);
}

} // namespace
