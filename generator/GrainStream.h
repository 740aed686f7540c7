#pragma once
// A stream of short recorded events (drops, bubbles, crackles) from a grain pack.
#include "engine/PresetImage.h"
#include "generator/RandomSource.h"

namespace kivander {

struct GrainStream {
    void setParameters(const GrainStreamParams&) {}
    void setSampleRate(int) {}
    // Adds this stream's grains to one zeroed 2048-sample grain block.
    void render(float* const* grainBuffers, int channels, float modA, float intensity, RandomSource& random) {
        (void)grainBuffers;
        (void)channels;
        (void)modA;
        (void)intensity;
        (void)random;
    }
};

} // namespace kivander
