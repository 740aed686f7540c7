#pragma once
// Slow random gusts of the spectral noise: band-passed random draws around
// the set rate, so the swells rise and fall about the level the pad sets and
// leave no long lulls or surges, softly bounded so that the envelope swings
// by at most the set number of dB either way. The resonance peaks follow (the
// whistle rises with the gust and sinks in the lull). Off while rate or depth
// is zero: it then draws nothing from the shared random source and leaves the
// envelope exactly as it was.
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
    float depthDb = 0.0f; // largest swing of the level either way
    float scale = 0.0f;   // brings the filtered draws to unit spread
    float value = 0.0f;   // the current gust, within -1..1
    OnePoleSmoother lowPasses[2];
    OnePoleSmoother highPasses[2]; // their input minus their state is the high pass

    bool active() const { return rateHz > 0.0f && depthDb > 0.0f; }
    void setParameters(GustBytes bytes);
    void setSampleRate(int rate);
    // Advances one hop and returns the linear gain of the envelope.
    float step(RandomSource& random);
    // How far the gust moves the peaks' modulation, up in a gust, down in a lull.
    float peakLift() const { return 0.5f * value; }

private:
    void updateFilter();
    float filter(float x);
};

} // namespace kivander
