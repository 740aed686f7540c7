#pragma once
// The sound sources behind the generator: two slow random modulators, the
// band floor and four wandering resonance peaks that make the spectral
// envelope, the preset's optional gusts over all of it, and the two grain
// streams.
#include <cstdint>

#include "preset/PresetImage.h"
#include "generator/DelayLine.h"
#include "generator/GrainStream.h"
#include "generator/GustModulator.h"
#include "generator/RandomSource.h"
#include "generator/SpectralUnits.h"

namespace kivander {

struct SourceSet {
    std::int32_t sampleRate = 44100;
    float intensity = 1.0f; // overall amount 0..1 of floor, peaks and grain density
    float modRate = 1.0f;   // cut-off of the modulation smoothers, Hz
    float modDepth = 1.0f;  // scale of the squared modulators
    float modA = 0.0f;      // first modulator, 0..1.5, kept for the grain streams
    GrainStream streams[kNumStreams];
    ResonancePeak peaks[kNumPeaks];
    BandShaper band;
    OnePoleSmoother smoothers[4]; // S0, S1 feed modA; S2, S3 feed modB
    DelayLine delayA{300};        // modA 299 hops late, for peak 0
    DelayLine delayB{25};         // modA 24 hops late, for peak 2
    GustModulator gust;
    RandomSource* random; // the generator's shared source

    explicit SourceSet(RandomSource& randomSource);
    SourceSet(const SourceSet&) = delete;
    SourceSet& operator=(const SourceSet&) = delete;

    // Rates below 1 Hz count as 1.
    void setSampleRate(int rate);
    // Adds this hop's floor and peaks to a zeroed envelope of 513 bins and
    // advances the modulators by one hop.
    void buildEnvelope(float* envelope);
    // Adds both streams' grains to one zeroed 2048-sample block per channel.
    void renderGrains(float* const* grainBuffers, int channels);

private:
    float drawModulation();
};

} // namespace kivander
