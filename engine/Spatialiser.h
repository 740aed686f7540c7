#pragma once
// Pans the eight source channels onto the speakers of the current ring, or
// encodes them into the current sound field.
// Each source has two images: at full width both sit at the source's home
// direction; as width falls they slide round the circle, the first the short
// way and the second the long way, until both reach the Angle direction.
#include "engine/SpeakerLayout.h"

namespace kivander {

constexpr int kMaxSources = kPanSlots / 2;

struct Spatialiser {
    SpeakerLayout* layout = nullptr;
    float inputGain = 1.0f; // shared among the sources
    int sourceCount = kMaxSources;
    float angle = 0.0f; // degrees, clockwise from the front
    float width = 1.0f; // 0..1
    float baseAngles[kMaxSources] = {330, 30, 0, 270, 240, 180, 120, 90};
    float primaryAngles[kMaxSources] = {330, 30, 0, 270, 240, 180, 120, 90};
    float secondaryAngles[kMaxSources] = {330, 30, 0, 270, 240, 180, 120, 90};
    float secondaryWeights[kMaxSources] = {};

    // Sets the home directions of up to 8 sources and places their images.
    void init(int sources);
    // A direction that is not finite counts as the front (0 degrees).
    void setAngle(float degrees);
    // Clamped to [0, 1]; not a number counts as full width.
    void setWidth(float w);
    // Adds the panned sources into the layout's channels of `speakers`.
    void render(const float* const* sources, float* const* speakers, int n);
    // Adds `input` at `direction` with `gain` into the speaker channels,
    // gliding the gains of pan slot `slot` toward their targets.
    static void pan(SpeakerLayout& layout, const float* input, float direction, float gain, int slot,
                    float* const* speakers, int n);

private:
    void updateImages();
};

} // namespace kivander
