#pragma once
// The sound sources behind the generator: spectral envelope, resonance peaks,
// band shaper and the two grain streams.
#include "engine/PresetImage.h"
#include "generator/GrainStream.h"

namespace kivander {

struct ResonancePeak {
    void setParameters(const PeakParams&) {}
    void setSampleRate(int) {}
};

struct BandShaper {
    void setParameters(const BandParams&) {}
    void setSampleRate(int) {}
};

struct SourceSet {
    float intensity = 1.0f;
    GrainStream streams[kNumStreams];
    ResonancePeak peaks[kNumPeaks];
    BandShaper band;

    void setSampleRate(int rate) {
        for (auto& s : streams) s.setSampleRate(rate);
        for (auto& p : peaks) p.setSampleRate(rate);
        band.setSampleRate(rate);
    }
};

} // namespace kivander
