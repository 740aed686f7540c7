#pragma once
// Short diffuse room for the grains: a feedback delay network of 16 prime
// length lines mixed through a Hadamard matrix. Every line hears the mono sum
// of the channels; channel k listens to lines k, k + channels, ... so the
// room also spreads each grain across the channels.
//
// A sample's line inputs come back out no sooner than 576 samples later, so
// a stretch shorter than that is worked line by line over all its samples:
// read the outputs, tap them, mix them, write the inputs. Every loop then
// runs along the samples and vectorises, and each sample still goes through
// the same arithmetic in the same order as one worked on its own.
#include <vector>

namespace kivander {

struct GrainReverb {
    static constexpr int kLines = 16;
    static constexpr int kLineLengths[kLines] = {577,  701,  839,  983,  1109, 1277, 1429, 1559,
                                                 1699, 1871, 2017, 2161, 2339, 2473, 2663, 2791};
    static constexpr int kMaxChannels = 8;
    static constexpr int kStretch = 256; // samples per pass, below the shortest delay

    float sampleRate = 44100.0f;
    float decayTime = 0.5f; // seconds for the feedback to fall by 60 dB
    float mix = 0.3f;       // direct share 0..1
    // Line l holds kLineLengths[l] samples from lines[l]. Its output is read
    // at readIndex and its input written just before it, so a value comes
    // back out length - 1 samples after it went in.
    std::vector<float> lineStorage;
    float* lines[kLines];
    int readIndex[kLines] = {};
    float lineOut[kLines] = {}; // last outputs of the lines after the Hadamard step
    float lineGain[kLines] = {};

    GrainReverb();
    GrainReverb(const GrainReverb&) = delete;
    GrainReverb& operator=(const GrainReverb&) = delete;

    // Decay times of 0 or below count as 1e-10 s, above 100 s as 100 s;
    // the mix is clamped to 0..1.
    void setParameters(float sampleRate, float decaySeconds, float mix);
    // Processes n samples of `channels` (1..8) buffers in place.
    void process(float* const* buffers, int channels, int n);

    // The unscaled 16-point Hadamard transform of `count` vectors in place,
    // element j of vector i at rows[j * rowStride + i]: 4 times an
    // orthogonal matrix, hence the 0.25 in the line gains.
    static void hadamard(float* rows, int rowStride, int count);

private:
    void processStretch(float* const* buffers, int channels, int n);

    float sum[kStretch];
    float scratch[kStretch];      // one channel's output, then one line's input
    float taps[kLines][kStretch]; // line outputs, then their Hadamard transform
};

} // namespace kivander
