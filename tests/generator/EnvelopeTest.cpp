/*
 * Tests the building blocks of the spectral envelope: the delay line, decibel conversion, the hop
 * smoother, the band shaper, resonance peaks and the `SourceSet` that combines them per hop.
 * Shapers and peaks write into an envelope of `kNumBins` bins, 0 to 512, which the tests zero
 * before each call. `peakAt` sets peak fields directly, while `setParameters` takes `PeakParams`
 * and `BandParams` and must clean non-finite values. Most cases trace exact bin values at 44100
 * Hz; the last ones check that extreme parameters and rates still give finite output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "preset/PresetImage.h"
#include "generator/Decibels.h"
#include "generator/DelayLine.h"
#include "generator/SourceSet.h"
#include "generator/SpectralUnits.h"

using namespace kivander;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> applyPeak(const ResonancePeak& peak, float a = 1.0f, float b = 0.0f) {
    std::vector<float> env(kNumBins, 0.0f);
    peak.apply(env.data(), a, b);
    return env;
}

// Sets the fields directly, bypassing `setParameters`, with level 1 so bin values read as relative
// gains.
ResonancePeak peakAt(float freq, float flat, float decay, int rate = 44100) {
    ResonancePeak p;
    p.setSampleRate(rate);
    p.level = 1.0f;
    p.freq = freq;
    p.flat = flat;
    p.decay = decay;
    return p;
}

BandParams silentBand() {
    BandParams b;
    // -140 dB is the floor at which `dbToGain` returns exactly 0.
    b.gainDb = -140.0f;
    for (float& d : b.bandDb) d = -140.0f;
    b.jitter = 0.0f;
    return b;
}

PeakParams silentPeak() { return PeakParams{-140.0f, -140.0f, 0.0f, 0.0f, 0.0f, 0.0f}; }

} // namespace

// Each push returns the value pushed length - 1 pushes earlier, and 0 until that many values
// exist; for length 25 the 25th push returns the first value, 1.
TEST(DelayLine, ReturnsTheValuePushedLengthMinusOnePushesEarlier) {
    for (int length : {300, 25, 2}) {
        DelayLine line(length);
        for (int k = 0; k < 3 * length; ++k) {
            const float expected = k < length - 1 ? 0.0f : static_cast<float>(k - (length - 1) + 1);
            ASSERT_EQ(line.push(static_cast<float>(k + 1)), expected) << length << " push " << k;
        }
    }
    // Lengths of 1 or less clamp to 1, which returns the value just pushed with no delay.
    for (int length : {1, 0, -5}) {
        DelayLine line(length);
        EXPECT_EQ(line.length(), 1);
        EXPECT_EQ(line.push(7.0f), 7.0f) << length;
    }
}

TEST(Decibels, LevelsAtOrBelowTheFloorAreExactlySilent) {
    struct Case {
        float db;
        float floorDb;
        float gain;
    };
    const Case cases[] = {{-140.0f, -140.0f, 0.0f}, {-200.0f, -140.0f, 0.0f}, {-kInf, -140.0f, 0.0f},
                          {kNaN, -140.0f, 0.0f},    {-80.0f, -80.0f, 0.0f},   {0.0f, -140.0f, 1.0f},
                          {-20.0f, -140.0f, 0.1f},  {20.0f, -140.0f, 10.0f},  {-79.0f, -80.0f, 1.1220185e-4f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(dbToGain(c.db, c.floorDb), c.gain) << c.db << " floor " << c.floorDb;
    EXPECT_GT(dbToGain(-139.9f), 0.0f);
}

// Halving the rate roughly doubles the coefficient, since each hop then spans twice the time.
TEST(Smoother, HopCoefficientGivesOneHertzAndStaysStableAtAnyRate) {
    EXPECT_NEAR(hopSmootherCoefficient(1.0f, 44100), 0.0364657f, 1e-7);
    EXPECT_NEAR(hopSmootherCoefficient(1.0f, 22050), 0.0728829f, 1e-6);
    // Rates so low that a hop spans more than a quarter cycle do no smoothing.
    for (int rate : {1, 100, 1000, 1024}) {
        const float c = hopSmootherCoefficient(1.0f, rate);
        EXPECT_GE(c, 0.0f) << rate;
        EXPECT_LE(c, 1.0f) << rate;
    }
    EXPECT_EQ(hopSmootherCoefficient(1.0f, 1), 1.0f);
}

// Each band's linear level is spread evenly over its bins, so a band's bins sum to its gain: one
// bin gets 1, two get 0.5 each, forty get 1/40.
TEST(BandShaper, ZeroDbBandsSpreadEachLevelOverTheBandsBins) {
    BandShaper band;
    BandParams p = silentBand();
    p.gainDb = 0.0f;
    for (float& d : p.bandDb) d = 0.0f;
    band.setParameters(p);
    RandomSource random(1);
    std::vector<float> env(kNumBins, 0.0f);
    band.apply(env.data(), 1.0f, 0.0f, random);
    EXPECT_FLOAT_EQ(env[0], 1.0f);
    EXPECT_FLOAT_EQ(env[6], 0.5f);
    EXPECT_FLOAT_EQ(env[7], 0.5f);
    for (int k = 285; k <= 324; ++k) EXPECT_FLOAT_EQ(env[k], 1.0f / 40.0f) << k;
    for (int k = 325; k < kNumBins; ++k) EXPECT_EQ(env[k], 0.0f) << k;
    int bins = 0;
    for (int w : band.width) bins += w;
    // At 44100 Hz the bands cover bins 0 to 324, leaving the rest of the 513 bins empty.
    EXPECT_EQ(bins, 325);
}

// Halving the rate makes each bin half as wide in hertz, so each band spans twice as many bins,
// 650 in all, more than exist.
TEST(BandShaper, HalfRateDoublesTheWidthsAndDropsBinsAboveTheTop) {
    BandShaper band;
    band.setSampleRate(22050);
    int bins = 0;
    for (int w : band.width) bins += w;
    EXPECT_EQ(bins, 650);
    BandParams p = silentBand();
    p.gainDb = 0.0f;
    for (float& d : p.bandDb) d = 0.0f;
    band.setParameters(p);
    RandomSource random(1);
    std::vector<float> env(kNumBins, 0.0f);
    band.apply(env.data(), 1.0f, 0.0f, random);
    EXPECT_FLOAT_EQ(env[0], 0.5f);           // band 0 now covers bins 0 and 1
    // The level is still divided by the band's full width of 70, though only bins 500 to 512
    // exist.
    EXPECT_FLOAT_EQ(env[512], 1.0f / 70.0f); // band 30, bins 500..569
}

// With jitter 0.5 the lowest band's level wanders over the whole range 0.5 to 1.5, while band 31
// stays exact with the modulation arguments passed here.
TEST(BandShaper, JitterFlickersLowBandsAlwaysAndHighBandsWithTheModulator) {
    BandShaper band;
    BandParams p = silentBand();
    p.gainDb = 0.0f;
    for (float& d : p.bandDb) d = 0.0f;
    p.jitter = 0.5f;
    band.setParameters(p);
    RandomSource random(3);
    float lowMin = 2.0f, lowMax = 0.0f;
    for (int hop = 0; hop < 200; ++hop) {
        std::vector<float> env(kNumBins, 0.0f);
        band.apply(env.data(), 1.0f, 0.0f, random);
        lowMin = std::min(lowMin, env[0]);
        lowMax = std::max(lowMax, env[0]);
        EXPECT_FLOAT_EQ(env[300], 1.0f / 40.0f); // band 31 with no modulation
    }
    EXPECT_GE(lowMin, 0.5f);
    EXPECT_LE(lowMax, 1.5f);
    EXPECT_LT(lowMin, 0.6f);
    EXPECT_GT(lowMax, 1.4f);
}

TEST(ResonancePeak, CentreAndSkirtFollowFlatAndDecay) {
    // 1000 Hz on a 1024-point spectrum at 44100 Hz is bin 23.2, rounded to 23.
    EXPECT_EQ(peakAt(1000.0f, 0.0f, 0.5f).centreBin(0.0f), 23);

    // Decay 0.5 halves the level for each bin away from the centre; bin 46 is 23 bins out at
    // 2^-23, about 1.19e-7, and the next step falls below 1e-7 and is cut.
    const std::vector<float> env = applyPeak(peakAt(1000.0f, 0.0f, 0.5f));
    EXPECT_FLOAT_EQ(env[23], 1.0f);
    EXPECT_FLOAT_EQ(env[22], 0.5f);
    EXPECT_FLOAT_EQ(env[24], 0.5f);
    EXPECT_FLOAT_EQ(env[21], 0.25f);
    EXPECT_FLOAT_EQ(env[25], 0.25f);
    EXPECT_FLOAT_EQ(env[46], std::ldexp(1.0f, -23)); // last step above 1e-7
    EXPECT_EQ(env[47], 0.0f);

    // Flat 12.1 keeps twelve full-level bins on each side before the skirt begins, so bins 36 and
    // 10 are the first halved ones.
    const std::vector<float> flat = applyPeak(peakAt(1000.0f, 12.1f, 0.5f));
    for (int off = 1; off <= 12; ++off) {
        EXPECT_FLOAT_EQ(flat[23 + off], 1.0f) << off;
        EXPECT_FLOAT_EQ(flat[23 - off], 1.0f) << off;
    }
    EXPECT_FLOAT_EQ(flat[36], 0.5f);
    EXPECT_FLOAT_EQ(flat[10], 0.5f);
}

TEST(ResonancePeak, EdgesClampTheCentreAndDropBinsOutsideTheSpectrum) {
    // c = 510: the upper skirt ends at bin 512, the lower one goes on.
    const std::vector<float> top = applyPeak(peakAt(510.0f / 1024.0f * 44100.0f, 0.0f, 0.5f));
    // Bin 512 is two bins up, 0.25; bin 505 is five down, 1/32.
    EXPECT_FLOAT_EQ(top[510], 1.0f);
    EXPECT_FLOAT_EQ(top[512], 0.25f);
    EXPECT_FLOAT_EQ(top[505], 1.0f / 32.0f);

    // At 1025/2048 of the rate and beyond the centre is 513: only the lower skirt sounds.
    for (float freq : {22072.0f, 30000.0f, kInf}) {
        const ResonancePeak p = peakAt(freq, 0.0f, 0.5f);
        EXPECT_EQ(p.centreBin(0.0f), 513) << freq;
        const std::vector<float> env = applyPeak(p);
        EXPECT_FLOAT_EQ(env[512], 0.5f) << freq;
        EXPECT_FLOAT_EQ(env[511], 0.25f) << freq;
    }
    // Negative and not-a-number frequencies sit at DC.
    for (float freq : {-500.0f, -kInf, kNaN}) {
        const ResonancePeak p = peakAt(freq, 0.0f, 0.5f);
        EXPECT_EQ(p.centreBin(0.0f), 0) << freq;
        const std::vector<float> env = applyPeak(p);
        EXPECT_FLOAT_EQ(env[0], 1.0f) << freq;
        EXPECT_FLOAT_EQ(env[1], 0.5f) << freq;
    }
    // Modulation moves the centre by freqMod Hz per unit.
    ResonancePeak moving = peakAt(1000.0f, 0.0f, 0.5f);
    moving.freqMod = 100.0f;
    // 1000 + 1.5 * 100 = 1150 Hz is bin 26.7, rounded to 27.
    EXPECT_EQ(moving.centreBin(1.5f), 27); // 1150 Hz
}

// Non-number modulation, flat and decay all become 0; with decay 0 the peak is a single bin with
// no skirt.
TEST(ResonancePeak, NonFiniteParametersLeaveASafePeak) {
    ResonancePeak p;
    p.setParameters(PeakParams{0.0f, kNaN, 1000.0f, kNaN, kNaN, kNaN});
    EXPECT_EQ(p.levelMod, 0.0f);
    EXPECT_EQ(p.freqMod, 0.0f);
    EXPECT_EQ(p.flat, 0.0f);
    EXPECT_EQ(p.decay, 0.0f);
    const std::vector<float> env = applyPeak(p);
    EXPECT_FLOAT_EQ(env[23], 1.0f);
    EXPECT_EQ(env[22], 0.0f);
}

class SourceSetTest : public ::testing::Test {
protected:
    // Declared before `sources`, which is built from it.
    RandomSource random{42};
    SourceSet sources{random};
    std::vector<float> env = std::vector<float>(kNumBins, 0.0f);

    void push(const PeakParams (&peaks)[kNumPeaks], const BandParams& band) {
        for (int i = 0; i < kNumPeaks; ++i) sources.peaks[i].setParameters(peaks[i]);
        sources.band.setParameters(band);
    }
    void build() {
        // Zeroed before each build so each hop's envelope is read alone.
        std::fill(env.begin(), env.end(), 0.0f);
        sources.buildEnvelope(env.data());
    }
};

// Jitter and modulators must never lift silent levels, over 1000 hops.
TEST_F(SourceSetTest, SilentParametersGiveAnExactlyZeroEnvelope) {
    const PeakParams peaks[kNumPeaks] = {silentPeak(), silentPeak(), silentPeak(), silentPeak()};
    push(peaks, silentBand());
    for (int hop = 0; hop < 1000; ++hop) {
        build();
        for (int k = 0; k < kNumBins; ++k) ASSERT_EQ(env[k], 0.0f) << hop << " bin " << k;
    }
}

// The first 1000 hops are skipped so the range is measured after the modulator has moved away from
// its start.
TEST_F(SourceSetTest, ModulatorsStayWithinBoundsAndWander) {
    float lo = 10.0f, hi = -1.0f;
    for (int hop = 0; hop < 20000; ++hop) {
        build();
        ASSERT_GE(sources.modA, 0.0f);
        ASSERT_LE(sources.modA, 1.5f);
        if (hop > 1000) {
            lo = std::min(lo, sources.modA);
            hi = std::max(hi, sources.modA);
        }
    }
    EXPECT_LT(lo, 0.05f);
    EXPECT_GT(hi, 0.5f);
}

TEST_F(SourceSetTest, EnvelopeHasEnergyWhereTheBandsAndPeaksAre) {
    BandParams band = silentBand();
    band.gainDb = 0.0f;
    // Six bands at -20 dB cover bins 14 to 36.
    for (int i = 10; i < 16; ++i) band.bandDb[i] = -20.0f; // bins 14..36
    const PeakParams peaks[kNumPeaks] = {
        {-10.0f, -140.0f, 4000.0f, 0.0f, 0.0f, 0.5f}, // bin 93
        {-10.0f, -140.0f, 8000.0f, 0.0f, 2.0f, 0.5f}, // bin 186
        silentPeak(),
        silentPeak(),
    };
    push(peaks, band);
    build();
    for (int k = 0; k < kNumBins; ++k) {
        const bool inBands = k >= 14 && k <= 36;
        // The windows allow for the skirts: halving per bin from -10 dB stays above 1e-7 for 21
        // bins, and the second peak's flat adds two more.
        const bool nearPeak = std::abs(k - 93) <= 21 || std::abs(k - 186) <= 23;
        if (inBands) {
            EXPECT_GT(env[k], 0.01f) << k;
        } else if (!nearPeak) {
            ASSERT_EQ(env[k], 0.0f) << k;
        }
    }
    EXPECT_FLOAT_EQ(env[93], dbToGain(-10.0f));
    EXPECT_FLOAT_EQ(env[188], dbToGain(-10.0f));
    // Bin 189 is the first skirt bin past the flat top, at half the level.
    EXPECT_FLOAT_EQ(env[189], dbToGain(-10.0f) * 0.5f);
}

TEST_F(SourceSetTest, ExtremeParametersAndRatesStillGiveAFiniteEnvelope) {
    const float wild[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 1000.0f, 0.0f};
    // Zero, negative and tiny rates are fed together with non-finite or huge values in every
    // field.
    for (int rate : {1, 0, -44100, 1000, 384000}) {
        sources.setSampleRate(rate);
        for (float v : wild) {
            BandParams band;
            band.gainDb = v;
            for (float& d : band.bandDb) d = v;
            band.jitter = v;
            const PeakParams p{v, v, v, v, v, v};
            const PeakParams peaks[kNumPeaks] = {p, p, PeakParams{v, v, 1000.0f, v, 0.0f, 2.0f}, p};
            push(peaks, band);
            for (int hop = 0; hop < 4; ++hop) {
                build();
                for (int k = 0; k < kNumBins; ++k)
                    ASSERT_TRUE(std::isfinite(env[k])) << rate << " " << v << " bin " << k;
            }
        }
    }
    // The last rate set, a valid one, is the one stored.
    EXPECT_EQ(sources.sampleRate, 384000);
}
