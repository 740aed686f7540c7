#pragma once
// The output configurations, their speaker rings, and the panning state that
// belongs to the current ring or sound field.

#include <iterator>

namespace kivander {

constexpr int kMaxSpeakers = 8;
constexpr int kMaxAmbisonicOrder = 3;
constexpr int kMaxOutputChannels = (kMaxAmbisonicOrder + 1) * (kMaxAmbisonicOrder + 1);
constexpr int kPanSlots = 16;

struct SpeakerRing {
    int speakers;
    int channels;
    float angles[kMaxSpeakers]; // ascending, 0 in front
};

inline constexpr SpeakerRing kRing51 = {5, 6, {0, 30, 110, 250, 330}};
inline constexpr SpeakerRing kRing71 = {7, 8, {0, 30, 90, 110, 250, 270, 330}};
inline constexpr SpeakerRing kRingOctagon = {8, 8, {0, 45, 90, 135, 180, 225, 270, 315}};

// The output configurations a user can choose. The index is the engine's
// layout code and the processor's idxOutputConfig. Ambisonic configurations
// have no ring: they write the sound field in ACN channel order with SN3D
// normalisation (AmbiX).
struct OutputConfig {
    const char* label;
    int channels;                 // outputs the host must offer
    const SpeakerRing* ring;      // Mono and Stereo render the 7.1 ring and fold it down
    int channelMap[kMaxSpeakers]; // output channel of each speaker, in ring order
    int ambisonicOrder;           // 0 for speakers
};

// Front ends find what else a configuration needs (channel names, meters,
// pictures) in instrument/OutputConfigs.h, one row per row of this table.
inline constexpr OutputConfig kOutputConfigs[] = {
    {"Mono", 1, &kRing71, {2, 1, 7, 5, 4, 6, 0}, 0},
    {"Stereo", 2, &kRing71, {2, 1, 7, 5, 4, 6, 0}, 0},
    {"L R C LFE Lsr Rs", 6, &kRing51, {2, 1, 5, 4, 0}, 0},
    {"L C R Lsr Rsr LFE", 6, &kRing51, {1, 2, 4, 3, 0}, 0},
    {"C L R Lsr Rsr LFE", 6, &kRing51, {0, 2, 4, 3, 1}, 0},
    {"L R C LFE Lsr Rsr Lss Rss", 8, &kRing71, {2, 1, 7, 5, 4, 6, 0}, 0},
    {"L C R Lss Rss Lsr Rsr LFE", 8, &kRing71, {1, 2, 4, 6, 5, 3, 0}, 0},
    {"C L R Lss Rss Lsr Rsr LFE", 8, &kRing71, {0, 2, 4, 6, 5, 3, 1}, 0},
    {"Octagon", 8, &kRingOctagon, {1, 2, 3, 4, 5, 6, 7, 0}, 0},
    {"L R Lsr Rsr C LFE", 6, &kRing51, {4, 1, 3, 2, 0}, 0},
    {"L R Lsr Rsr C LFE Lss Rss", 8, &kRing71, {4, 1, 7, 3, 2, 6, 0}, 0},
    {"Ambisonics 1st order (AmbiX)", 4, nullptr, {}, 1},
    {"Ambisonics 2nd order (AmbiX)", 9, nullptr, {}, 2},
    {"Ambisonics 3rd order (AmbiX)", 16, nullptr, {}, 3},
};

constexpr int kNumOutputConfigs = static_cast<int>(std::size(kOutputConfigs));

// -1 (not chosen yet) and any unknown index play as Mono.
constexpr bool isKnownOutputConfig(int index) { return index >= 0 && index < kNumOutputConfigs; }

constexpr bool isAmbisonicConfig(int index) {
    return isKnownOutputConfig(index) && kOutputConfigs[index].ambisonicOrder > 0;
}

// The sound fields follow the speaker layouts, lowest order first.
constexpr int firstAmbisonicConfig() {
    int i = 0;
    while (i < kNumOutputConfigs && !isAmbisonicConfig(i)) ++i;
    return i;
}
constexpr int kFirstAmbisonicConfig = firstAmbisonicConfig();

// Mono and Stereo, and any unknown code, render the 7.1 ring internally and
// fold it down to two ear signals.
bool layoutFoldsDown(int code);

struct SpeakerLayout {
    int speakerCount = 2;
    int channelCount = 2;
    int ambisonicOrder = 0; // 0: speakers
    float speakerAngles[kMaxSpeakers] = {30.0f, 330.0f};
    int speakerChannels[kMaxSpeakers] = {1, 0};
    float gains[kMaxOutputChannels] = {};
    float gainsDirection = kNoDirection; // direction of gains
    float smoothedGains[kPanSlots][kMaxOutputChannels] = {};

    // Writes the ring, channel count and channel map of a layout code; the
    // fold-down codes take the 7.1 ring of code 5. Drops the gain memo.
    void setLayout(int code);

    // Gain of each output channel for a direction in [0, 360), memoised for
    // the last direction asked for. On a ring: a linear crossfade between the
    // two speakers either side of it. In a sound field: a plane wave from that
    // direction on the horizon.
    const float* gainsAt(float direction);

    static constexpr float kNoDirection = -1000.0f;
};

} // namespace kivander
