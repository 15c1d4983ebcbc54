#pragma once

#include <cstdint>
#include <optional>

namespace tactora {

// A float truncated toward zero to a 32-bit integer, or nothing when the value has no such
// integer (NaN, an infinity, or beyond the range): converting those would be undefined.
constexpr std::optional<std::int32_t> TruncateToInt32(float value) {
    // -2^31 and 2^31 are exact floats; the comparisons are false for NaN.
    if (value >= -2147483648.0f && value < 2147483648.0f) {
        return static_cast<std::int32_t>(value);
    }
    return std::nullopt;
}

} // namespace tactora
