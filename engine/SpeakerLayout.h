#pragma once
// Speaker rings of the output layouts and the panning state that belongs to
// the current ring.

namespace kivander {

constexpr int kNumLayoutCodes = 11;
constexpr int kMaxSpeakers = 8;
constexpr int kPanSlots = 16;

// Layouts 0 (mono) and 1 (stereo), and any code outside 0..10, render the
// 7.1 ring internally and fold it down to two ear signals.
bool layoutFoldsDown(int code);

struct SpeakerLayout {
    int speakerCount = 2;
    int channelCount = 2;
    float speakerAngles[kMaxSpeakers] = {30.0f, 330.0f};
    int speakerChannels[kMaxSpeakers] = {1, 0};
    float pairGains[kMaxSpeakers] = {};
    float pairGainsDirection = kNoDirection; // direction of pairGains
    float smoothedGains[kPanSlots][kMaxSpeakers] = {};

    // Writes the ring, channel count and channel map of a layout code; the
    // fold-down codes take the 7.1 ring of code 5. Drops the pair-gain memo.
    void setLayout(int code);

    // Gain of each output channel for a direction in [0, 360): a linear
    // crossfade between the two speakers either side of it. Memoised for the
    // last direction asked for.
    const float* pairGainsAt(float direction);

    static constexpr float kNoDirection = -1000.0f;
};

} // namespace kivander
