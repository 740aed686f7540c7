#pragma once
// What turns a rendered take into a file to deliver: a seamless loop, fades,
// and a gain to a target loudness under a true-peak ceiling.
#include <cstdint>
#include <optional>

#include "apps/analyse/WavFile.h"

namespace kivander {

// Default length of a loop's crossfade, in seconds, and the share of the
// file it may take at most.
constexpr double kDefaultCrossfadeSeconds = 2.0;
constexpr double kMaxCrossfadeShare = 0.5;

std::int64_t crossfadeFrames(std::optional<double> seconds, double length, double rate);

// Folds a take of length + fade frames into `length` frames that loop
// seamlessly: the last `fade` frames fade out over the first ones, which fade
// in, with equal power (the take's two stretches are unrelated noise). The
// file's end then runs on into its start as the take ran on into its tail.
void foldLoop(analyse::Audio& audio, std::int64_t length);

// Gain of frame `at` of `total` under a fade-in and a fade-out (frames), each a
// half-cosine from silence.
float fadeGain(std::int64_t at, std::int64_t total, std::int64_t fadeIn, std::int64_t fadeOut);
void applyFades(analyse::Audio& audio, std::int64_t fadeIn, std::int64_t fadeOut);

struct Level {
    double loudness = 0.0;    // LUFS, of the file as written; minus infinity for silence
    double truePeak = 0.0;    // dBTP
    double gainDb = 0.0;      // applied
    bool peakLimited = false; // the ceiling held the gain below the target
};

// Measures the audio with the project's loudness meter and, given a target,
// scales it to that loudness, or less where the true peak would pass the
// ceiling: a gain only, no limiter, so the sound keeps its dynamics.
Level normalise(analyse::Audio& audio, std::optional<double> target, double ceiling);

} // namespace kivander
