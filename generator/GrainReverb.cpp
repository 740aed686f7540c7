/*
 * Builds the 16 delay lines inside one shared vector, derives each line's feedback gain from the
 * decay time and rate, and runs the network in passes of at most kStretch samples. Each pass sums
 * the channels, reads every line's outputs into taps, mixes the taps into the channels, transforms
 * the taps with the Hadamard step and writes the gained feedback back into the lines. readIndex,
 * lineOut and the line contents carry state from one pass to the next, so passes must run in
 * sample order.
 */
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

// Sizes the one storage vector: the sixteen lengths add up to 26488 samples.
constexpr int totalLineLength() {
    int total = 0;
    for (int length : GrainReverb::kLineLengths) total += length;
    return total;
}

// A pass reads all its line outputs before it writes any input, so no output inside a stretch may
// depend on an input from the same stretch.
static_assert(GrainReverb::kStretch < GrainReverb::kLineLengths[0], "a pass must not read what it writes");

} // namespace

// Every line starts empty with readIndex 0; setParameters is called so the gains match the default
// rate, decay and mix.
GrainReverb::GrainReverb() : lineStorage(totalLineLength(), 0.0f) {
    float* start = lineStorage.data();
    for (int l = 0; l < kLines; ++l) {
        lines[l] = start;
        start += kLineLengths[l];
    }
    setParameters(sampleRate, decayTime, mix);
}

void GrainReverb::setParameters(float rate, float decaySeconds, float mixShare) {
    sampleRate = rate;
    // A NaN decay fails the comparison and becomes the shortest decay; a NaN mix becomes 0.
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

void GrainReverb::hadamard(float* rows, int rowStride, int count) {
    // Four butterfly stages with strides 1, 2, 4 and 8 make the 16-point transform; each stage
    // works along all count samples.
    for (int stride = 1; stride < kLines; stride *= 2)
        for (int group = 0; group < kLines; group += 2 * stride)
            for (int j = group; j < group + stride; ++j) {
                float* x = rows + j * rowStride;
                float* y = rows + (j + stride) * rowStride;
                for (int i = 0; i < count; ++i) {
                    const float a = x[i];
                    const float b = y[i];
                    x[i] = a + b;
                    y[i] = a - b;
                }
            }
}

void GrainReverb::process(float* const* buffers, int channels, int n) {
    channels = std::min(channels, kMaxChannels);
    if (channels < 1) return;
    float* stretch[kMaxChannels];
    // n of 0 or below runs no pass; the last pass takes the n mod 256 samples left over.
    for (int done = 0; done < n; done += kStretch) {
        for (int k = 0; k < channels; ++k) stretch[k] = buffers[k] + done;
        processStretch(stretch, channels, std::min(kStretch, n - done));
    }
}

void GrainReverb::processStretch(float* const* buffers, int channels, int n) {
    std::fill(sum, sum + n, 0.0f);
    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < n; ++i) sum[i] += buffers[k][i];

    // Line outputs: every value was pushed at least 576 samples ago.
    for (int l = 0; l < kLines; ++l) {
        const float* line = lines[l];
        // A read that reaches the end of the line wraps to its start.
        const int first = std::min(n, kLineLengths[l] - readIndex[l]);
        std::copy(line + readIndex[l], line + readIndex[l] + first, taps[l]);
        std::copy(line, line + (n - first), taps[l] + first);
    }

    // Channel k hears lines k, k + channels, ... after its direct share.
    const float wet = 0.25f * (1.0f - mix);
    for (int k = 0; k < channels; ++k) {
        float* x = buffers[k];
        // scratch gathers the channel's result so that x is overwritten only after all its lines
        // have been heard; taps stay raw for the Hadamard step.
        std::fill(scratch, scratch + n, 0.0f);
        for (int l = k; l < kLines; l += channels) {
            const float* tap = taps[l];
            for (int i = 0; i < n; ++i) scratch[i] = mix * x[i] + wet * (scratch[i] + tap[i]);
        }
        std::copy(scratch, scratch + n, x);
    }

    hadamard(&taps[0][0], kStretch, n);

    // Each line's input mixes the sum with the previous sample's transformed
    // outputs; the write position trails the read position by one.
    for (int l = 0; l < kLines; ++l) {
        const float gain = lineGain[l];
        const float* fed = taps[l];
        float* in = scratch;
        // The first sample's feedback is the last transformed output of the previous pass, kept in
        // lineOut.
        in[0] = (sum[0] + lineOut[l]) * gain;
        for (int i = 1; i < n; ++i) in[i] = (sum[i] + fed[i - 1]) * gain;
        for (int i = 0; i < n; ++i) in[i] = std::fabs(in[i]) >= kFlushBelow ? in[i] : 0.0f;
        lineOut[l] = fed[n - 1];

        const int length = kLineLengths[l];
        float* line = lines[l];
        // One slot behind the read position, wrapping to the end when the read position is 0.
        const int write = readIndex[l] == 0 ? length - 1 : readIndex[l] - 1;
        const int first = std::min(n, length - write);
        std::copy(in, in + first, line + write);
        std::copy(in + first, in + n, line);
        // Both indices advance by n, so the write position stays one behind.
        readIndex[l] = (readIndex[l] + n) % length;
    }
}

} // namespace kivander
