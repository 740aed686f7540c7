/*
 * Applies the delivery steps to rendered audio in place. The steps choose a loop's crossfade
 * length, fold a longer take into a seamless loop, apply half-cosine fades, and set one gain
 * toward a loudness target under a true-peak ceiling, returning what was measured. Each step
 * treats every channel of the audio alike.
 */
#include "apps/render/Delivery.h"

#include <algorithm>
#include <cmath>

#include "apps/analyse/Descriptors.h"

namespace kivander {

namespace {
constexpr double kHalfPi = 1.57079632679489661923;
}

std::int64_t crossfadeFrames(std::optional<double> seconds, double length, double rate) {
    // With no length given, uses 2 s or half the file, whichever is shorter; a 3 s file gets 1.5
    // s.
    const double s = seconds.value_or(std::min(kDefaultCrossfadeSeconds, kMaxCrossfadeShare * length));
    // Even a given length is capped at half the file's frames.
    return std::min(std::llround(s * rate), static_cast<long long>(kMaxCrossfadeShare * std::llround(length * rate)));
}

void foldLoop(analyse::Audio& audio, std::int64_t length) {
    // The take must hold more frames than `length`; the excess is the fade. With no excess, only
    // the resize runs.
    const auto fade = static_cast<std::int64_t>(audio.frames()) - length;
    for (auto& channel : audio.channels) {
        for (std::int64_t i = 0; i < fade; ++i) {
            // t samples frame centres from just above 0 to just below π/2. The head rises by sin
            // while the tail falls by cos, and since sin² + cos² = 1 the power holds. With fade 2,
            // t is π/8 and then 3π/8.
            const double t = kHalfPi * (static_cast<double>(i) + 0.5) / static_cast<double>(fade);
            const auto head = static_cast<std::size_t>(i), tail = static_cast<std::size_t>(length + i);
            channel[head] = static_cast<float>(channel[head] * std::sin(t) + channel[tail] * std::cos(t));
        }
        // Drops the tail, which now lives mixed into the head.
        channel.resize(static_cast<std::size_t>(length));
    }
}

float fadeGain(std::int64_t at, std::int64_t total, std::int64_t fadeIn, std::int64_t fadeOut) {
    double gain = 1.0;
    if (at < fadeIn)
        gain *= 0.5 - 0.5 * std::cos(2.0 * kHalfPi * (static_cast<double>(at) + 0.5) / static_cast<double>(fadeIn));
    // `left` counts this frame too, so the last frame has left = 1 and a small gain above zero,
    // just as frame 0 does under the fade-in.
    const std::int64_t left = total - at;
    if (left <= fadeOut)
        gain *= 0.5 - 0.5 * std::cos(2.0 * kHalfPi * (static_cast<double>(left) - 0.5) / static_cast<double>(fadeOut));
    return static_cast<float>(gain);
}

void applyFades(analyse::Audio& audio, std::int64_t fadeIn, std::int64_t fadeOut) {
    if (fadeIn <= 0 && fadeOut <= 0) return;
    const auto total = static_cast<std::int64_t>(audio.frames());
    for (auto& channel : audio.channels) {
        // Scales only the two faded ends. The second loop starts no earlier than fadeIn, so when
        // the fades overlap no frame is scaled twice, and fadeGain multiplies both curves there.
        for (std::int64_t i = 0; i < std::min(fadeIn, total); ++i)
            channel[static_cast<std::size_t>(i)] *= fadeGain(i, total, fadeIn, fadeOut);
        for (std::int64_t i = std::max(fadeIn, total - fadeOut); i < total; ++i)
            channel[static_cast<std::size_t>(i)] *= fadeGain(i, total, fadeIn, fadeOut);
    }
}

Level normalise(analyse::Audio& audio, std::optional<double> target, double ceiling) {
    Level level{analyse::integratedLoudness(audio), analyse::truePeak(audio), 0.0, false};
    // Without a target the audio is left as it is and only measured.
    if (!target || !std::isfinite(level.loudness)) return level; // silence stays silent
    level.gainDb = *target - level.loudness;
    // For example, loudness -20 LUFS with target -14 asks for +6 dB. With a true peak of -3 dBTP
    // and a ceiling of -1, that would reach +3, so the gain drops to +2 dB and is marked limited.
    if (level.truePeak + level.gainDb > ceiling) {
        level.gainDb = ceiling - level.truePeak;
        level.peakLimited = true;
    }
    const auto gain = static_cast<float>(std::pow(10.0, level.gainDb / 20.0));
    for (auto& channel : audio.channels)
        for (float& x : channel) x *= gain;
    // Both measures scale with the gain: the gating keeps the same blocks.
    level.loudness += level.gainDb;
    level.truePeak += level.gainDb;
    return level;
}

} // namespace kivander
