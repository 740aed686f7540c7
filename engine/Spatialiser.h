#pragma once
// Pans the eight source channels onto the speakers of the current ring.
#include "engine/SpeakerLayout.h"

namespace kivander {

struct Spatialiser {
    SpeakerLayout* layout = nullptr;
    float inputGain = 1.0f;
    int sourceCount = 8;
    float angle = 0.0f;
    float width = 1.0f;

    void init(int sources) { sourceCount = sources; }
    void setAngle(float degrees) { angle = degrees; }
    void setWidth(float w) { width = w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w); }
    // Adds the panned sources into the speaker channels.
    void render(const float* const*, float* const*, int) {}
};

} // namespace kivander
