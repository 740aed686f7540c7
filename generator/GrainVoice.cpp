#include "generator/GrainVoice.h"

namespace kivander {

bool GrainVoice::render(float* out) {
    if (!active) return false;
    const int offset = startOffset;
    startOffset = 0;
    float* dst = out + offset;
    const int count = kGrainBlockSize - offset;

    if (step == 1 && stepFrac == 0.0f) {
        // Original pitch: a straight copy.
        const int remaining = length - pos;
        const int todo = remaining > count ? count : remaining;
        const std::int16_t* src = samples + pos;
        for (int i = 0; i < todo; ++i) dst[i] += static_cast<float>(src[i]) * gain;
        if (remaining > count) {
            pos += count;
            return true;
        }
        active = false;
        return false;
    }

    for (int i = 0; i < count; ++i) {
        // The interpolation reads pos + 1, so the grain ends at length - 2.
        if (pos > length - 2) {
            active = false;
            return false;
        }
        const float s0 = samples[pos];
        const float s1 = samples[pos + 1];
        dst[i] += (s0 + (s1 - s0) * frac) * gain;
        pos += step;
        frac += stepFrac;
        while (frac >= 1.0f) {
            frac -= 1.0f;
            ++pos;
        }
    }
    return true;
}

} // namespace kivander
