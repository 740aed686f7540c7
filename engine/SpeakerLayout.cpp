#include "engine/SpeakerLayout.h"

namespace kivander {

bool layoutFoldsDown(int code) { return code < 2 || code >= kNumOutputConfigs; }

constexpr int kFoldDownSource = 5; // the 7.1 configuration whose ring Mono and Stereo render

void SpeakerLayout::setLayout(int code) {
    const OutputConfig& entry = kOutputConfigs[layoutFoldsDown(code) ? kFoldDownSource : code];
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
