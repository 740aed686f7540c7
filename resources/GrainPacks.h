#pragma once
// The built-in grain packs: short mono 16-bit recordings at 44,100 Hz
// (drops, bubbles, crackles, leaves), made by makers/make_grain_packs.cpp.
#include <cstdint>

namespace kivander::data {

constexpr int kGrainPackCount = 15;
constexpr int kMaxGrainLength = 8000;
constexpr int kMaxGrainCount = 50; // most grains in any pack

struct GrainPack {
    const char* name; // exact name a preset uses, e.g. "Drops01.gpack"
    int grainCount;
    const std::int16_t* const* grains; // grainCount pointers
    const std::int32_t* lengths;       // grainCount lengths in samples
};

extern const GrainPack kGrainPacks[kGrainPackCount];

} // namespace kivander::data
