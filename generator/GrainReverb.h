#pragma once
// Short diffuse room for the grains: a feedback delay network of 16 prime
// length lines mixed through a Hadamard matrix. Every line hears the mono sum
// of the channels; channel k listens to lines k, k + channels, ... so the
// room also spreads each grain across the channels.
#include <vector>

#include "generator/DelayLine.h"

namespace kivander {

struct GrainReverb {
    static constexpr int kLines = 16;
    static constexpr int kLineLengths[kLines] = {577,  701,  839,  983,  1109, 1277, 1429, 1559,
                                                 1699, 1871, 2017, 2161, 2339, 2473, 2663, 2791};
    static constexpr int kMaxChannels = 8;

    float sampleRate = 44100.0f;
    float decayTime = 0.5f; // seconds for the feedback to fall by 60 dB
    float mix = 0.3f;       // direct share 0..1
    std::vector<DelayLine> lines;
    float lineOut[kLines] = {};
    float lineGain[kLines] = {};

    GrainReverb();

    // Decay times of 0 or below count as 1e-10 s, above 100 s as 100 s;
    // the mix is clamped to 0..1.
    void setParameters(float sampleRate, float decaySeconds, float mix);
    // Processes n samples of `channels` (1..8) buffers in place.
    void process(float* const* buffers, int channels, int n);

    // The unscaled 16-point Hadamard transform, in place: 4 times an
    // orthogonal matrix, hence the 0.25 in the line gains.
    static void hadamard(float* x);
};

} // namespace kivander
