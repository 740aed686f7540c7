/*
 * Fills the magnitude envelope. The band floor spreads each band's level evenly over that band's
 * bins, and each resonance peak adds a centre bin plus symmetric skirts. Both only add to the
 * envelope, so the caller zeroes it first. Levels arrive in decibels and are stored as gains by
 * setParameters.
 */
#include "generator/SpectralUnits.h"

#include <algorithm>
#include <cmath>

#include "generator/Decibels.h"

namespace kivander {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;
// Skirts and the band floor stop contributing below this level.
constexpr float kNegligible = 0.0000001f;

float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }

} // namespace

float hopSmootherCoefficient(float cutoffHz, int sampleRate) {
    // w is the cut-off in radians per hop. For example, 1 Hz at 44,100 Hz gives w = 0.0365 and
    // nearly the same coefficient, while w reaches pi/2 at a cut-off of the rate divided by 1024.
    const float w = cutoffHz / static_cast<float>(sampleRate) * static_cast<float>(kHop) * kTwoPi;
    return std::sin(std::min(w, kHalfPi));
}

// The 32 widths sum to 325, so at 44,100 Hz the floor covers bins 0 to 324 and the bins above get
// nothing.
const std::int32_t BandShaper::kWidths44[kNumBands] = {1, 1, 1, 1, 1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  5,  5,
                                                       5, 7, 7, 9, 10, 11, 12, 14, 17, 18, 21, 24, 27, 31, 35, 40};

BandShaper::BandShaper() {
    std::fill(value, value + kNumBands, 0.001f);
    std::fill(amp, amp + kNumBands, 0.0f);
    std::copy(kWidths44, kWidths44 + kNumBands, width);
}

void BandShaper::setParameters(const BandParams& p) {
    gain = dbToGain(p.gainDb);
    for (int i = 0; i < kNumBands; ++i) {
        value[i] = dbToGain(p.bandDb[i]);
        // Dividing by the width keeps each band's sum over its bins at value times gain, whatever
        // the width.
        amp[i] = value[i] * gain / static_cast<float>(width[i]);
    }
    jitter = finiteOrZero(p.jitter);
}

void BandShaper::setSampleRate(int rate) {
    sampleRate = rate;
    // Widths scale inversely with the rate and round up. A width of 40 at 48,000 Hz becomes 37,
    // and no width drops to 0.
    for (int i = 0; i < kNumBands; ++i)
        width[i] = static_cast<std::int32_t>(
            std::ceil(static_cast<float>(kWidths44[i]) * 44100.0f / static_cast<float>(rate)));
}

void BandShaper::apply(float* envelope, float a, float m, RandomSource& random) const {
    if (gain <= kNegligible) return;
    int bin = 0;
    for (int i = 0; i < kNumBands; ++i) {
        float v = a * amp[i];
        if (jitter != 0.0f) {
            // f is -1 for a draw of 0 and 1 for a draw of kMax; v is then multiplied by 1 + f, so
            // jitter 0.5 gives between half and one and a half of v. The upper 16 bands also scale
            // by m, so with m at 0 they hold still.
            float f = static_cast<float>(random.next()) * 2.0f / static_cast<float>(RandomSource::kMax) - 1.0f;
            f *= i < kNumBands / 2 ? jitter : m * jitter;
            v = (f + 1.0f) * v;
        }
        // Low engine rates widen the bands past the top bin; those bins are dropped.
        const int end = std::min(bin + width[i], kNumBins);
        for (; bin < end; ++bin) envelope[bin] += v;
    }
}

void ResonancePeak::setParameters(const PeakParams& p) {
    level = dbToGain(p.levelDb);
    levelMod = dbToGain(p.levelModDb);
    freq = p.freq;
    // A non-finite shift, width or slope would sweep the whole spectrum with NaN.
    freqMod = finiteOrZero(p.freqMod);
    flat = finiteOrZero(p.flat);
    decay = finiteOrZero(p.decay);
}

int ResonancePeak::centreBin(float b) const {
    const float q = (b * freqMod + freq) / static_cast<float>(sampleRate);
    // Rounds to the nearest bin. For example, 1,000 Hz at 44,100 Hz gives 0.02268 times 1024,
    // which is bin 23.
    const double pos = std::floor(static_cast<double>(q) * kFftSize + 0.5);
    // Not-a-number frequencies sit at DC like negative ones.
    if (!(pos > 0.0)) return 0;
    return pos >= kNumBins ? kNumBins : static_cast<int>(pos);
}

void ResonancePeak::apply(float* envelope, float a, float b) const {
    const int c = centreBin(b);
    float e = (b * levelMod + level) * a;
    if (c < kNumBins) envelope[c] += e;
    for (int off = 1; off < kNumBins; ++off) {
        // With flat 2 and decay 0.5, offsets 1 to 4 get 1, 1, 0.5 and 0.25. A negative or NaN e
        // stops the loop at once. A centre of 513 still adds its lower skirt.
        if (static_cast<float>(off) > flat) e *= decay;
        if (!(e >= kNegligible)) break;
        if (c + off < kNumBins) envelope[c + off] += e;
        if (c - off >= 0) envelope[c - off] += e;
    }
}

} // namespace kivander
