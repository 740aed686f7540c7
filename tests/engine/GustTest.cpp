// The slow gust modulator: off, the generator plays exactly as it did before
// gusts existed; on, it swings the envelope both ways by the set depth at the
// set rate; and the pad blends the anchors' gust bytes like any other field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "generator/AmbienceGenerator.h"
#include "generator/GustModulator.h"
#include "preset/PresetImage.h"

using namespace kivander;

namespace {

// A floor and four modulated peaks, no grains: every random draw of the
// generator shows in its samples.
std::unique_ptr<AmbienceGenerator> makeGenerator() {
    auto g = std::make_unique<AmbienceGenerator>(2024);
    BandParams band;
    band.gainDb = 20.0f;
    for (int i = 0; i < kNumBands; ++i) band.bandDb[i] = -60.0f - 0.5f * static_cast<float>(i);
    band.jitter = 0.3f;
    g->sources.band.setParameters(band);
    g->sources.peaks[0].setParameters({-40.0f, -46.0f, 700.0f, 300.0f, 1.0f, 0.6f});
    g->sources.peaks[1].setParameters({-46.0f, -50.0f, 2500.0f, 800.0f, 3.0f, 0.8f});
    g->sources.peaks[2].setParameters({-50.0f, -44.0f, 1200.0f, 100.0f, 2.0f, 0.7f});
    g->sources.peaks[3].setParameters({-52.0f, -48.0f, 300.0f, 60.0f, 4.0f, 0.85f});
    return g;
}

} // namespace

TEST(Gust, WithoutGustBytesTheGeneratorPlaysTheSamplesItPlayedBeforeGustsExisted) {
    // Samples 1999, 5999, 9999, ... of both channels, recorded from this
    // setup before the gust modulator was added. Rounding of the FFT may
    // differ between machines; one extra random draw changes everything.
    const float recorded[11][2] = {
        {3.5093818e-02f, 5.9438683e-04f},  {7.1374983e-02f, -3.2177567e-02f},  {1.0787717e-02f, -1.2207191e-01f},
        {-1.9007567e-02f, 7.0947134e-03f}, {-3.0873558e-02f, -4.6742158e-03f}, {-7.9034278e-03f, 1.7668647e-01f},
        {9.0363055e-02f, 1.0498236e-01f},  {5.6586958e-02f, 1.0669223e-01f},   {1.7754641e-01f, -5.9020471e-02f},
        {1.9912685e-01f, -3.3688664e-03f}, {7.9762563e-02f, -3.6194645e-02f},
    };
    // A rate without depth, or a depth without rate, is off too.
    for (const GustBytes bytes : {GustBytes{0, 0}, GustBytes{30, 0}, GustBytes{0, 40}}) {
        auto g = makeGenerator();
        g->sources.gust.setParameters(bytes);
        std::vector<float> left(512), right(512);
        float* out[2] = {left.data(), right.data()};
        int checked = 0;
        for (int done = 0; done < 44100; done += 512) {
            g->process(out, 2, 512);
            for (int i = 0; i < 512; ++i)
                if ((done + i) % 4000 == 1999) {
                    EXPECT_NEAR(left[i], recorded[checked][0], 1e-5f) << "sample " << done + i;
                    EXPECT_NEAR(right[i], recorded[checked][1], 1e-5f) << "sample " << done + i;
                    ++checked;
                }
        }
        EXPECT_EQ(checked, 11);
    }
}

TEST(Gust, SwingsSymmetricallyByTheSetDepthAtTheSetRate) {
    struct Case {
        GustBytes bytes;
        float rateHz;
        float depthDb;
    };
    // The swells reach the set depth both ways and no further, and 10 s of
    // them average out near the pad's level: a short render is not decided by
    // one long surge or lull. Band-passed around the rate, the gust crosses
    // its mean upward one to three times per cycle of the rate.
    for (const Case& c : {Case{{5, 20}, 0.05f, 2.0f}, Case{{6, 30}, 0.06f, 3.0f}, Case{{40, 60}, 0.4f, 6.0f}}) {
        GustModulator gust;
        gust.setSampleRate(44100);
        gust.setParameters(c.bytes);
        ASSERT_TRUE(gust.active());
        RandomSource random(99);
        const double hopsPerSecond = 44100.0 / kHop;
        const int window = static_cast<int>(hopsPerSecond * 10.0);
        const int hops = window * 200;
        double sum = 0.0, windowSum = 0.0, windowSquares = 0.0, lowest = 0.0, highest = 0.0;
        int upCrossings = 0;
        float previous = 0.0f;
        for (int h = 1; h <= hops; ++h) {
            const double levelDb = 20.0 * std::log10(gust.step(random));
            sum += levelDb;
            windowSum += levelDb;
            lowest = std::min(lowest, levelDb);
            highest = std::max(highest, levelDb);
            if (h % window == 0) {
                windowSquares += (windowSum / window) * (windowSum / window);
                windowSum = 0.0;
            }
            if (previous < 0.0f && gust.value >= 0.0f) ++upCrossings;
            previous = gust.value;
        }
        const std::string label = "rate byte " + std::to_string(c.bytes.rate);
        EXPECT_LE(highest, c.depthDb + 1e-3) << label;
        EXPECT_GE(lowest, -c.depthDb - 1e-3) << label;
        EXPECT_GT(highest, 0.9 * c.depthDb) << label;
        EXPECT_LT(lowest, -0.9 * c.depthDb) << label;
        EXPECT_NEAR(sum / hops, 0.0, 0.05 * c.depthDb) << label;
        // Unbounded low-passed gusts leave 10 s means spread by about 0.8 of the depth.
        EXPECT_LT(std::sqrt(windowSquares / (hops / window)), 0.45 * c.depthDb) << label;
        const double crossingsPerCycle = upCrossings / (hops / hopsPerSecond) / c.rateHz;
        EXPECT_GT(crossingsPerCycle, 1.0) << label;
        EXPECT_LT(crossingsPerCycle, 3.0) << label;
    }
}

TEST(Gust, ThePadBlendsTheAnchorsGustBytes) {
    XYInterpolator xy;
    xy.image.anchorStreams[3].gust = {10, 20};
    xy.image.anchorStreams[4].gust = {30, 40};
    struct Case {
        float x, y;
        int rate, depth;
    };
    for (const Case& c :
         {Case{0.5f, 0.5f, 30, 40}, Case{0.0f, 0.5f, 10, 20}, Case{0.25f, 0.5f, 20, 30}, Case{1.0f, 1.0f, 0, 0}}) {
        xy.interpolate(c.x, c.y);
        EXPECT_EQ(xy.image.current.streams[0].gust.rate, c.rate) << c.x << ", " << c.y;
        EXPECT_EQ(xy.image.current.streams[0].gust.depth, c.depth) << c.x << ", " << c.y;
    }
}
