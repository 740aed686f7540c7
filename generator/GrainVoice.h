#pragma once
// One playing grain: reads a 16-bit grain at a fixed pitch ratio and adds it
// into a grain block, possibly across several blocks.
#include <cstdint>

namespace kivander {

// Samples per grain block: the streams render and the reverb runs in blocks of this size.
constexpr int kGrainBlockSize = 2048;

struct GrainVoice {
    GrainVoice* prev = nullptr;
    GrainVoice* next = nullptr;
    float gain = 0.0f;     // amplitude / 32767: full scale plays at the grain's amplitude
    std::int32_t step = 1; // integer part of the pitch ratio
    float stepFrac = 0.0f; // fractional part of the pitch ratio
    std::int32_t channel = 0;
    std::int32_t pos = 0; // read position in the grain
    float frac = 0.0f;
    bool active = false;
    const std::int16_t* samples = nullptr;
    std::int32_t length = 0;
    std::int32_t startOffset = 0; // where in the current block the grain begins; 0 once started

    // Adds this block's share of the grain into out[0..kGrainBlockSize-1].
    // Returns false once the grain has finished (or was not playing).
    bool render(float* out);
};

} // namespace kivander
