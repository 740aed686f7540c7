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
    float pairGainsDirection = -1000.0f; // direction of pairGains; starts impossible
    float smoothedGains[kPanSlots][kMaxSpeakers] = {};

    // Writes the ring, channel count and channel map of a layout code; the
    // fold-down codes take the 7.1 ring of code 5.
    void setLayout(int code);
};

} // namespace kivander
