#pragma once
// The dB rule of the sound units: a level above its floor becomes 10^(dB/20),
// a level at or below the floor (or not a number) becomes exactly 0.
#include <cmath>

namespace kivander {

constexpr float kSilenceDb = -140.0f;
// No level goes beyond this, however far a value asks, so none is infinite.
constexpr float kMaxGainDb = 40.0f;

inline float dbToGain(float db, float floorDb = kSilenceDb) {
    if (!(db > floorDb)) return 0.0f;
    // Exponent in double, power in single: the presets were voiced this way.
    return std::pow(10.0f, static_cast<float>(static_cast<double>(db) * 0.05));
}

} // namespace kivander
