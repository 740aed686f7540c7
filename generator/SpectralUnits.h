#pragma once
// The units that build the 513-bin magnitude envelope of the spectral noise:
// a 32-band floor and resonance peaks with geometric skirts.
#include <cstdint>

#include "preset/PresetImage.h"
#include "generator/RandomSource.h"

namespace kivander {

constexpr int kHop = 256; // samples between spectral frames
constexpr int kFftSize = 1024;
constexpr int kNumBins = kFftSize / 2 + 1; // 513

// One-pole lowpass run once per hop.
struct OnePoleSmoother {
    float coefficient = 0.0f;
    float state = 0.0f;

    float step(float x) {
        state = (1.0f - coefficient) * state + coefficient * x;
        return state;
    }
};

// Coefficient of a smoother stepped every hop (256 samples) for a cut-off of
// cutoffHz. Cut-offs beyond a quarter of the hop rate saturate at 1, so very
// low engine rates cannot make the smoother unstable.
float hopSmootherCoefficient(float cutoffHz, int sampleRate);

// Spectral floor of 32 bands tiling the bins from DC upward.
struct BandShaper {
    // Band widths in bins at 44,100 Hz.
    static const std::int32_t kWidths44[kNumBands];

    std::int32_t sampleRate = 44100;
    float gain = 0.0f;
    float value[kNumBands];
    float amp[kNumBands];
    float jitter = 0.0f;
    std::int32_t width[kNumBands];

    BandShaper();
    void setParameters(const BandParams& p);
    // New widths apply at once; the amplitudes follow at the next setParameters.
    void setSampleRate(int rate);
    // Adds the floor scaled by amount a; the flicker of the upper 16 bands follows m.
    void apply(float* envelope, float a, float m, RandomSource& random) const;
};

// A spectral peak: full level out to `flat` bins each side, then falling by
// `decay` per bin until it is below 1e-7.
struct ResonancePeak {
    std::int32_t sampleRate = 44100;
    float level = 0.0f;
    float levelMod = 0.0f;
    float freq = 0.0f;
    float freqMod = 0.0f;
    float flat = 0.0f;
    float decay = 0.0f;

    void setParameters(const PeakParams& p);
    void setSampleRate(int rate) { sampleRate = rate; }
    // Centre bin for modulation b, clamped to 0..513 (513 lies above the last bin).
    int centreBin(float b) const;
    void apply(float* envelope, float a, float b) const;
};

} // namespace kivander
