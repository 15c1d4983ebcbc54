#pragma once

// The free camera: while no player is followed, the mouse turns it and W/A/S/D/Q/E fly it, as
// the router hands them over (only while the fly button is held: InputMap.h). Once the user has
// moved it, it stays where the last frame left it (the plugin's own moves included) rather than
// where the replay's script would put it, until Home gives it back.

#include "InputMap.h"
#include "host/world/World.h"

#include <optional>

namespace host::live {

class FlyCamera {
public:
    // Mouse movement in pixels, added up until the next frame.
    void Turn(double x, double y) {
        turnX_ += x;
        turnY_ += y;
    }
    // The keys' flight for the next frame.
    void Fly(const Flight& flight) { flight_ = flight; }
    // Home: the replay's script has the camera again, from this frame on.
    void GiveBack() { owned_ = false; }
    // A fixed view, for the benchmark.
    void Pin(const CameraPose& pose) { pinned_ = pose; }

    // After the world moved to the frame: where the user flew the camera, `seconds` after the
    // frame before. Returns the pose given to the camera, or none when the script has it.
    std::optional<CameraPose> Steer(World& world, double seconds);
    // After the frame: the camera as it was left, the start of the next frame's flight.
    void Remember(const World& world) { last_ = world.CameraPoseNow(); }

    bool Owned() const { return owned_; }
    // Whether the last frame's camera was the user's: taken, and no player followed.
    bool Flown() const { return flown_; }

private:
    bool owned_ = false;
    bool flown_ = false;
    Flight flight_;
    std::optional<CameraPose> last_;
    std::optional<CameraPose> pinned_;
    double turnX_ = 0.0, turnY_ = 0.0;
};

} // namespace host::live
