#pragma once
// The preset format's float fields, one row each: the name both readable
// forms spell (the preset source and the JSON of kivander-preset), where it
// lives in its parameter set, and the values a preset source may give it.
// Also where each parameter set of the image lives: the current block is one
// contiguous ParameterBlock, while an anchor's set is spread over the
// layer-, stream- and peak-major anchor tables.
#include <cmath>
#include <string>

#include "preset/PresetImage.h"

namespace kivander {

template <typename Block>
struct FloatField {
    const char* name;
    float Block::*member;
    float lo, hi; // inclusive
};

constexpr float kUnbounded = INFINITY;

inline constexpr FloatField<LayerParams> kLayerFields[] = {
    {"gainDb", &LayerParams::gainDb, -kUnbounded, kUnbounded},
    {"speed", &LayerParams::speed, 0.0f, 100.0f},
};

inline constexpr FloatField<GrainStreamParams> kStreamFields[] = {
    {"levelDb", &GrainStreamParams::levelDb, -kUnbounded, kUnbounded},
    // A ratio of zero or below never reaches the grain's end.
    {"pitchMin", &GrainStreamParams::pitchMin, 1e-3f, 100.0f},
    {"pitchMax", &GrainStreamParams::pitchMax, 1e-3f, 100.0f},
    {"evenness", &GrainStreamParams::evenness, 0.0f, 10.0f},
    {"rate", &GrainStreamParams::rate, 0.0f, 10000.0f},
    {"densityMod", &GrainStreamParams::densityMod, 0.0f, 10.0f},
};

inline constexpr FloatField<PeakParams> kPeakFields[] = {
    {"levelDb", &PeakParams::levelDb, -kUnbounded, kUnbounded},
    {"levelModDb", &PeakParams::levelModDb, -kUnbounded, kUnbounded},
    {"freq", &PeakParams::freq, 0.0f, 30000.0f},
    {"freqMod", &PeakParams::freqMod, 0.0f, 30000.0f},
    {"flat", &PeakParams::flat, 0.0f, 512.0f},
    // At 1 or more a skirt would never fade.
    {"decay", &PeakParams::decay, 0.0f, 0.999f},
};

// The band's single floats; its kNumBands levels (bandDb) are unbounded.
inline constexpr FloatField<BandParams> kBandFields[] = {
    {"gainDb", &BandParams::gainDb, -kUnbounded, kUnbounded},
    {"jitter", &BandParams::jitter, 0.0f, 1.0f},
};

// One parameter set of the image: the current block or one anchor's.
struct BlockSlots {
    std::string path; // "current" or "anchors[a]"
    LayerParams* layers[kNumLayers];
    GrainStreamParams* streams[kNumStreams];
    PeakParams* peaks[kNumPeaks];
    BandParams* band;
};

inline BlockSlots currentSlots(PresetImage& image) {
    BlockSlots b{"current", {}, {}, {}, &image.current.band};
    for (int l = 0; l < kNumLayers; ++l) b.layers[l] = &image.current.layers[l];
    for (int s = 0; s < kNumStreams; ++s) b.streams[s] = &image.current.streams[s];
    for (int p = 0; p < kNumPeaks; ++p) b.peaks[p] = &image.current.peaks[p];
    return b;
}

inline BlockSlots anchorSlots(PresetImage& image, int a) {
    BlockSlots b{"anchors[" + std::to_string(a) + "]", {}, {}, {}, &image.anchorBands[a]};
    for (int l = 0; l < kNumLayers; ++l) b.layers[l] = &image.anchorLayers[kNumAnchors * l + a];
    for (int s = 0; s < kNumStreams; ++s) b.streams[s] = &image.anchorStreams[kNumAnchors * s + a];
    for (int p = 0; p < kNumPeaks; ++p) b.peaks[p] = &image.anchorPeaks[kNumAnchors * p + a];
    return b;
}

inline std::string indexed(const std::string& path, const char* name, int i) {
    return path + "." + name + "[" + std::to_string(i) + "]";
}

// Calls visit(path, value) for every float of a parameter set, e.g.
// ("anchors[4].streams[1].rate", 14.0f).
template <typename Visit>
void forEachFloat(const BlockSlots& b, Visit visit) {
    for (int l = 0; l < kNumLayers; ++l)
        for (const auto& f : kLayerFields) visit(indexed(b.path, "layers", l) + "." + f.name, b.layers[l]->*f.member);
    for (int s = 0; s < kNumStreams; ++s)
        for (const auto& f : kStreamFields)
            visit(indexed(b.path, "streams", s) + "." + f.name, b.streams[s]->*f.member);
    for (int p = 0; p < kNumPeaks; ++p)
        for (const auto& f : kPeakFields) visit(indexed(b.path, "peaks", p) + "." + f.name, b.peaks[p]->*f.member);
    visit(b.path + ".band.gainDb", b.band->gainDb);
    for (int i = 0; i < kNumBands; ++i) visit(indexed(b.path + ".band", "bandDb", i), b.band->bandDb[i]);
    visit(b.path + ".band.jitter", b.band->jitter);
}

} // namespace kivander
