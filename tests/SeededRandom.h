#pragma once

// The test and benchmark data's one source of randomness. Its sequence is the same with every
// standard library: mt19937's output is fixed by the standard, while the standard
// distributions' are not, so a seed names the same data on every platform.

#include <cstdint>
#include <random>

class SeededRandom {
public:
    explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}

    // Uniform on [low, high), from the top 24 bits of one draw.
    float Uniform(float low, float high) {
        return low + (high - low) * static_cast<float>(engine_() >> 8) * 0x1p-24f;
    }
    // Uniform on [low, high], high - low below 2^32; the bias of the remainder is negligible
    // for the spans the tests use.
    std::int32_t Int(std::int32_t low, std::int32_t high) {
        const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(high) - low) + 1u;
        return static_cast<std::int32_t>(low + static_cast<std::int64_t>(engine_() % span));
    }
    // Below count, count at least 1.
    std::uint32_t Below(std::uint32_t count) { return engine_() % count; }

private:
    std::mt19937 engine_;
};
