#include "generator/AmbienceGenerator.h"

#include <algorithm>

namespace kivander {

void AmbienceGenerator::process(float* const* out, int channels, int n) {
    channels = std::min(channels, kSourceChannels);
    n = std::min(n, kMaxBlock);
    for (int c = 0; c < channels; ++c) std::fill(out[c], out[c] + n, 0.0f);
}

} // namespace kivander
