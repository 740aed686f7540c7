#pragma once
// The output configurations a user can choose, indexed by idxOutputConfig.
// The engine's layout code equals the index.

namespace kivander {

constexpr int kNumOutputConfigs = 11;

struct OutputConfig {
    const char* label;
    int channels;
};

constexpr OutputConfig kOutputConfigs[kNumOutputConfigs] = {
    {"Mono", 1},
    {"Stereo", 2},
    {"L R C LFE Lsr Rs", 6},
    {"L C R Lsr Rsr LFE", 6},
    {"C L R Lsr Rsr LFE", 6},
    {"L R C LFE Lsr Rsr Lss Rss", 8},
    {"L C R Lss Rss Lsr Rsr LFE", 8},
    {"C L R Lss Rss Lsr Rsr LFE", 8},
    {"Octagon", 8},
    {"L R Lsr Rsr C LFE", 6},
    {"L R Lsr Rsr C LFE Lss Rss", 8},
};

// -1 (not chosen yet) and any unknown index play as Mono.
constexpr bool isKnownOutputConfig(int index) { return index >= 0 && index < kNumOutputConfigs; }

enum class HostKind { proTools, abletonLive, reaper, cubase, other };

// The configuration a first prepare picks for a host offering `channels` outputs.
constexpr int chooseOutputConfig(int channels, HostKind host) {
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

} // namespace kivander
