#include "engine/SpeakerLayout.h"

namespace kivander {

namespace {

struct Ring {
    int speakers;
    int channels;
    float angles[kMaxSpeakers];
};

constexpr Ring kRing51 = {5, 6, {0, 30, 110, 250, 330}};
constexpr Ring kRing71 = {7, 8, {0, 30, 90, 110, 250, 270, 330}};
constexpr Ring kRingOctagon = {8, 8, {0, 45, 90, 135, 180, 225, 270, 315}};

struct LayoutEntry {
    const Ring* ring;
    int channelMap[kMaxSpeakers]; // output channel of each speaker, in ring order
};

// Indexed by layout code; 0 and 1 fold the 7.1 ring of code 5 down.
constexpr LayoutEntry kLayouts[kNumLayoutCodes] = {
    {&kRing71, {2, 1, 7, 5, 4, 6, 0}},     // 0 mono
    {&kRing71, {2, 1, 7, 5, 4, 6, 0}},     // 1 stereo
    {&kRing51, {2, 1, 5, 4, 0}},           // 2 L R C LFE Lsr Rs
    {&kRing51, {1, 2, 4, 3, 0}},           // 3 L C R Lsr Rsr LFE
    {&kRing51, {0, 2, 4, 3, 1}},           // 4 C L R Lsr Rsr LFE
    {&kRing71, {2, 1, 7, 5, 4, 6, 0}},     // 5 L R C LFE Lsr Rsr Lss Rss
    {&kRing71, {1, 2, 4, 6, 5, 3, 0}},     // 6 L C R Lss Rss Lsr Rsr LFE
    {&kRing71, {0, 2, 4, 6, 5, 3, 1}},     // 7 C L R Lss Rss Lsr Rsr LFE
    {&kRingOctagon, {1, 2, 3, 4, 5, 6, 7, 0}}, // 8 octagon
    {&kRing51, {4, 1, 3, 2, 0}},           // 9 L R Lsr Rsr C LFE
    {&kRing71, {4, 1, 7, 3, 2, 6, 0}},     // 10 L R Lsr Rsr C LFE Lss Rss
};

} // namespace

bool layoutFoldsDown(int code) { return code < 2 || code >= kNumLayoutCodes; }

void SpeakerLayout::setLayout(int code) {
    const LayoutEntry& entry = kLayouts[layoutFoldsDown(code) ? 5 : code];
    speakerCount = entry.ring->speakers;
    channelCount = entry.ring->channels;
    for (int s = 0; s < speakerCount; ++s) {
        speakerAngles[s] = entry.ring->angles[s];
        speakerChannels[s] = entry.channelMap[s];
    }
    pairGainsDirection = kNoDirection;
}

const float* SpeakerLayout::pairGainsAt(float direction) {
    if (direction == pairGainsDirection) return pairGains;
    pairGainsDirection = direction;
    for (float& g : pairGains) g = 0.0f;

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
    pairGains[first] += 1.0f - t;
    pairGains[second] += t;
    return pairGains;
}

} // namespace kivander
