#pragma once
// The one pseudo-random source of the sound units and the random walk:
// uniform integers over 0..32767. Seeded explicitly so that renders and
// tests can be reproduced; the default seed is the wall-clock time.
#include <cstdint>
#include <ctime>

namespace kivander {

class RandomSource {
public:
    static constexpr int kMax = 32767;

    explicit RandomSource(std::uint32_t seed = timeSeed()) : state(seed) {}

    static std::uint32_t timeSeed() { return static_cast<std::uint32_t>(std::time(nullptr)); }

    void seed(std::uint32_t s) { state = s; }

    int next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fffu);
    }

    // A draw mapped to [0, 1].
    float unit() { return static_cast<float>(next()) / static_cast<float>(kMax); }

private:
    std::uint32_t state;
};

} // namespace kivander
