#pragma once
// Head-related impulse responses of the eight internal speaker directions,
// 44.1 kHz. Ear-major: responses 0..7 are heard by the left ear, 8..15 by the
// right, each in the channel order of the internal 7.1 ring
// (L 330, R 30, C 0, LFE, Lsr 250, Rsr 110, Lss 270, Rss 90 degrees).
// Derived from the MIT KEMAR measurements and stored as made by
// makers/make_impulse_responses.cpp (credits in CREDITS.md).

namespace kivander::data {

constexpr int kImpulseResponseCount = 16;
constexpr int kImpulseResponseSlot = 256; // floats stored per response
constexpr int kImpulseResponseTaps = 64;  // taps used; the rest of a slot is zero

extern const float impulseResponses[kImpulseResponseCount][kImpulseResponseSlot];

} // namespace kivander::data
