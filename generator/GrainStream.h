#pragma once
// A stream of short recorded events (drops, bubbles, crackles, leaves) from a
// built-in grain pack. Grains start at random moments of each grain block
// with a random pitch, amplitude and output channel, and play once to the end.
#include <cstdint>
#include <memory>

#include "preset/PresetImage.h"
#include "generator/GrainVoice.h"
#include "generator/RandomSource.h"

namespace kivander {

constexpr int kGrainVoices = 250;
constexpr int kGrainSlotLength = 8000; // longest grain of any pack
// A pitch ratio below the lowest would play a grain for minutes (or, at 0,
// for ever) and hold its voice; above the highest a grain ends at once anyway.
constexpr float kMinGrainRatio = 1.0f / 256.0f;
constexpr float kMaxGrainRatio = 8192.0f;

struct GrainStream {
    std::int32_t sampleRate = 44100;
    float densityMod = 0.0f;
    float pitchMin = 0.5f;
    float pitchMax = 1.5f;
    float level = 0.0f;    // linear
    float exponent = 0.0f; // amplitude-shape exponent, 10 - evenness
    float rate = 0.0f;     // grain attempts per second
    char packName[32] = {};
    GrainVoice voices[kGrainVoices];
    GrainVoice* freeHead = nullptr;       // most recently freed first
    GrainVoice* activeHead = nullptr;     // most recently started first
    std::unique_ptr<std::int16_t[]> pool; // slot i (kGrainSlotLength samples) holds the pack's grain i

    GrainStream();
    GrainStream(const GrainStream&) = delete;
    GrainStream& operator=(const GrainStream&) = delete;

    // Takes a parameter block; a different pack name swaps the grain material.
    void setParameters(const GrainStreamParams& params);
    // Rates below 1 Hz count as 1.
    void setSampleRate(int rate);
    // An empty name is ignored. Any other name is kept, the pool cleared and,
    // for a known pack, refilled with its grains; every voice stops and is
    // bound to grain (voice mod grain count). An unknown name leaves silence.
    void loadPack(const char* name);
    // Starts this block's grains and adds all playing grains to one zeroed
    // block of kGrainBlockSize samples per channel (channels >= 1).
    void render(float* const* grainBuffers, int channels, float modA, float intensity, RandomSource& random);
};

} // namespace kivander
