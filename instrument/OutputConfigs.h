#pragma once
// What a front end needs of each output configuration beyond the engine's
// rendering facts (engine/SpeakerLayout.h): channel names, where the window
// meters each channel, the speaker picture, the kind of host port it fills,
// and which configuration a host gets before anyone chooses one.
#include <cstddef>
#include <iterator>
#include <string>

#include "engine/SpeakerLayout.h"

namespace kivander {

// A meter's place in the window's 3 x 3 speaker view.
enum class MeterCell {
    none = -1,
    topLeft,
    topCentre,
    topRight,
    middleLeft,
    middleCentre,
    middleRight,
    bottomLeft,
    bottomCentre,
    bottomRight
};

enum class PortKind { mono, stereo, surround, ambisonic };

constexpr int kMeteredChannels = 8;

struct OutputConfigFacts {
    const char* channelNames;           // one word per channel, space-separated
    const char* picture;                // the speaker picture's resource name
    MeterCell meters[kMeteredChannels]; // of channels 0..7; a sound field meters W
    PortKind port;
};

// Short names for the rows below: top, middle, bottom and left, centre, right.
namespace cell {
constexpr MeterCell TL = MeterCell::topLeft, TC = MeterCell::topCentre, TR = MeterCell::topRight;
constexpr MeterCell ML = MeterCell::middleLeft, MC = MeterCell::middleCentre, MR = MeterCell::middleRight;
constexpr MeterCell BL = MeterCell::bottomLeft, BC = MeterCell::bottomCentre, BR = MeterCell::bottomRight;
constexpr MeterCell NO = MeterCell::none;
} // namespace cell

// One row per configuration, in the engine's order.
inline constexpr OutputConfigFacts kOutputConfigFacts[] = {
    {"M",
     "bg_spat_mono_png",
     {cell::MC, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO},
     PortKind::mono},
    {"L R",
     "bg_spat_stereo_png",
     {cell::ML, cell::MR, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO},
     PortKind::stereo},
    {"L R C LFE Lsr Rs",
     "bg_spat_5p1_png",
     {cell::TL, cell::TR, cell::TC, cell::TL, cell::BL, cell::BR, cell::NO, cell::NO},
     PortKind::surround},
    {"L C R Lsr Rsr LFE",
     "bg_spat_5p1_protools_png",
     {cell::TL, cell::TC, cell::TR, cell::BL, cell::BR, cell::TL, cell::NO, cell::NO},
     PortKind::surround},
    {"C L R Lsr Rsr LFE",
     "bg_spat_5p1_mp4_png",
     {cell::TC, cell::TL, cell::TR, cell::BL, cell::BR, cell::TL, cell::NO, cell::NO},
     PortKind::surround},
    {"L R C LFE Lsr Rsr Lss Rss",
     "bg_spat_7p1_png",
     {cell::TL, cell::TR, cell::TC, cell::TL, cell::BL, cell::BR, cell::ML, cell::MR},
     PortKind::surround},
    {"L C R Lss Rss Lsr Rsr LFE",
     "bg_spat_7p1_protools_png",
     {cell::TL, cell::TC, cell::TR, cell::ML, cell::MR, cell::BL, cell::BR, cell::TL},
     PortKind::surround},
    {"C L R Lss Rss Lsr Rsr LFE",
     "bg_spat_7p1_mp4_png",
     {cell::TC, cell::TL, cell::TR, cell::ML, cell::MR, cell::BL, cell::BR, cell::TL},
     PortKind::surround},
    {"315 0 45 90 135 180 225 270",
     "bg_spat_8p0_png",
     {cell::TL, cell::TC, cell::TR, cell::MR, cell::BR, cell::BC, cell::BL, cell::ML},
     PortKind::surround},
    {"L R Lsr Rsr C LFE",
     "bg_spat_5p1_Logic_png",
     {cell::TL, cell::TR, cell::BL, cell::BR, cell::TC, cell::TL, cell::NO, cell::NO},
     PortKind::surround},
    {"L R Lsr Rsr C LFE Lss Rss",
     "bg_spat_7p1_Logic_png",
     {cell::TL, cell::TR, cell::BL, cell::BR, cell::TC, cell::TL, cell::ML, cell::MR},
     PortKind::surround},
    {"W Y Z X",
     "bg_spat_ambix1_png",
     {cell::MC, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO},
     PortKind::ambisonic},
    {"W Y Z X V T R S U",
     "bg_spat_ambix2_png",
     {cell::MC, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO},
     PortKind::ambisonic},
    {"W Y Z X V T R S U Q O M K L N P",
     "bg_spat_ambix3_png",
     {cell::MC, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO, cell::NO},
     PortKind::ambisonic},
};

static_assert(std::size(kOutputConfigFacts) == static_cast<std::size_t>(kNumOutputConfigs),
              "every output configuration needs its row here");

// The facts of a configuration; -1 (not chosen yet) and unknown ones: Mono's.
constexpr const OutputConfigFacts& outputConfigFacts(int index) {
    return kOutputConfigFacts[isKnownOutputConfig(index) ? index : 0];
}

// A channel's name in a configuration ("L", "LFE", "W"); "" beyond its channels.
std::string outputChannelName(int config, int channel);

// Compile-time checks that each row names one channel per output.
constexpr int countWords(const char* text) {
    int words = 0;
    bool inWord = false;
    for (; *text != '\0'; ++text) {
        const bool space = *text == ' ';
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

constexpr bool everyChannelNamed() {
    for (int i = 0; i < kNumOutputConfigs; ++i)
        if (countWords(kOutputConfigFacts[i].channelNames) != kOutputConfigs[i].channels) return false;
    return true;
}
static_assert(everyChannelNamed(), "a configuration's channel names do not match its channel count");

enum class HostKind { proTools, abletonLive, reaper, cubase, other };

// The configuration a first prepare picks for a host offering `channels`
// outputs. A bus the host calls ambisonic, and the 9 and 16 channels only a
// sound field fills, get the AmbiX configuration of that width.
constexpr int chooseOutputConfig(int channels, HostKind host, bool ambisonicBus = false) {
    if (ambisonicBus || channels == 9 || channels == 16)
        for (int i = kFirstAmbisonicConfig; i < kNumOutputConfigs; ++i)
            if (kOutputConfigs[i].channels == channels) return i;
    switch (channels) {
    case 1: return 0;
    case 2: return 1;
    case 6: return host == HostKind::proTools ? 3 : 2;
    case 8:
        if (host == HostKind::proTools) return 6;
        if (host == HostKind::abletonLive || host == HostKind::reaper) return 1;
        return 5;
    default: return 1;
    }
}

// Whether some configuration fills exactly this many outputs.
constexpr bool isConfigWidth(int channels) {
    for (const OutputConfig& config : kOutputConfigs)
        if (config.channels == channels) return true;
    return false;
}

} // namespace kivander
