/*
 * Checks the fold-down of eight speaker channels to two ear signals, where each ear is the sum of
 * the eight channels convolved with a table response and delayed by kLatency samples. The helper
 * stream pushes noise or impulses through a BinauralDownmix in arbitrary block sizes, and
 * directConvolution computes the same sum plainly in double precision, so block splitting,
 * latency, silence and in-place output are all checked against one reference. Further tests
 * inspect the response table itself (energies, peak positions, symmetry, bass and treble), the
 * left-right balance it gives to sources panned by Spatialiser, and AmbienceEngine's mono output
 * as the mean of its stereo ears.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/AmbienceEngine.h"
#include "engine/BinauralDownmix.h"
#include "engine/Spatialiser.h"
#include "resources/ImpulseResponses.h"

using namespace kivander;

namespace {

// One frame of the fold: each output sample depends only on input at least this many samples
// older, which the tests expect from an impulse and from the direct sum alike.
constexpr int kLatency = 768;
constexpr int kTaps = data::kImpulseResponseTaps;

// Rows are ordered ear by ear, eight channels each, so row ear*8+channel holds the response from
// that channel to that ear.
float response(int ear, int channel, int tap) { return data::impulseResponses[ear * 8 + channel][tap]; }

// Streams 8 input channels through a fold-down in blocks of the given sizes
// (cycled) and returns the two ear signals.
std::vector<std::vector<float>> stream(const std::vector<std::vector<float>>& input, const std::vector<int>& blocks) {
    const int total = static_cast<int>(input[0].size());
    // A fresh fold per call, so every run starts from silence.
    auto fold = std::make_unique<BinauralDownmix>();
    std::vector<std::vector<float>> ears(2, std::vector<float>(total));
    // One scratch slot of 8192 samples per channel caps the block sizes the list may hold; input
    // is copied in so the fold may write over its speaker buffers without touching the test's
    // input.
    std::vector<float> block(8 * 8192);
    int pos = 0;
    for (std::size_t b = 0; pos < total; ++b) {
        // Block sizes are used in turn and the list wraps around; the last block is cut to what
        // remains, e.g. 30000 samples in blocks of 8192 end with one of 5424.
        const int n = std::min(blocks[b % blocks.size()], total - pos);
        float* speakers[8];
        for (int c = 0; c < 8; ++c) {
            speakers[c] = block.data() + c * 8192;
            std::copy(input[c].begin() + pos, input[c].begin() + pos + n, speakers[c]);
        }
        // The ears are written straight into the result at the current position, so no copy
        // follows.
        float* out[2] = {ears[0].data() + pos, ears[1].data() + pos};
        fold->process(speakers, 8, out, n);
        pos += n;
    }
    return ears;
}

// The sum of the 16 convolutions, one frame late, computed directly.
std::vector<std::vector<float>> directConvolution(const std::vector<std::vector<float>>& input) {
    const int total = static_cast<int>(input[0].size());
    std::vector<std::vector<float>> ears(2, std::vector<float>(total, 0.0f));
    // Samples before the latency stay zero; at t=800, for example, only taps 0 to 32 reach back to
    // real input.
    for (int e = 0; e < 2; ++e)
        for (int t = kLatency; t < total; ++t) {
            // Summed in double so the reference's own rounding stays far below the tolerance the
            // float result is held to.
            double sum = 0.0;
            for (int c = 0; c < 8; ++c)
                for (int k = 0; k < kTaps && k <= t - kLatency; ++k)
                    sum += static_cast<double>(response(e, c, k)) * input[c][t - kLatency - k];
            ears[e][t] = static_cast<float>(sum);
        }
    return ears;
}

std::vector<std::vector<float>> noise(int total, unsigned seed, float level = 1.0f) {
    // A fixed seed gives the same noise on each run; the channels are filled one after another
    // from a single generator.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(-level, level);
    std::vector<std::vector<float>> input(8, std::vector<float>(total));
    for (auto& ch : input)
        for (float& v : ch) v = uniform(rng);
    return input;
}

double energy(const std::vector<float>& x, int from) {
    double e = 0.0;
    // Sum of squares from index from to the end.
    for (std::size_t i = from; i < x.size(); ++i) e += static_cast<double>(x[i]) * x[i];
    return e;
}

} // namespace

TEST(BinauralDownmix, ImpulseOnLeftSpeakerComesOutOneFrameLateAsItsTwoResponses) {
    std::vector<std::vector<float>> input(8, std::vector<float>(2048, 0.0f));
    // A unit impulse on channel 0 at time zero.
    input[0][0] = 1.0f;
    const auto ears = stream(input, {2048});
    for (int e = 0; e < 2; ++e)
        for (int t = 0; t < 2048; ++t) {
            // Each ear should show channel 0's response shifted by kLatency and nothing else.
            const float expected = t >= kLatency && t < kLatency + kTaps ? response(e, 0, t - kLatency) : 0.0f;
            ASSERT_NEAR(ears[e][t], expected, 1e-6f) << "ear " << e << " sample " << t;
        }
    for (int t = 0; t < kLatency; ++t) ASSERT_EQ(ears[0][t], 0.0f);
}

TEST(BinauralDownmix, AnyBlockSequenceGivesTheDirectConvolution) {
    // 30000 samples span many frames and several full 8192-sample blocks.
    const auto input = noise(30000, 1);
    const auto reference = directConvolution(input);
    // Sizes just below, at and above the frame length, single samples and the 8192 maximum, in
    // different orders, so blocks begin and end at all kinds of points within a frame.
    const std::vector<std::vector<int>> sequences = {
        {1, 767, 768, 769, 8192}, {8192, 1, 769, 767, 768}, {768}, {1}, {8192, 8192, 13, 8192}};
    for (const auto& blocks : sequences) {
        const auto ears = stream(input, blocks);
        // 2e-5 allows for float rounding in the streamed fold against the double reference.
        for (int e = 0; e < 2; ++e)
            for (std::size_t t = 0; t < ears[e].size(); ++t)
                ASSERT_NEAR(ears[e][t], reference[e][t], 2e-5f)
                    << "blocks from " << blocks[0] << " ear " << e << " at " << t;
    }
}

TEST(BinauralDownmix, SilenceGivesExactZerosOnceTheLastSoundHasLeft) {
    std::vector<std::vector<float>> input(8, std::vector<float>(12000, 0.0f));
    // Pure silence must give exact zeros, not small rounding residue.
    const auto quiet = stream(input, {1000});
    for (const auto& ear : quiet)
        for (float v : ear) ASSERT_EQ(v, 0.0f);

    const auto burst = noise(2000, 2);
    // Only the first 2000 samples get noise; the rest stays silent.
    for (int c = 0; c < 8; ++c) std::copy(burst[c].begin(), burst[c].end(), input[c].begin());
    // Blocks of 333 and 8192 alternate, so the silent tail is reached in uneven steps.
    const auto ears = stream(input, {333, 8192});
    // The frame holding the last sound sample is heard at most a frame plus
    // a transform later.
    for (const auto& ear : ears)
        for (std::size_t t = 2000 + kLatency + 1024; t < ear.size(); ++t) ASSERT_EQ(ear[t], 0.0f) << t;
}

TEST(BinauralDownmix, EarsMayOverwriteTheSpeakerBuffers) {
    const auto input = noise(8192, 3);
    const auto separate = stream(input, {8192});
    auto fold = std::make_unique<BinauralDownmix>();
    std::vector<std::vector<float>> buffers = input;
    float* speakers[8];
    for (int c = 0; c < 8; ++c) speakers[c] = buffers[c].data();
    // The ear pointers are the first two speaker buffers, so the ears overwrite channels 0 and 1
    // while the fold reads them; the result must match the separate-buffer run bit for bit.
    fold->process(speakers, 8, speakers, 8192);
    for (int e = 0; e < 2; ++e)
        for (int t = 0; t < 8192; ++t) ASSERT_EQ(buffers[e][t], separate[e][t]);
}

TEST(BinauralDownmix, LengthsAndChannelCountsAreClamped) {
    auto fold = std::make_unique<BinauralDownmix>();
    // Nine input channels and 10000 samples, both above what the fold takes.
    std::vector<std::vector<float>> input(9, std::vector<float>(10000, 1.0f));
    std::vector<float*> speakers;
    for (auto& ch : input) speakers.push_back(ch.data());
    std::vector<std::vector<float>> ears(2, std::vector<float>(10000, 7.0f));
    float* out[2] = {ears[0].data(), ears[1].data()};
    fold->process(speakers.data(), 9, out, 10000);
    for (auto& ear : ears) {
        // Sample 8191 was written; from 8192 on the ears keep the 7.0 they were filled with.
        EXPECT_NE(ear[8191], 7.0f);
        for (int t = 8192; t < 10000; ++t) ASSERT_EQ(ear[t], 7.0f);
    }
    // ears[0][0] is zero from the first call because it falls within the latency, and this empty
    // call must leave it so.
    fold->process(speakers.data(), -1, out, 0); // nothing to do
    EXPECT_EQ(ears[0][0], 0.0f);
}

TEST(BinauralDownmix, HugeAndRandomInputStaysFinite) {
    // Noise at 1e30 makes squared sums overflow float range; every ear sample must still be
    // finite.
    for (float level : {1.0f, 1e30f}) {
        const auto ears = stream(noise(20000, 4, level), {1000, 8192});
        for (const auto& ear : ears)
            for (float v : ear) ASSERT_TRUE(std::isfinite(v)) << level;
    }
}

TEST(BinauralDownmix, ImpulseResponsesHaveTheirHeadRelatedCharacter) {
    // Energies (left, right) of the 64 used taps per internal channel.
    const double energies[8][2] = {{2.23, 0.16}, {0.16, 2.01}, {0.99, 0.99}, {0.18, 0.17},
                                   {0.96, 0.03}, {0.03, 0.99}, {1.52, 0.04}, {0.05, 1.50}};
    for (int c = 0; c < 8; ++c) {
        int peak[2] = {0, 0};
        for (int e = 0; e < 2; ++e) {
            double sum = 0.0;
            for (int k = 0; k < kTaps; ++k) {
                sum += static_cast<double>(response(e, c, k)) * response(e, c, k);
                // peak keeps the first index of the largest magnitude seen.
                if (std::fabs(response(e, c, k)) > std::fabs(response(e, c, peak[e]))) peak[e] = k;
            }
            // Each energy must lie within 1% of its listed value.
            EXPECT_NEAR(sum, energies[c][e], 0.01 * energies[c][e]) << "channel " << c << " ear " << e;
            // Every entry past kTaps up to the slot size is zero, so nothing beyond kTaps
            // contributes to the fold.
            for (int k = kTaps; k < data::kImpulseResponseSlot; ++k) ASSERT_EQ(response(e, c, k), 0.0f);
        }
        if (c == 2 || c == 3) { // centre and LFE: both ears alike
            EXPECT_NEAR(peak[0], 22, 1) << c;
            EXPECT_EQ(peak[0], peak[1]) << c;
            continue;
        }
        // The far ear hears the source through the head: later by the
        // interaural delay (a quarter to two thirds of a millisecond).
        const int near = energies[c][0] > energies[c][1] ? 0 : 1;
        // The near ear's peak is at tap 22 give or take one; the far ear's is at least 9 taps
        // later but no later than tap 58. For channel 4, 0.96 against 0.03 makes the left ear
        // near.
        EXPECT_NEAR(peak[near], 22, 1) << c;
        EXPECT_GE(peak[1 - near], peak[near] + 9) << c;
        EXPECT_LE(peak[1 - near], 58) << c;
    }
}

TEST(BinauralDownmix, FrontAndLfeResponsesAreSymmetricAndLfeIsLowPassed) {
    for (int c : {2, 3}) {
        double cross = 0.0, left = 0.0, right = 0.0;
        for (int k = 0; k < kTaps; ++k) {
            // Normalised cross-correlation of the two ears' responses: 1 means the same shape up
            // to scale.
            cross += static_cast<double>(response(0, c, k)) * response(1, c, k);
            left += static_cast<double>(response(0, c, k)) * response(0, c, k);
            right += static_cast<double>(response(1, c, k)) * response(1, c, k);
        }
        EXPECT_GT(cross / std::sqrt(left * right), 0.999) << c; // same shape in both ears
    }
    // Smooth: the LFE response holds no treble (a full-band response's
    // sample-to-sample steps carry about as much energy as its samples).
    for (int e = 0; e < 2; ++e) {
        double all = 0.0, treble = 0.0;
        for (int k = 1; k < kTaps; ++k) {
            // Squared differences between neighbouring taps measure high-frequency content.
            const double step = response(e, 3, k) - response(e, 3, k - 1);
            treble += step * step;
            all += static_cast<double>(response(e, 3, k)) * response(e, 3, k);
        }
        EXPECT_LT(treble, 0.1 * all) << e;
    }
}

// Gain of a response at a frequency, in dB.
double gainDb(int ear, int channel, double hz) {
    // A single-bin DFT over the kTaps taps at hz, taking 44100 as the sample rate; 10*log10 of the
    // squared magnitude gives the gain in dB.
    double re = 0.0, im = 0.0;
    for (int k = 0; k < kTaps; ++k) {
        const double phase = 2.0 * 3.14159265358979323846 * hz * k / 44100.0;
        re += response(ear, channel, k) * std::cos(phase);
        im -= response(ear, channel, k) * std::sin(phase);
    }
    return 10.0 * std::log10(re * re + im * im);
}

TEST(BinauralDownmix, ImpulseResponsesKeepTheBass) {
    // Measured responses cut short lose the bass the loudspeaker rang out
    // slowly; the table must not thin out the sound below the pinna band.
    for (int c : {0, 1, 2, 4, 5, 6, 7}) {
        // The LFE (channel 3) is left out; the near ear is the right one (1) for channels 1, 5 and
        // 7 and the left one otherwise. Gains at 100, 200 and 500 Hz must stay within 6 dB of the
        // 1 kHz gain.
        const int near = c == 1 || c == 5 || c == 7 ? 1 : 0;
        const double mid = gainDb(near, c, 1000.0);
        for (double hz : {100.0, 200.0, 500.0}) EXPECT_NEAR(gainDb(near, c, hz), mid, 6.0) << c << " at " << hz;
        // Above the bass the head shadows the far ear.
        if (c != 2) EXPECT_LT(gainDb(1 - near, c, 6000.0), gainDb(near, c, 6000.0) - 6.0) << c;
    }
}

TEST(BinauralDownmix, SourcesOnOneSideAreLouderInThatEar) {
    struct Case {
        float direction;
        int louder;
        double minRatio;
    };
    // Directions in degrees: 270 and 330 must favour the left ear, 90 and 30 the right, by energy
    // ratios of at least 10 or 5; 0 must leave the ears equal within 2%.
    const Case cases[] = {{270.0f, 0, 10.0}, {330.0f, 0, 5.0}, {90.0f, 1, 10.0}, {30.0f, 1, 5.0}, {0.0f, -1, 0.0}};
    for (const Case& c : cases) {
        SpeakerLayout layout;
        layout.setLayout(1);
        auto fold = std::make_unique<BinauralDownmix>();
        std::vector<std::vector<float>> speakers(8, std::vector<float>(8192));
        std::vector<float*> ptrs;
        for (auto& s : speakers) ptrs.push_back(s.data());
        const auto source = noise(8192, 6);
        std::vector<std::vector<float>> ears(2, std::vector<float>(8192));
        float* out[2] = {ears[0].data(), ears[1].data()};
        // The ears are overwritten every block, so only the third is measured, and by then the
        // latency and response tails are filled by the earlier blocks.
        for (int block = 0; block < 3; ++block) {
            // The speakers are cleared before each pan so no earlier block's signal is left in
            // them.
            for (auto& s : speakers) std::fill(s.begin(), s.end(), 0.0f);
            Spatialiser::pan(layout, source[0].data(), c.direction, 1.0f, 0, ptrs.data(), 8192);
            fold->process(ptrs.data(), 8, out, 8192);
        }
        const double left = energy(ears[0], 0);
        const double right = energy(ears[1], 0);
        if (c.louder < 0)
            EXPECT_NEAR(left / right, 1.0, 0.02) << c.direction;
        else
            EXPECT_GT(c.louder == 0 ? left / right : right / left, c.minRatio) << c.direction;
    }
}

TEST(BinauralDownmix, MonoIsTheMeanOfTheStereoEars) {
    // Both engines share seed 7, the same settings and the same preset, so they differ only in
    // output layout.
    AmbienceEngine mono(7);
    AmbienceEngine stereo(7);
    mono.setOutputLayout(0);
    stereo.setOutputLayout(1);
    for (AmbienceEngine* engine : {&mono, &stereo}) {
        engine->setInputGain(4.0f);
        engine->setWidth(0.4f);
        engine->setAngle(0.3f);
        engine->loadFactoryPreset(3);
    }
    std::vector<float> m(4096);
    std::vector<std::vector<float>> s(2, std::vector<float>(4096));
    float* monoOut[1] = {m.data()};
    float* stereoOut[2] = {s[0].data(), s[1].data()};
    for (int block = 0; block < 4; ++block) {
        mono.renderBlock(monoOut, 1, 4096);
        stereo.renderBlock(stereoOut, 2, 4096);
        // Exact equality, so the mono path must round exactly as this expression does on the same
        // ear samples.
        for (int t = 0; t < 4096; ++t) ASSERT_EQ(m[t], 0.5f * s[0][t] + 0.5f * s[1][t]) << t;
    }
}
