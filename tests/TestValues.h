#pragma once

// What many tests share: the odd floats the host may hand the plugin, and the plain values of
// recorded calls.

#include "host/world/CallLog.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// A recorded text, integer or call-back (recorded as null).
inline host::TraceValue TracedText(std::string_view text) {
    return std::string(text);
}
inline host::TraceValue TracedInt(std::int64_t value) {
    return value;
}
inline const host::TraceValue kTracedCallback{nullptr};

// The SDK names of the recorded calls, in order ("GameWrapper::GetCamera").
inline std::vector<std::string> CallNames(const std::vector<host::TraceEntry>& trace) {
    std::vector<std::string> names;
    names.reserve(trace.size());
    for (const host::TraceEntry& entry : trace) {
        names.emplace_back(host::CallName(entry.call));
    }
    return names;
}
