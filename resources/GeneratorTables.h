#pragma once
// Constant tables of the spectral-noise generator, made by
// makers/make_generator_tables.cpp.

namespace kivander::data {

constexpr int kNoiseTableSize = 10000;
constexpr int kSynthesisWindowSize = 1024;

// Fixed uniform values in [-1, 1]: the random magnitudes of the noise spectra.
extern const float NoiseTable[kNoiseTableSize];
// Kaiser window (beta 10) with W[0] = 0, W[t] = W[1024 - t], and a sum of
// squares of 256 so that frames overlapping at a hop of 256 add to unit power.
extern const float SynthesisWindow[kSynthesisWindowSize];

} // namespace kivander::data
