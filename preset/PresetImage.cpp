/*
 * Resets a preset image to silence and blends its nine anchor sets into the current block for a
 * pad position. Anchors sit on a 3 x 3 grid of spacing 0.5. Normalized distance weights mix the
 * float fields, the nearest anchor gives each pack name, and stream 0 gets averaged, rounded gust
 * bytes.
 */
#include "preset/PresetImage.h"

#include <cmath>
#include <cstring>

namespace kivander {

namespace {

void resetLayer(LayerParams& p) { p = {-140.0f, 1.0f}; }

void resetStream(GrainStreamParams& p) {
    std::memset(&p, 0, sizeof p);
    p.levelDb = -140.0f;
    p.pitchMin = 1.0f;
    p.pitchMax = 1.0f;
}

void resetPeak(PeakParams& p) { p = {-140.0f, -140.0f, 0.0f, 0.0f, 0.0f, 0.0f}; }

void resetBand(BandParams& p) {
    p.gainDb = -140.0f;
    for (float& b : p.bandDb) b = -140.0f;
    p.jitter = 0.0f;
}

// Weighted sum, over the contributing anchors, of the first `count` floats of
// each anchor's block.
template <typename Block>
void blend(Block& out, const Block* anchors, const float* weights, int count) {
    // Treats the block as an array of floats, so count must stop before any non-float member such
    // as a stream's pack name.
    auto* dst = reinterpret_cast<float*>(&out);
    for (int f = 0; f < count; ++f) dst[f] = 0.0f;
    for (int a = 0; a < kNumAnchors; ++a) {
        if (weights[a] == 0.0f) continue; // keeps non-finite values of far anchors out
        const auto* src = reinterpret_cast<const float*>(&anchors[a]);
        for (int f = 0; f < count; ++f) dst[f] += weights[a] * src[f];
    }
}

} // namespace

// Levels become -140 dB, pitch ratios and layer speed 1, and everything else zero, including pack
// names, gust bytes and loop names.
void PresetImage::reset() {
    for (auto& p : current.layers) resetLayer(p);
    for (auto& p : current.streams) resetStream(p);
    for (auto& p : current.peaks) resetPeak(p);
    resetBand(current.band);
    std::memset(loopNames, 0, sizeof loopNames);
    for (auto& p : anchorLayers) resetLayer(p);
    for (auto& p : anchorStreams) resetStream(p);
    for (auto& p : anchorPeaks) resetPeak(p);
    for (auto& p : anchorBands) resetBand(p);
}

void XYInterpolator::interpolate(float x, float y) {
    float weights[kNumAnchors];
    float sum = 0.0f;
    float best = 0.0f;
    int dominant = 0;
    for (int a = 0; a < kNumAnchors; ++a) {
        const float dx = x - 0.5f * static_cast<float>(a % 3);
        const float dy = y - 0.5f * static_cast<float>(a / 3);
        const float d = std::sqrt(dx * dx + dy * dy);
        // Weight falls linearly from 1 at the anchor to 0 at distance 0.5. For example, x=0.25,
        // y=0 gives anchors 0 and 1 a weight of 0.5 each and every other anchor 0.
        weights[a] = 1.0f - 2.0f * std::fmin(d, 0.5f);
        // A tie keeps the lower index, since only a strictly larger weight replaces dominant.
        if (weights[a] > best) {
            best = weights[a];
            dominant = a;
        }
        sum += weights[a];
    }
    // For x and y in [0, 1] some anchor lies within about 0.354, so sum stays positive.
    for (float& w : weights) w /= sum;

    ParameterBlock& out = image.current;
    for (int l = 0; l < kNumLayers; ++l) blend(out.layers[l], &image.anchorLayers[kNumAnchors * l], weights, 2);
    for (int s = 0; s < kNumStreams; ++s) {
        blend(out.streams[s], &image.anchorStreams[kNumAnchors * s], weights, 6);
        char name[kPackNameSize];
        std::memcpy(name, image.anchorStreams[kNumAnchors * s + dominant].packName, kPackNameSize);
        name[kPackNameSize - 1] = '\0';
        std::memcpy(out.streams[s].packName, name, kPackNameSize);
    }
    float rate = 0.0f;
    float depth = 0.0f;
    for (int a = 0; a < kNumAnchors; ++a) {
        // Indices 0 to 8 are stream 0's anchors, so only its gust bytes are blended.
        rate += weights[a] * static_cast<float>(image.anchorStreams[a].gust.rate);
        depth += weights[a] * static_cast<float>(image.anchorStreams[a].gust.depth);
    }
    out.streams[0].gust = {static_cast<std::uint8_t>(std::lround(rate)), static_cast<std::uint8_t>(std::lround(depth))};
    for (int p = 0; p < kNumPeaks; ++p) blend(out.peaks[p], &image.anchorPeaks[kNumAnchors * p], weights, 6);
    blend(out.band, image.anchorBands, weights, 2 + kNumBands);
}

} // namespace kivander
