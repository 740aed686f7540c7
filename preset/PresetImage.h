#pragma once
// The preset record: nine parameter sets on a 3 x 3 pad grid plus the blended
// set at its head. A .texture file is one image byte for byte, little-endian.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kivander {

constexpr int kNumLayers = 9;
constexpr int kNumStreams = 2;
constexpr int kNumPeaks = 4;
constexpr int kNumBands = 32;
constexpr int kNumAnchors = 9;
constexpr int kLoopNameSize = 500;
constexpr int kPackNameSize = 30;
constexpr int kPresetImageSize = 8660;

struct LayerParams {
    float gainDb;
    float speed;
};

// Slow gusts of the spectral noise, in the two bytes after a stream's pack
// name: rate in steps of 0.01 Hz, depth in steps of 0.1 dB. Stream 0's pair
// sets the gusts and stream 1's is not read; zero (as in every file made
// before the gusts) means none.
struct GustBytes {
    std::uint8_t rate;
    std::uint8_t depth;
};

struct GrainStreamParams {
    float levelDb;
    float pitchMin;
    float pitchMax;
    float evenness;
    float rate;
    float densityMod;
    char packName[kPackNameSize];
    GustBytes gust;
};

struct PeakParams {
    float levelDb;
    float levelModDb;
    float freq;
    float freqMod;
    float flat;
    float decay;
};

struct BandParams {
    float gainDb;
    float bandDb[kNumBands];
    float jitter;
};

struct ParameterBlock {
    LayerParams layers[kNumLayers];
    GrainStreamParams streams[kNumStreams];
    PeakParams peaks[kNumPeaks];
    BandParams band;
};

struct PresetImage {
    ParameterBlock current;
    char loopNames[kNumLayers][kLoopNameSize];
    LayerParams anchorLayers[kNumLayers * kNumAnchors];         // layer L at anchor a: 9L + a
    GrainStreamParams anchorStreams[kNumStreams * kNumAnchors]; // stream P at anchor a: 9P + a
    PeakParams anchorPeaks[kNumPeaks * kNumAnchors];            // peak U at anchor a: 9U + a
    BandParams anchorBands[kNumAnchors];

    // The silent image an engine starts with.
    void reset();
};

static_assert(sizeof(float) == 4, "the image stores 32-bit floats");
static_assert(sizeof(LayerParams) == 8);
static_assert(sizeof(GrainStreamParams) == 56);
static_assert(offsetof(GrainStreamParams, packName) == 24);
static_assert(offsetof(GrainStreamParams, gust) == 54);
static_assert(sizeof(PeakParams) == 24);
static_assert(sizeof(BandParams) == 136);
static_assert(offsetof(BandParams, jitter) == 132);
static_assert(sizeof(ParameterBlock) == 416);
static_assert(offsetof(ParameterBlock, streams) == 72);
static_assert(offsetof(ParameterBlock, peaks) == 184);
static_assert(offsetof(ParameterBlock, band) == 280);
static_assert(offsetof(PresetImage, loopNames) == 416);
static_assert(offsetof(PresetImage, anchorLayers) == 4916);
static_assert(offsetof(PresetImage, anchorStreams) == 5564);
static_assert(offsetof(PresetImage, anchorPeaks) == 6572);
static_assert(offsetof(PresetImage, anchorBands) == 7436);
static_assert(sizeof(PresetImage) == kPresetImageSize);

// The record as the bytes of a .texture file and back; `bytes` holds at least
// kPresetImageSize bytes.
inline PresetImage presetFromBytes(const std::string& bytes) {
    PresetImage image;
    std::memcpy(&image, bytes.data(), sizeof image);
    return image;
}

inline std::string presetBytes(const PresetImage& image) {
    return std::string(reinterpret_cast<const char*>(&image), sizeof image);
}

// Blends the nine anchor sets of the image into its current block.
struct XYInterpolator {
    PresetImage image;

    XYInterpolator() { image.reset(); }
    // x and y are already clamped to [0, 1].
    void interpolate(float x, float y);
};

} // namespace kivander
