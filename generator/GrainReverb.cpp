#include "generator/GrainReverb.h"

#include <algorithm>
#include <cmath>

namespace kivander {

namespace {

constexpr float kShortestDecay = 1.0e-10f;
// Keeps every line's loop gain clearly below 1.
constexpr float kLongestDecay = 100.0f;
// Line inputs below this are flushed: a dying tail never turns denormal.
constexpr float kFlushBelow = 1.0e-30f;

} // namespace

GrainReverb::GrainReverb() {
    lines.reserve(kLines);
    for (int length : kLineLengths) lines.emplace_back(length);
    setParameters(sampleRate, decayTime, mix);
}

void GrainReverb::setParameters(float rate, float decaySeconds, float mixShare) {
    sampleRate = rate;
    decayTime = decaySeconds > kShortestDecay ? std::min(decaySeconds, kLongestDecay) : kShortestDecay;
    mix = mixShare > 0.0f ? std::min(mixShare, 1.0f) : 0.0f;
    const float span = decayTime * sampleRate;
    for (int l = 0; l < kLines; ++l) {
        // 60 dB over the decay time; 0.25 normalises the unscaled Hadamard.
        const double exponent = -3.0 * kLineLengths[l] / static_cast<double>(span);
        const float fall = span > 0.0f ? std::pow(10.0f, static_cast<float>(exponent)) : 0.0f;
        lineGain[l] = static_cast<float>(0.25 * fall);
    }
}

void GrainReverb::hadamard(float* x) {
    for (int stride = 1; stride < kLines; stride *= 2)
        for (int group = 0; group < kLines; group += 2 * stride)
            for (int j = group; j < group + stride; ++j) {
                const float a = x[j];
                const float b = x[j + stride];
                x[j] = a + b;
                x[j + stride] = a - b;
            }
}

void GrainReverb::process(float* const* buffers, int channels, int n) {
    channels = std::min(channels, kMaxChannels);
    if (channels < 1) return;
    const float wet = 0.25f * (1.0f - mix);
    float x[kMaxChannels];
    for (int i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < channels; ++k) {
            x[k] = buffers[k][i];
            sum += x[k];
        }
        for (int l = 0; l < kLines; ++l) {
            float in = (sum + lineOut[l]) * lineGain[l];
            if (!(std::fabs(in) >= kFlushBelow)) in = 0.0f;
            lineOut[l] = lines[l].push(in);
        }
        for (int k = 0; k < channels; ++k) {
            float y = 0.0f;
            for (int l = k; l < kLines; l += channels) y = mix * x[k] + wet * (y + lineOut[l]);
            buffers[k][i] = y;
        }
        hadamard(lineOut);
    }
}

} // namespace kivander
