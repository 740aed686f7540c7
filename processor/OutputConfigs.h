#pragma once
// Which output configuration a host gets before anyone chooses one. The
// configurations themselves are the engine's.
#include "engine/SpeakerLayout.h"

namespace kivander {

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
