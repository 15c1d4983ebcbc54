#pragma once

// The world the SDK library answers from, for as long as a scope lasts: a run of the host, a
// test, a fuzz input or a benchmark. The world that was active before is active again after.

#include "World.h"

namespace host {

class ActiveWorldScope {
public:
    explicit ActiveWorldScope(World& world) : previous_(ActiveWorld()) { SetActiveWorld(&world); }
    ~ActiveWorldScope() { SetActiveWorld(previous_); }
    ActiveWorldScope(const ActiveWorldScope&) = delete;
    ActiveWorldScope& operator=(const ActiveWorldScope&) = delete;

private:
    World* previous_;
};

} // namespace host
