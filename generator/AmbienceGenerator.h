#pragma once
// Synthesises the eight decorrelated source channels of a texture.
#include <cstdint>

#include "generator/RandomSource.h"
#include "generator/SourceSet.h"

namespace kivander {

constexpr int kSourceChannels = 8;
constexpr int kMaxBlock = 8192;

struct AmbienceGenerator {
    int sampleRate = 44100;
    SourceSet sources;
    RandomSource random;

    explicit AmbienceGenerator(std::uint32_t seed) : random(seed) {}

    void setSampleRate(int rate) {
        sampleRate = rate;
        sources.setSampleRate(rate);
    }

    // Overwrites out[c][0..n-1] for c < channels (at most 8 channels and 8192 samples).
    void process(float* const* out, int channels, int n);
};

} // namespace kivander
