#pragma once
// Which output configuration a host gets before anyone chooses one. The
// configurations themselves are the engine's.
#include "engine/SpeakerLayout.h"

namespace kivander {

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

} // namespace kivander
