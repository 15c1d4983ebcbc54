#pragma once

// Single-precision vector arithmetic for the play-line geometry, in the order of operations
// the geometry relies on. Nothing guards a zero length: a zero vector normalises to NaNs.

#include "sdk/value_types.h"

#include <cmath>

namespace tactora {

constexpr Vector Add(Vector a, Vector b) {
    return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}
constexpr Vector Subtract(Vector a, Vector b) {
    return {a.X - b.X, a.Y - b.Y, a.Z - b.Z};
}
constexpr Vector Scale(Vector v, float factor) {
    return {v.X * factor, v.Y * factor, v.Z * factor};
}
constexpr Vector Divide(Vector v, float divisor) {
    return {v.X / divisor, v.Y / divisor, v.Z / divisor};
}
constexpr float Dot(Vector a, Vector b) {
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}
constexpr Vector Cross(Vector u, Vector v) {
    return {u.Y * v.Z - u.Z * v.Y, u.Z * v.X - u.X * v.Z, u.X * v.Y - u.Y * v.X};
}
inline float Length(Vector v) {
    return std::sqrt(Dot(v, v));
}
inline Vector Normalize(Vector v) {
    return Divide(v, Length(v));
}

} // namespace tactora
