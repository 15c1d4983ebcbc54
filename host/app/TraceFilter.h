#pragma once

// Which SDK calls a trace keeps (--trace-calls): names or patterns with `*` for any run of
// characters, separated by commas, such as "CameraWrapper::*,SendInput".

#include "host/world/CallLog.h"

#include <array>
#include <string>
#include <string_view>

namespace host::app {

// Whether `name` matches `pattern`, where `*` stands for any run of characters.
bool MatchesPattern(std::string_view pattern, std::string_view name);

class TraceFilter {
public:
    // Keeps every call.
    TraceFilter();
    // Keeps the calls that match one of the patterns. Throws std::invalid_argument when a
    // pattern is empty or matches no call, with a message that names it.
    explicit TraceFilter(std::string_view patterns);

    bool Keeps(Call call) const { return keep_[static_cast<std::size_t>(call)]; }
    bool KeepsAll() const;

private:
    std::array<bool, kCallKinds> keep_{};
};

} // namespace host::app
