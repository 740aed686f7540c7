#pragma once
// Synthesises the eight decorrelated source channels of a texture: spectral
// noise frames overlap-added every hop, plus a reverberated grain block every
// eight hops, all through output rings the engine reads from.
#include <cstdint>
#include <vector>

#include "generator/EngineLimits.h"
#include "generator/GrainReverb.h"
#include "generator/RandomSource.h"
#include "generator/RealFft.h"
#include "generator/SourceSet.h"
#include "generator/SpectralUnits.h"

namespace kivander {

constexpr int kGrainBlock = 2048; // eight hops
constexpr int kRingLength = kMaxBlock + kGrainBlock;

struct AmbienceGenerator {
    std::int32_t sampleRate = 44100;
    RandomSource random; // the one source every unit of the generator draws from
    SourceSet sources;
    float envelope[kNumBins];                                     // magnitude per bin, rebuilt every hop
    alignas(RealFft::kAlignment) RealFft::Bin spectrum[kNumBins]; // half spectrum of one frame
    alignas(RealFft::kAlignment) float frame[kFftSize];
    RealFft fft{kFftSize};
    std::vector<float> grainStorage;
    float* grainBuffers[kSourceChannels]; // one 2048-sample grain block per channel
    std::vector<float> ringStorage;
    float* rings[kSourceChannels]; // output rings of kRingLength samples
    std::int16_t readPos = 0;      // next sample to hand out
    std::int16_t framePos = 0;     // where the next spectral frame starts
    std::int16_t grainPos = 0;     // where the next grain block is added
    std::int16_t hopCount = 0;     // 0..7; a grain block is made at 0
    std::int32_t available = 0;    // finished samples from readPos up to framePos
    GrainReverb reverb;

    explicit AmbienceGenerator(std::uint32_t seed = RandomSource::timeSeed());
    AmbienceGenerator(const AmbienceGenerator&) = delete;
    AmbienceGenerator& operator=(const AmbienceGenerator&) = delete;

    // Engine rate in Hz; rates below 1 count as 1. Nothing is cleared.
    void setSampleRate(int rate);

    // Overwrites out[c][0..n-1] for c < channels. At most 8 channels and 8192
    // samples are written; a call with no channel or no sample does nothing.
    void process(float* const* out, int channels, int n);

private:
    void runHop(int channels);
    void addFrame(int channel);
    void addGrainBlock(int channels);
};

} // namespace kivander
