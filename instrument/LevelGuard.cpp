/*
 * When a sample frame's peak would pass kCeiling, the shared gain drops at once, then eases back
 * towards unity a little each sample.
 */
#include "instrument/LevelGuard.h"

#include <algorithm>

namespace kivander {

// Back up by 6 dB in 250 ms, slow enough not to pump on a burst.
void LevelGuard::setSampleRate(double rate) {
    // At 48 kHz the return takes 12000 samples, so the gain grows by a factor of 2^(1/12000) per
    // sample.
    recovery = rate > 0.0 ? static_cast<float>(std::pow(2.0, 1.0 / (0.25 * rate))) : 1.0001f;
}

void LevelGuard::process(float* const* channels, int numChannels, int numSamples) {
    for (int k = 0; k < numSamples; ++k) {
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c) {
            float& sample = channels[c][k];
            if (!std::isfinite(sample)) sample = 0.0f;
            peak = std::max(peak, std::abs(sample));
        }
        // A peak of 3.0 sets the gain to 1.778 / 3 = 0.593.
        if (peak * currentGain > kCeiling)
            currentGain = kCeiling / peak;
        else if (currentGain < 1.0f)
            currentGain = std::min(1.0f, currentGain * recovery);
        if (currentGain != 1.0f)
            for (int c = 0; c < numChannels; ++c) channels[c][k] *= currentGain;
    }
}

} // namespace kivander
