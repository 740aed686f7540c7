#pragma once
// Slow random gusts of the spectral noise: a smoothed random value, about
// normally distributed with unit spread, that swells the whole envelope by a
// set number of dB and lifts the resonance peaks (the whistle rises with the
// gust). Off while rate or depth is zero: it then draws nothing from the
// shared random source and leaves the envelope exactly as it was.
#include <cstdint>

#include "preset/PresetImage.h"
#include "generator/RandomSource.h"
#include "generator/SpectralUnits.h"

namespace kivander {

struct GustModulator {
    // Byte units of the preset's gust bytes.
    static constexpr float kRateStepHz = 0.01f;
    static constexpr float kDepthStepDb = 0.1f;

    std::int32_t sampleRate = 44100;
    float rateHz = 0.0f;
    float depthDb = 0.0f; // spread of the gust's level swing
    float scale = 0.0f;   // brings the smoothed draws to unit spread
    float value = 0.0f;   // the current gust, clipped to +-kLimit
    OnePoleSmoother smoothers[2];

    bool active() const { return rateHz > 0.0f && depthDb > 0.0f; }
    void setParameters(GustBytes bytes);
    void setSampleRate(int rate);
    // Advances one hop and returns the linear gain of the envelope.
    float step(RandomSource& random);
    // How far the gust lifts the peaks' modulation: only gusts above the mean.
    float peakLift() const { return value > 0.0f ? 0.5f * value : 0.0f; }

private:
    void updateFilter();
};

} // namespace kivander
