#pragma once
// The two fire loops compiled into the program, selected by exact name.
#include <cstdint>

namespace kivander::data {

struct EmbeddedLoop {
    const char* name;
    int frames;
    int sampleRate;
    // Left and right, frames + 1 samples each: the last repeats frame 0 so a
    // reader can interpolate past the end without wrapping.
    const std::int16_t* channels[2];
};

// "Fire/Ashes.wav": glowing embers, 235,428 frames at 44.1 kHz.
extern const EmbeddedLoop fireAshes;
// "Fire/Flame.wav": a flickering roar, 109,809 frames at 44.1 kHz.
extern const EmbeddedLoop fireFlame;

} // namespace kivander::data
