/*
 * Turns a parsed scenario into the state of a world at any frame. The constructor makes the
 * replay, its teams and its cars once, then calls MoveTo for frame 0. Each MoveTo finds the
 * keyframes around the frame with SpanAt, blends them, and writes the replay switch, cars, ball
 * and camera into the world. The lists must be non-empty where cars are concerned and in strictly
 * increasing frame order. A car's heading is the one value that can carry over from the call
 * before.
 */
#include "Playback.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {

namespace {

// The keyframes around a frame: the last at or before it and the weight of the next one (0
// when there is none). Before the first keyframe the first one holds.
template <class Key> struct Span {
    const Key* at = nullptr;
    // Null after the last keyframe and also before the first, so that nothing blends there.
    const Key* next = nullptr;
    double t = 0.0;
};

// Keys at 10 and 20 and frame 15 give at = 10, next = 20, t = 5 / 10 = 0.5; frame 10 gives t = 0.
// Strictly increasing frames keep the divisor above zero. The pointers point into `keys`.
template <class Key> Span<Key> SpanAt(const std::vector<Key>& keys, std::int64_t frame) {
    Span<Key> span;
    if (keys.empty()) {
        return span;
    }
    auto after = std::upper_bound(keys.begin(), keys.end(), frame,
                                  [](std::int64_t f, const Key& key) { return f < key.frame; });
    if (after == keys.begin()) {
        span.at = &keys.front();
        return span;
    }
    span.at = &*(after - 1);
    if (after != keys.end()) {
        span.next = &*after;
        span.t = static_cast<double>(frame - span.at->frame) /
                 static_cast<double>(span.next->frame - span.at->frame);
    }
    return span;
}

// In double, where the difference of two floats cannot overflow; std::lerp gives each end
// exactly and stays between them, so finite keyframes give finite values.
float Mix(float a, float b, double t) {
    return static_cast<float>(std::lerp(static_cast<double>(a), static_cast<double>(b), t));
}

Vector Mix(const Vector& a, const Vector& b, double t) {
    return {Mix(a.X, b.X, t), Mix(a.Y, b.Y, t), Mix(a.Z, b.Z, t)};
}

// Blends the plain numbers, not the shorter way round: from 65000 to 500 the middle is 32750.
std::int32_t MixAngle(std::int32_t a, std::int32_t b, double t) {
    return static_cast<std::int32_t>(
        std::lround(std::lerp(static_cast<double>(a), static_cast<double>(b), t)));
}

// Needs a span from a non-empty list, since `at` is dereferenced unchecked.
template <class Key> Vector LocationAt(const Span<Key>& span) {
    return span.next ? Mix(span.at->location, span.next->location, span.t) : span.at->location;
}

} // namespace

Playback::Playback(const Scenario& scenario, World& world) : scenario_(scenario), world_(world) {
    world_.replay = std::make_unique<Replay>();
    if (scenario_.teams) {
        world_.replay->teams.emplace();
        for (const LinearColor& color : *scenario_.teams) {
            world_.AddTeam(color);
        }
    }
    if (scenario_.players) {
        world_.replay->cars.emplace();
        for (const ScriptedPlayer& player : *scenario_.players) {
            if (player.nullCar) {
                // The null entries keep cars_ in step with the scenario's players, which MoveTo
                // indexes together.
                world_.replay->cars->items.push_back(nullptr);
                cars_.push_back(nullptr);
                continue;
            }
            Car& car = world_.AddCar(player.name, player.id, player.team, {}, std::nullopt);
            if (player.nullPri) {
                car.pri.reset();
            }
            // Until a car moves it faces the other team's end.
            car.heading =
                static_cast<float>(player.team == 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2);
            // Later MoveTo calls write through this pointer, so the car must stay at its address.
            cars_.push_back(&car);
        }
    }
    MoveTo(0);
}

void Playback::MoveTo(std::int64_t frame) {
    // The last switch at or before the frame decides; the list is in frame order.
    const auto after = std::upper_bound(
        scenario_.replay.begin(), scenario_.replay.end(), frame,
        [](std::int64_t f, const ReplaySwitch& change) { return f < change.frame; });
    // Before the first switch the replay is on: with one switch to off at 100, frames 0 to 99 are
    // on.
    world_.inReplay = after == scenario_.replay.begin() || (after - 1)->on;

    if (scenario_.players) {
        for (std::size_t i = 0; i < cars_.size(); ++i) {
            Car* car = cars_[i];
            if (car == nullptr) {
                continue;
            }
            const auto span = SpanAt((*scenario_.players)[i].car, frame);
            car->location = LocationAt(span);
            const CarKey& key = *span.at;
            // Boost blends only between two amounts. Ahead of a null one the amount holds until
            // that keyframe, and from a null one there is none until the next.
            if (span.next && key.boost && span.next->boost) {
                car->boost = Boost{Mix(*key.boost, *span.next->boost, span.t)};
            } else if (key.boost) {
                car->boost = Boost{*key.boost};
            } else {
                car->boost.reset();
            }
            if (span.next) {
                const double dx = span.next->location.X - key.location.X;
                const double dy = span.next->location.Y - key.location.Y;
                // A car that stands still, moves only vertically or has passed its last keyframe
                // keeps its heading, as so short a step gives no usable direction.
                if (std::hypot(dx, dy) > 1.0) {
                    car->heading = static_cast<float>(std::atan2(dy, dx));
                }
            }
        }
    }

    if (scenario_.ball.empty()) {
        world_.ball.reset();
    } else {
        world_.ball = LocationAt(SpanAt(scenario_.ball, frame));
    }

    const auto span = SpanAt(scenario_.camera, frame);
    if (span.at == nullptr || span.at->null) {
        world_.DirectCamera(std::nullopt, true);
        return;
    }
    // State and focus are not blended: they change at the keyframe that gives them.
    CameraShot shot = span.at->shot;
    // Ahead of a null keyframe the shot holds still until that frame.
    if (span.next && !span.next->null) {
        const CameraShot& to = span.next->shot;
        shot.location = Mix(shot.location, to.location, span.t);
        shot.rotation = {MixAngle(shot.rotation.Pitch, to.rotation.Pitch, span.t),
                         MixAngle(shot.rotation.Yaw, to.rotation.Yaw, span.t),
                         MixAngle(shot.rotation.Roll, to.rotation.Roll, span.t)};
        shot.fov = Mix(shot.fov, to.fov, span.t);
    }
    world_.DirectCamera(shot, span.at->frame == frame);
}

} // namespace host
