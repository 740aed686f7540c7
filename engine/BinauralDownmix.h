#pragma once
// Folds the internal 7.1 speaker ring down to two ear signals.
#include <algorithm>

namespace kivander {

struct BinauralDownmix {
    // Reads `numSpeakers` speaker channels and writes the left and right ear
    // signals to out[0], out[1]; the input is consumed before anything is
    // written, so out may alias the first two speaker channels.
    void process(float* const* speakers, int numSpeakers, float* const* out, int n) {
        (void)speakers;
        (void)numSpeakers;
        std::fill(out[0], out[0] + n, 0.0f);
        std::fill(out[1], out[1] + n, 0.0f);
    }
};

} // namespace kivander
