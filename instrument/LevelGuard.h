#pragma once
// The last line against a blast: no preset, however damaged or extreme,
// plays above kCeilingDb before Gain. The textures that ship peak below
// -1 dBFS, so the guard never touches them; a file that would play louder
// is held at the ceiling (instant attack, a smooth return to unity).
#include <cmath>

namespace kivander {

class LevelGuard {
public:
    // Six decibels above the loudest texture that ships.
    static constexpr float kCeilingDb = 5.0f;
    static constexpr float kCeiling = 1.77827941f; // 10^(5/20)

    void setSampleRate(double rate);
    // Guards one block of planar channels in place; non-finite samples become 0.
    void process(float* const* channels, int numChannels, int numSamples);
    float gain() const { return currentGain; }

private:
    float currentGain = 1.0f;
    float recovery = 1.0001f; // per sample, back towards unity
};

} // namespace kivander
