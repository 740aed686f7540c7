/*
 * Turns each ear's impulse response for each speaker channel into a spectrum once. process then
 * gathers speaker samples into kHop-sample frames. Each full frame is transformed, multiplied by
 * the filters, summed per ear, inverse-transformed and overlap-added into an output ring. process
 * reads n samples from that ring and zeroes them behind it. writePos starts kHop ahead of readPos,
 * which gives the one-frame latency.
 */
#include "engine/BinauralDownmix.h"

#include <algorithm>

#include "resources/ImpulseResponses.h"

namespace kivander {

static_assert(data::kImpulseResponseCount == BinauralDownmix::kEars * BinauralDownmix::kChannels,
              "one response per ear and internal channel");
static_assert(data::kImpulseResponseTaps + BinauralDownmix::kHop - 1 <= BinauralDownmix::kFftSize,
              "a frame's convolution must fit in one transform");
static_assert(BinauralDownmix::kRingSize % BinauralDownmix::kHop == 0,
              "frame output must never straddle the ring's end");

BinauralDownmix::BinauralDownmix() {
    // Every response has the same tap count, so the samples past the taps stay zero when this
    // buffer is reused.
    float padded[kFftSize] = {};
    for (int e = 0; e < kEars; ++e) {
        for (int c = 0; c < kChannels; ++c) {
            const float* taps = data::impulseResponses[e * kChannels + c];
            std::copy(taps, taps + data::kImpulseResponseTaps, padded);
            fft.forward(padded, filterSpectra[e][c]);
        }
    }
}

void BinauralDownmix::processFrame(int channels) {
    // Each frame's ear spectra start from zero, since every channel's product is summed into them.
    for (auto& ear : earSpectra) std::fill(ear, ear + kBins, Bin{0.0f, 0.0f});
    for (int c = 0; c < channels; ++c) {
        // A silent channel (the 7.1 ring's LFE never sounds) adds nothing.
        const float* frame = inputFrames[c];
        if (std::all_of(frame, frame + kHop, [](float v) { return v == 0.0f; })) continue;
        fft.forward(frame, spectrum);
        const Bin* hl = filterSpectra[0][c];
        const Bin* hr = filterSpectra[1][c];
        Bin* left = earSpectra[0];
        Bin* right = earSpectra[1];
        for (int k = 0; k < kBins; ++k) {
            const float re = spectrum[k].re;
            const float im = spectrum[k].im;
            // Complex multiplication, accumulated: (a+bi)(c+di) = (ac-bd) + (ad+bc)i.
            left[k].re += re * hl[k].re - im * hl[k].im;
            left[k].im += re * hl[k].im + im * hl[k].re;
            right[k].re += re * hr[k].re - im * hr[k].im;
            right[k].im += re * hr[k].im + im * hr[k].re;
        }
    }
    constexpr float kScale = 1.0f / kFftSize; // the inverse transform is unnormalised
    for (int e = 0; e < kEars; ++e) {
        float* frame = earFrames[e];
        fft.inverse(earSpectra[e], frame);
        float* ring = outputRings[e];
        // The head overlaps the previous frame's tail; the rest lands on
        // samples no earlier frame reached.
        for (int k = 0; k < kTail; ++k) ring[writePos + k] += frame[k] * kScale;
        int pos = writePos + kTail;
        for (int k = kTail; k < kFftSize; ++k) {
            if (pos == kRingSize) pos = 0;
            ring[pos++] = frame[k] * kScale;
        }
    }
    // The next frame's output starts one hop later, wrapping with the ring.
    writePos = (writePos + kHop) % kRingSize;
}

void BinauralDownmix::process(float* const* speakers, int numSpeakers, float* const* out, int n) {
    // A larger n is cut to kMaxBlock, and only that many samples are read and written.
    n = std::min(n, kMaxBlock);
    if (n <= 0) return;
    // A negative count reads no channels; more than 8 reads only 8.
    const int channels = std::min(std::max(numSpeakers, 0), kChannels);

    int consumed = 0;
    // Example: with fill 500 and n 600, one frame takes 268 samples and is processed. The other
    // 332 are then fewer than kHop, so the loop stops and they start the next frame.
    while (fill + (n - consumed) >= kHop) {
        const int take = kHop - fill;
        for (int c = 0; c < channels; ++c)
            std::copy(speakers[c] + consumed, speakers[c] + consumed + take, inputFrames[c] + fill);
        processFrame(channels);
        fill = 0;
        consumed += take;
    }
    const int rest = n - consumed;
    for (int c = 0; c < channels; ++c) std::copy(speakers[c] + consumed, speakers[c] + n, inputFrames[c] + fill);
    fill += rest;

    for (int e = 0; e < kEars; ++e) {
        float* ring = outputRings[e];
        // The read may wrap: the first part runs to the ring's end and the rest comes from its
        // start. Zeroing what was read leaves room for later overlap-adds.
        const int first = std::min(n, kRingSize - readPos);
        std::copy(ring + readPos, ring + readPos + first, out[e]);
        std::fill(ring + readPos, ring + readPos + first, 0.0f);
        std::copy(ring, ring + (n - first), out[e] + first);
        std::fill(ring, ring + (n - first), 0.0f);
    }
    readPos = (readPos + n) % kRingSize;
}

} // namespace kivander
