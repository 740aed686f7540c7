#pragma once
// Names of the preset image's fields as the readable form spells them, and
// where each parameter set of the image lives: the current block is one
// contiguous ParameterBlock, while an anchor's set is spread over the
// layer-, stream- and peak-major anchor tables.
#include <string>
#include <utility>

#include "preset/PresetImage.h"

namespace kivander::presettool {

template <typename Block>
using FloatField = std::pair<const char*, float Block::*>;

inline constexpr FloatField<LayerParams> kLayerFields[] = {{"gainDb", &LayerParams::gainDb},
                                                           {"speed", &LayerParams::speed}};

inline constexpr FloatField<GrainStreamParams> kStreamFields[] = {
    {"levelDb", &GrainStreamParams::levelDb},   {"pitchMin", &GrainStreamParams::pitchMin},
    {"pitchMax", &GrainStreamParams::pitchMax}, {"evenness", &GrainStreamParams::evenness},
    {"rate", &GrainStreamParams::rate},         {"densityMod", &GrainStreamParams::densityMod}};

inline constexpr FloatField<PeakParams> kPeakFields[] = {
    {"levelDb", &PeakParams::levelDb}, {"levelModDb", &PeakParams::levelModDb}, {"freq", &PeakParams::freq},
    {"freqMod", &PeakParams::freqMod}, {"flat", &PeakParams::flat},             {"decay", &PeakParams::decay}};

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
        for (const auto& [name, member] : kLayerFields) visit(indexed(b.path, "layers", l) + "." + name, b.layers[l]->*member);
    for (int s = 0; s < kNumStreams; ++s)
        for (const auto& [name, member] : kStreamFields) visit(indexed(b.path, "streams", s) + "." + name, b.streams[s]->*member);
    for (int p = 0; p < kNumPeaks; ++p)
        for (const auto& [name, member] : kPeakFields) visit(indexed(b.path, "peaks", p) + "." + name, b.peaks[p]->*member);
    visit(b.path + ".band.gainDb", b.band->gainDb);
    for (int i = 0; i < kNumBands; ++i) visit(indexed(b.path + ".band", "bandDb", i), b.band->bandDb[i]);
    visit(b.path + ".band.jitter", b.band->jitter);
}

} // namespace kivander::presettool
