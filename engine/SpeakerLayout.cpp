#include "engine/SpeakerLayout.h"

#include <cmath>

namespace kivander {

namespace {

// A real spherical harmonic on the horizon, SN3D without the Condon-Shortley
// phase: scale * cos(m az) for m >= 0, scale * sin(|m| az) for m < 0. Those
// with l + |m| odd vanish there; the others keep the value of their
// associated Legendre function at elevation 0, so ACN 6, 11 and 13 stay.
struct HorizontalHarmonic {
    double scale;
    int m;
};

const double kRoot3Over2 = std::sqrt(3.0) / 2.0;
const double kRoot5Over8 = std::sqrt(5.0 / 8.0);
const double kRoot3Over8 = std::sqrt(3.0 / 8.0);

// In ACN order: l * (l + 1) + m.
const HorizontalHarmonic kHorizontal[kMaxOutputChannels] = {
    {1.0, 0},                                                                     // l = 0
    {1.0, -1},         {0.0, 0},  {1.0, 1},                                       // l = 1
    {kRoot3Over2, -2}, {0.0, -1}, {-0.5, 0},          {0.0, 1}, {kRoot3Over2, 2}, // l = 2
    {kRoot5Over8, -3}, {0.0, -2}, {-kRoot3Over8, -1}, {0.0, 0},                   // l = 3
    {-kRoot3Over8, 1}, {0.0, 2},  {kRoot5Over8, 3},
};

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

} // namespace

bool layoutFoldsDown(int code) { return code < 2 || code >= kNumOutputConfigs; }

constexpr int kFoldDownSource = 5; // the 7.1 configuration whose ring Mono and Stereo render

void SpeakerLayout::setLayout(int code) {
    const OutputConfig& entry = kOutputConfigs[layoutFoldsDown(code) ? kFoldDownSource : code];
    ambisonicOrder = entry.ambisonicOrder;
    gainsDirection = kNoDirection;
    if (ambisonicOrder > 0) {
        speakerCount = 0;
        channelCount = entry.channels;
        return;
    }
    speakerCount = entry.ring->speakers;
    channelCount = entry.ring->channels;
    for (int s = 0; s < speakerCount; ++s) {
        speakerAngles[s] = entry.ring->angles[s];
        speakerChannels[s] = entry.channelMap[s];
    }
}

const float* SpeakerLayout::gainsAt(float direction) {
    if (direction == gainsDirection) return gains;
    gainsDirection = direction;
    for (float& g : gains) g = 0.0f;

    if (ambisonicOrder > 0) {
        // Directions turn clockwise; ambisonic azimuth turns anticlockwise.
        const double azimuth = -direction * kRadiansPerDegree;
        for (int c = 0; c < channelCount; ++c) {
            const HorizontalHarmonic& h = kHorizontal[c];
            const double turn = h.m >= 0 ? std::cos(h.m * azimuth) : std::sin(-h.m * azimuth);
            gains[c] = static_cast<float>(h.scale * turn);
        }
        return gains;
    }

    const int n = speakerCount;
    const float* a = speakerAngles;
    const int* c = speakerChannels;
    int first;
    int second;
    float t;
    if (direction >= a[n - 1] || direction <= a[0]) {
        // The pair across the wrap, from the last speaker round to the first.
        first = c[n - 1];
        second = c[0];
        const float span = a[0] - a[n - 1] + 360.0f;
        t = (direction >= a[n - 1] ? direction - a[n - 1] : direction - a[n - 1] + 360.0f) / span;
    } else {
        int i = 1;
        while (a[i] < direction) ++i;
        first = c[i - 1];
        second = c[i];
        t = (direction - a[i - 1]) / (a[i] - a[i - 1]);
    }
    gains[first] += 1.0f - t;
    gains[second] += t;
    return gains;
}

} // namespace kivander
