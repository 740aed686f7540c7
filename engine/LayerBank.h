#pragma once
// Looped recordings added onto source channels 0 and 1.
#include "engine/PresetImage.h"

namespace kivander {

struct LoopLayer {
    void setParams(const LayerParams&) {}
    void loadLoop(const char*) {}
    void clearFileBuffers() {}
};

struct LayerBank {
    float masterGain = 1.0f;
    int engineRate = 44100;
    LoopLayer layers[kNumLayers];

    void setSampleRate(int rate) { engineRate = rate; }
    void process(float* const*, int) {}
};

} // namespace kivander
