/*
 * Tests how AmbienceGenerator schedules its hops and grain blocks from arbitrary call sizes, which
 * channels and samples it writes, and that its output is deterministic per seed and independent of
 * block cutting. It also checks that channels are decorrelated copies of one texture and that
 * output stays finite and free of subnormals under extreme parameters and rates. Channels owns
 * per-channel buffers plus the pointer array process takes. loadTexture and textured build a
 * two-resonance texture on a seeded generator, and render concatenates process output over a
 * cycling list of block sizes so tests can compare whole signals.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "generator/AmbienceGenerator.h"
#include "resources/GeneratorTables.h"

using namespace kivander;

namespace {

// ptrs is filled after data has its final size and the inner vectors are never resized, so the
// pointers stay valid for the object's life.
struct Channels {
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
    Channels(int channels, int n, float fill = 0.0f) : data(channels, std::vector<float>(n, fill)) {
        for (auto& d : data) ptrs.push_back(d.data());
    }
};

BandParams bandOf(float gainDb, float levelDb, float jitter) {
    BandParams b;
    b.gainDb = gainDb;
    for (float& d : b.bandDb) d = levelDb;
    b.jitter = jitter;
    return b;
}

// Levels of -140 dB and zero for the other fields keep a peak out of the texture.
constexpr PeakParams kSilentPeak{-140.0f, -140.0f, 0.0f, 0.0f, 0.0f, 0.0f};

// Broad band noise with two wandering resonances and a flickering top.
void loadTexture(AmbienceGenerator& g) {
    g.sources.band.setParameters(bandOf(20.0f, -50.0f, 0.5f));
    g.sources.peaks[0].setParameters({-40.0f, -46.0f, 700.0f, 300.0f, 1.0f, 0.6f});
    g.sources.peaks[1].setParameters({-46.0f, -50.0f, 2500.0f, 800.0f, 3.0f, 0.8f});
    g.sources.peaks[2].setParameters(kSilentPeak);
    g.sources.peaks[3].setParameters(kSilentPeak);
}

std::unique_ptr<AmbienceGenerator> textured(std::uint32_t seed) {
    auto g = std::make_unique<AmbienceGenerator>(seed);
    loadTexture(*g);
    return g;
}

// Renders total samples per channel in blocks of the given sizes, cycling through them.
std::vector<std::vector<float>> render(AmbienceGenerator& g, int total, const std::vector<int>& blocks,
                                       int channels = 8) {
    std::vector<std::vector<float>> out(channels);
    Channels block(channels, kMaxBlock);
    for (int done = 0, i = 0; done < total; ++i) {
        const int n = std::min(blocks[i % blocks.size()], total - done);
        g.process(block.ptrs.data(), channels, n);
        for (int c = 0; c < channels; ++c)
            out[c].insert(out[c].end(), block.data[c].begin(), block.data[c].begin() + n);
        done += n;
    }
    return out;
}

void expectCleanAudio(const std::vector<std::vector<float>>& out) {
    for (std::size_t c = 0; c < out.size(); ++c)
        for (std::size_t i = 0; i < out[c].size(); ++i) {
            const float v = out[c][i];
            ASSERT_TRUE(std::isfinite(v)) << c << " " << i;
            // A nonzero value smaller than FLT_MIN in magnitude is subnormal, so only exact zeros
            // may lie below it.
            ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN) << "denormal at " << c << " " << i;
        }
}

} // namespace

TEST(Generator, HopsAndPositionsFollowTheCallSequence) {
    struct Case {
        std::vector<int> calls;
        int framePos, readPos, available, hopCount, grainPos;
    };
    // Each row lists the calls, then the expected framePos, readPos, available, hopCount and
    // grainPos. For {100, 100, 100}, the first call makes one 256-frame hop and leaves 156
    // available. The second takes 100 of those and leaves 56 with no hop. The third needs more
    // than 56, hops again to 512, and leaves 56 + 256 - 100 = 212. The {10000} row stops at 8192,
    // and the two 8192 calls show framePos wrapping to 6144.
    const Case cases[] = {
        {{0}, 0, 0, 0, 0, 0},
        {{512}, 512, 512, 0, 2, 2048},
        {{100}, 256, 100, 156, 1, 2048},
        {{100, 100}, 256, 200, 56, 1, 2048},
        {{100, 100, 100}, 512, 300, 212, 2, 2048},
        {{10000}, 8192, 8192, 0, 0, 8192},
        {{8192, 8192}, 6144, 6144, 0, 0, 6144},
        // The frame at 9472 wraps to the ring's start; the read from 9572 wraps too.
        {{8192, 1280, 100, 612}, 0, 10184, 56, 0, 0},
    };
    for (const Case& c : cases) {
        auto g = std::make_unique<AmbienceGenerator>(1);
        Channels out(8, kMaxBlock);
        for (int n : c.calls) g->process(out.ptrs.data(), 8, n);
        EXPECT_EQ(g->framePos, c.framePos) << ::testing::PrintToString(c.calls);
        EXPECT_EQ(g->readPos, c.readPos) << ::testing::PrintToString(c.calls);
        EXPECT_EQ(g->available, c.available) << ::testing::PrintToString(c.calls);
        EXPECT_EQ(g->hopCount, c.hopCount) << ::testing::PrintToString(c.calls);
        EXPECT_EQ(g->grainPos, c.grainPos) << ::testing::PrintToString(c.calls);
    }
}

TEST(Generator, GrainBlocksComeEveryEightHopsWhateverTheBlockSizes) {
    auto g = std::make_unique<AmbienceGenerator>(5);
    Channels out(8, kMaxBlock);
    RandomSource sizes(9);
    int hops = 0;
    for (int call = 0; call < 400; ++call) {
        const int before = g->framePos;
        g->process(out.ptrs.data(), 8, sizes.next() % 3000);
        // Counts hops from how far framePos moved, modulo the ring. This holds only while one call
        // moves it less than a full ring, which sizes below 3000 keep.
        hops += ((g->framePos - before + kRingLength) % kRingLength) / kHop;
        ASSERT_EQ(g->hopCount, hops % 8);
        // The block made at the last hop with hopCount 0 covers the frames to come.
        const int ahead = g->hopCount == 0 ? 0 : (8 - g->hopCount) * kHop;
        ASSERT_EQ(g->grainPos, (g->framePos + ahead) % kRingLength) << call;
        // After every call, less than one hop of rendered samples is left waiting.
        ASSERT_LT(g->available, kHop);
    }
}

// Twelve channels of 10000 samples start at 7. Only channels 0..7 and samples 0..8191 may change;
// the checks at 8192 and 9999 show the cap on samples per call.
TEST(Generator, OverwritesAtMostEightChannelsOf8192Samples) {
    auto g = textured(3);
    Channels out(12, 10000, 7.0f);
    g->process(out.ptrs.data(), 12, 10000);
    for (int c = 0; c < 12; ++c) {
        const bool written = c < 8;
        EXPECT_EQ(out.data[c][0] != 7.0f, written) << c;
        EXPECT_EQ(out.data[c][8191] != 7.0f, written) << c;
        EXPECT_EQ(out.data[c][8192], 7.0f) << c;
        EXPECT_EQ(out.data[c][9999], 7.0f) << c;
    }
}

TEST(Generator, CallsWithoutChannelsOrSamplesChangeNothing) {
    auto g = textured(3);
    Channels out(8, 256, 7.0f);
    // Covers zero or negative channel counts and zero or negative sample counts; none may advance
    // a position or touch the buffer.
    for (auto [channels, n] : {std::pair{0, 256}, {-1, 256}, {8, -5}, {8, 0}}) {
        g->process(out.ptrs.data(), channels, n);
        EXPECT_EQ(g->framePos, 0);
        EXPECT_EQ(g->readPos, 0);
        EXPECT_EQ(out.data[0][0], 7.0f);
    }
}

// A generator whose sources were never set must write exact zeros over old content on every call,
// not merely small values.
TEST(Generator, SilentPresetWritesExactZerosOverOldContent) {
    auto g = std::make_unique<AmbienceGenerator>(4);
    Channels out(8, 3000, 1.0f);
    for (int call = 0; call < 30; ++call) {
        g->process(out.ptrs.data(), 8, 3000);
        for (int c = 0; c < 8; ++c)
            for (float v : out.data[c]) ASSERT_EQ(v, 0.0f) << call;
    }
}

TEST(Generator, FirstFrameIsTheWindowedUnnormalisedInverseTransform) {
    // Envelope of 1 at DC (band 0) and 1 at Nyquist (a peak at half the rate):
    // frame[t] = re[0] + (-1)^t re[512], with no 1/1024 factor.
    auto g = std::make_unique<AmbienceGenerator>(11);
    BandParams band = bandOf(0.0f, -140.0f, 0.0f);
    band.bandDb[0] = 0.0f;
    g->sources.band.setParameters(band);
    g->sources.peaks[0].setParameters({0.0f, -140.0f, 22050.0f, 0.0f, 0.0f, 0.0f});
    Channels out(2, 256);
    g->process(out.ptrs.data(), 2, 256);

    // Replays the generator's draws from the same seed: two for the envelope, then per channel a
    // table offset (drawn value mod 8976) and one more draw.
    RandomSource draws(11);
    draws.next(); // the two modulator draws of the envelope
    draws.next();
    for (int c = 0; c < 2; ++c) {
        const int a = draws.next() % 8976;
        draws.next(); // imaginary parts are zero at DC and Nyquist
        for (int t = 0; t < 256; ++t) {
            const float sign = (t % 2 == 0) ? 1.0f : -1.0f;
            // Window times the DC term plus the Nyquist term, whose sign alternates with t.
            const float expected = data::SynthesisWindow[t] * (data::NoiseTable[a] + sign * data::NoiseTable[a + 512]);
            ASSERT_NEAR(out.data[c][t], expected, 1e-6f) << c << " " << t;
        }
    }
}

TEST(Generator, OutputDoesNotDependOnHowItIsCutIntoBlocks) {
    auto even = textured(21);
    auto ragged = textured(21);
    const auto a = render(*even, 40000, {512});
    // The ragged list mixes 1-sample calls, calls near 8192 and odd sizes across the same 40000
    // samples. Every sample must match bit for bit.
    const auto b = render(*ragged, 40000, {1, 8191, 300, 8192, 255, 4097, 17});
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 40000; ++i) ASSERT_EQ(a[c][i], b[c][i]) << c << " " << i;
}

TEST(Generator, SeedsReproduceAndVaryTheTexture) {
    const auto a = render(*textured(7), 8192, {512});
    const auto b = render(*textured(7), 8192, {512});
    const auto c = render(*textured(8), 8192, {512});
    EXPECT_EQ(a, b);
    int differing = 0;
    for (int i = 0; i < 8192; ++i) differing += a[0][i] != c[0][i];
    // Seed 8 must change more than 8000 of the 8192 samples of channel 0, not just a few.
    EXPECT_GT(differing, 8000);
}

TEST(Generator, ChannelsCarryTheSameTextureDecorrelated) {
    const auto out = render(*textured(13), 44100 * 2, {512});
    double power[8] = {};
    for (int c = 0; c < 8; ++c)
        for (float v : out[c]) power[c] += static_cast<double>(v) * v;
    for (int c = 0; c < 8; ++c) {
        EXPECT_GT(power[c], 0.0);
        // Each channel's energy over 2 s must be within 30% of channel 0. Below, each of the 28
        // channel pairs must have a normalised cross-correlation under 0.05.
        EXPECT_NEAR(power[c] / power[0], 1.0, 0.3) << c;
        for (int d = c + 1; d < 8; ++d) {
            double cross = 0.0;
            for (std::size_t i = 0; i < out[c].size(); ++i) cross += static_cast<double>(out[c][i]) * out[d][i];
            EXPECT_LT(std::fabs(cross / std::sqrt(power[c] * power[d])), 0.05) << c << " " << d;
        }
    }
}

TEST(Generator, LongRendersStayFiniteWithoutDenormals) {
    auto g = textured(17);
    // Thirty seconds with calls cycling through 512, 64 and 2000 samples.
    expectCleanAudio(render(*g, 44100 * 30, {512, 64, 2000}));
}

TEST(Generator, ExtremeParametersAndRatesStayFinite) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    auto g = std::make_unique<AmbienceGenerator>(19);
    for (int rate : {0, 1, 1000, 44100, 384000}) {
        g->setSampleRate(rate);
        // Rates 0 and 1 both end up as 1, so a zero rate is never stored.
        EXPECT_EQ(g->sampleRate, std::max(rate, 1));
        for (float v : {kNaN, kInf, -kInf, 1e30f, 300.0f, 0.0f}) {
            // Each value is fed to every band and peak field at once, giving NaN, infinities,
            // huge, large and zero settings for every rate.
            g->sources.band.setParameters(bandOf(v, v, v));
            for (ResonancePeak& p : g->sources.peaks) p.setParameters({v, v, v, v, v, v});
            expectCleanAudio(render(*g, 8192, {4096}));
        }
    }
}
