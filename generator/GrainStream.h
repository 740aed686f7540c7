#pragma once
// A stream of short recorded events (drops, bubbles, crackles) from a grain pack.
#include "engine/PresetImage.h"

namespace kivander {

struct GrainStream {
    void setParameters(const GrainStreamParams&) {}
    void setSampleRate(int) {}
};

} // namespace kivander
