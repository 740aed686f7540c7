#pragma once
// Folds the internal 7.1 speaker ring down to two ear signals: each speaker
// channel is convolved with a head-related impulse response per ear (FFT
// overlap-add, 768-sample frames in 1024-point transforms) and the results
// are summed per ear. The output lags the input by exactly one frame.
#include "generator/EngineLimits.h"
#include "generator/RealFft.h"

namespace kivander {

struct BinauralDownmix {
    static constexpr int kFftSize = 1024;
    static constexpr int kBins = kFftSize / 2 + 1;
    // Spectra are stored kBinRow bins apart so that every one starts aligned.
    static constexpr int kBinRow = (kBins + 3) / 4 * 4;
    static constexpr int kHop = 768; // new samples per frame, and the latency
    static constexpr int kTail = kFftSize - kHop;
    static constexpr int kChannels = 8;
    static constexpr int kEars = 2;
    static constexpr int kRingSize = kMaxBlock + kHop + kTail; // 12 frames
    using Bin = RealFft::Bin;

    BinauralDownmix();
    BinauralDownmix(const BinauralDownmix&) = delete;
    BinauralDownmix& operator=(const BinauralDownmix&) = delete;

    // Reads `numSpeakers` speaker channels (at most 8) and writes n samples
    // (at most 8192) of the left and right ear signals to out[0], out[1]. All
    // input is consumed before anything is written, so out may alias the
    // first two speaker channels.
    void process(float* const* speakers, int numSpeakers, float* const* out, int n);

    alignas(RealFft::kAlignment) float inputFrames[kChannels][kFftSize] = {}; // samples from kHop on stay 0
    alignas(RealFft::kAlignment) Bin filterSpectra[kEars][kChannels][kBinRow];
    alignas(RealFft::kAlignment) Bin spectrum[kBinRow];
    alignas(RealFft::kAlignment) Bin earSpectra[kEars][kBinRow];
    alignas(RealFft::kAlignment) float earFrames[kEars][kFftSize];
    float outputRings[kEars][kRingSize] = {};
    int fill = 0;        // samples already in the current input frame
    int readPos = 0;     // ring index of the next output sample
    int writePos = kHop; // ring index where the next frame's output starts

private:
    void processFrame(int channels);

    RealFft fft{kFftSize};
};

} // namespace kivander
