#pragma once

#include <cstdint>
#include <type_traits>

// Plain value types shared by the host and its plugins. All are trivially copyable so that
// they cross the module boundary by value.

struct Vector {
    float X = 0, Y = 0, Z = 0;
    friend constexpr bool operator==(const Vector&, const Vector&) = default;
};

struct Vector2 {
    std::int32_t X = 0, Y = 0;
    friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
};

struct Vector2F {
    float X = 0, Y = 0;
    friend constexpr bool operator==(const Vector2F&, const Vector2F&) = default;
};

// Engine angles: 65536 units to a full turn.
struct Rotator {
    std::int32_t Pitch = 0, Yaw = 0, Roll = 0;
    friend constexpr bool operator==(const Rotator&, const Rotator&) = default;
};

struct LinearColor {
    float R = 0, G = 0, B = 0, A = 0;
    friend constexpr bool operator==(const LinearColor&, const LinearColor&) = default;
};

static_assert(std::is_trivially_copyable_v<Vector>);
static_assert(std::is_trivially_copyable_v<Vector2>);
static_assert(std::is_trivially_copyable_v<Vector2F>);
static_assert(std::is_trivially_copyable_v<Rotator>);
static_assert(std::is_trivially_copyable_v<LinearColor>);
