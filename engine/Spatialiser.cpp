#include "engine/Spatialiser.h"

#include <algorithm>
#include <cmath>

namespace kivander {

namespace {

constexpr float kSilent = 1e-6f;
constexpr double kKeep = 0.995;
constexpr double kApproach = 0.005;

// Into [0, 360); anything not finite goes to the front.
float wrapDirection(float degrees) {
    if (!std::isfinite(degrees)) return 0.0f;
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    return d < 360.0f ? d : 0.0f; // a tiny negative rounds up to 360
}

} // namespace

void Spatialiser::init(int sources) {
    static constexpr float kHomes[kMaxSources] = {330, 30, 0, 270, 240, 180, 120, 90};
    sourceCount = std::min(std::max(sources, 0), kMaxSources);
    std::copy(kHomes, kHomes + kMaxSources, baseAngles);
    // Images and weights follow from the current angle and width, so the
    // state never depends on which settings arrived first.
    updateImages();
}

void Spatialiser::setAngle(float degrees) {
    if (!std::isfinite(degrees)) degrees = 0.0f;
    if (degrees == angle) return;
    angle = degrees;
    updateImages();
}

void Spatialiser::setWidth(float w) {
    if (std::isnan(w)) w = 1.0f;
    if (w == width) return;
    width = std::min(std::max(w, 0.0f), 1.0f);
    updateImages();
}

void Spatialiser::updateImages() {
    const float shrink = 1.0f - width;
    for (int j = 0; j < kMaxSources; ++j) {
        // Shortest signed arc from the home direction to the Angle direction;
        // fmod keeps far-out angles from blowing up the second image's weight.
        float d = std::fmod(angle - baseAngles[j], 360.0f);
        if (d < -180.0f) d += 360.0f;
        if (d > 180.0f) d -= 360.0f;
        const float longWay = d > 0.0f ? d - 360.0f : d + 360.0f;
        secondaryWeights[j] = std::fabs(d) / 180.0f;
        primaryAngles[j] = baseAngles[j] + shrink * d;
        secondaryAngles[j] = baseAngles[j] + shrink * longWay;
    }
}

void Spatialiser::render(const float* const* sources, float* const* speakers, int n) {
    const int count = std::min(sourceCount, kMaxSources);
    if (layout == nullptr || count <= 0) return;
    const float g = inputGain / static_cast<float>(count);
    for (int j = 0; j < count; ++j) {
        pan(*layout, sources[j], primaryAngles[j], g, 2 * j, speakers, n);
        pan(*layout, sources[j], secondaryAngles[j], g * secondaryWeights[j], 2 * j + 1, speakers, n);
    }
}

void Spatialiser::pan(SpeakerLayout& layout, const float* input, float direction, float gain, int slot,
                      float* const* speakers, int n) {
    const float* gains = layout.gainsAt(wrapDirection(direction));
    float* smoothed = layout.smoothedGains[slot];

    // Settled channels play at a constant gain; gliding ones are stepped
    // together, sample by sample, so their independent recurrences overlap.
    int glidingChannel[kMaxOutputChannels];
    float glidingTarget[kMaxOutputChannels];
    float glidingGain[kMaxOutputChannels];
    int gliding = 0;
    for (int c = 0; c < layout.channelCount; ++c) {
        const float target = gain * gains[c];
        const float s = smoothed[c];
        const bool moving = std::fabs(s - target) > kSilent;
        if (moving) {
            glidingChannel[gliding] = c;
            glidingTarget[gliding] = target;
            glidingGain[gliding] = s;
            ++gliding;
        } else if (std::fabs(target) > kSilent) { // sound-field gains may be negative
            float* out = speakers[c];
            for (int k = 0; k < n; ++k) out[k] += input[k] * s;
        }
    }
    if (gliding == 0) return;

    for (int k = 0; k < n; ++k) {
        const float x = input[k];
        for (int i = 0; i < gliding; ++i) {
            float s = glidingGain[i];
            const float next = static_cast<float>(s * kKeep + glidingTarget[i] * kApproach);
            // In float the glide can stall a few millionths short of the
            // target; a stalled gain has arrived.
            s = next == s ? glidingTarget[i] : next;
            if (std::fabs(s) < kSilent) s = 0.0f;
            glidingGain[i] = s;
            speakers[glidingChannel[i]][k] += x * s;
        }
    }
    for (int i = 0; i < gliding; ++i) smoothed[glidingChannel[i]] = glidingGain[i];
}

} // namespace kivander
