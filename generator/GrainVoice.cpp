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
        const float g = gain; // a local: lets the copy vectorise
        for (int i = 0; i < todo; ++i) dst[i] += static_cast<float>(src[i]) * g;
        if (remaining > count) {
            pos += count;
            return true;
        }
        active = false;
        return false;
    }

    // The interpolation reads pos + 1, so the grain ends once pos passes
    // length - 2. A step moves at most step + 1 samples, so runs of samples
    // that cannot reach the end go without the check. The read state is kept
    // in locals: the output could otherwise alias it and force a store per sample.
    int p = pos;
    float f = frac;
    const int last = length - 2;
    const float g = gain;
    const float inc = stepFrac;
    const int stride = step;
    const std::int16_t* src = samples;
    int i = 0;
    while (i < count) {
        if (p > last) {
            active = false;
            return false;
        }
        const int safe = (last - p) / (stride + 1) + 1;
        const int end = count - i < safe ? count : i + safe;
        for (; i < end; ++i) {
            const float s0 = src[p];
            const float s1 = src[p + 1];
            dst[i] += (s0 + (s1 - s0) * f) * g;
            p += stride;
            f += inc;
            // f and inc are below 1: one carry at most.
            if (f >= 1.0f) {
                f -= 1.0f;
                ++p;
            }
        }
        pos = p;
        frac = f;
    }
    return true;
}

} // namespace kivander
