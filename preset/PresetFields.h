#pragma once
// The preset format's float fields, one row each: the name both readable
// forms spell (the preset source and the JSON of kivander-preset), where it
// lives in its parameter set, and the values a preset may give it. The
// ranges hold what the factory programs, the texture library and the preset
// guide use, with a margin (levels about 12 dB above the loudest use); a
// file with a value outside them is refused, so a damaged or mistyped file
// cannot play far above the textures that ship. -200 dB is far below any
// level's floor: quieter is silence anyway.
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

constexpr float kSilentDb = -200.0f;

inline constexpr FloatField<LayerParams> kLayerFields[] = {
    {"gainDb", &LayerParams::gainDb, kSilentDb, 12.0f}, // loudest use -1.1
    {"speed", &LayerParams::speed, 0.0f, 100.0f},
};

inline constexpr FloatField<GrainStreamParams> kStreamFields[] = {
    {"levelDb", &GrainStreamParams::levelDb, kSilentDb, 30.0f}, // loudest use 18.3
    // A ratio of zero or below never reaches the grain's end.
    {"pitchMin", &GrainStreamParams::pitchMin, 1e-3f, 100.0f},
    {"pitchMax", &GrainStreamParams::pitchMax, 1e-3f, 100.0f},
    {"evenness", &GrainStreamParams::evenness, 0.0f, 10.0f},
    {"rate", &GrainStreamParams::rate, 0.0f, 10000.0f},
    {"densityMod", &GrainStreamParams::densityMod, 0.0f, 10.0f},
};

inline constexpr FloatField<PeakParams> kPeakFields[] = {
    {"levelDb", &PeakParams::levelDb, kSilentDb, -24.0f},       // loudest use -39.5
    {"levelModDb", &PeakParams::levelModDb, kSilentDb, -24.0f}, // loudest use -45.4
    {"freq", &PeakParams::freq, 0.0f, 30000.0f},
    {"freqMod", &PeakParams::freqMod, 0.0f, 30000.0f},
    {"flat", &PeakParams::flat, 0.0f, 512.0f},
    // At 1 or more a skirt would never fade.
    {"decay", &PeakParams::decay, 0.0f, 0.999f},
};

// The band's single floats, and the range of each of its kNumBands levels.
inline constexpr FloatField<BandParams> kBandFields[] = {
    {"gainDb", &BandParams::gainDb, kSilentDb, 12.0f}, // loudest use 0.15
    {"jitter", &BandParams::jitter, 0.0f, 1.0f},
};

constexpr float kBandDbLo = kSilentDb, kBandDbHi = -12.0f; // loudest use -24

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

// Calls visit(path, value, lo, hi) for every float of a parameter set, e.g.
// ("anchors[4].streams[1].rate", 14.0f, 0.0f, 10000.0f).
template <typename Visit>
void forEachFloat(const BlockSlots& b, Visit visit) {
    for (int l = 0; l < kNumLayers; ++l)
        for (const auto& f : kLayerFields)
            visit(indexed(b.path, "layers", l) + "." + f.name, b.layers[l]->*f.member, f.lo, f.hi);
    for (int s = 0; s < kNumStreams; ++s)
        for (const auto& f : kStreamFields)
            visit(indexed(b.path, "streams", s) + "." + f.name, b.streams[s]->*f.member, f.lo, f.hi);
    for (int p = 0; p < kNumPeaks; ++p)
        for (const auto& f : kPeakFields)
            visit(indexed(b.path, "peaks", p) + "." + f.name, b.peaks[p]->*f.member, f.lo, f.hi);
    for (const auto& f : kBandFields) visit(b.path + ".band." + f.name, b.band->*f.member, f.lo, f.hi);
    for (int i = 0; i < kNumBands; ++i)
        visit(indexed(b.path + ".band", "bandDb", i), b.band->bandDb[i], kBandDbLo, kBandDbHi);
}

} // namespace kivander
