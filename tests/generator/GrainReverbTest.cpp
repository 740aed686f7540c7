/*
 * Tests GrainReverb, a set of delay lines (16 in the indexes used here) fed back through a
 * Hadamard mix with gains set from a decay time. The tests check the line gains, the Hadamard
 * scaling, per-channel taps and arrival times, the dry/wet mix, the 60 dB decay per decay time,
 * boundedness under constant input, and exact-zero tails. impulseResponse puts a unit impulse on
 * channel 0 and runs consecutive 2048-sample blocks over one Channels buffer, so each channel's
 * tail can be read as one array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "generator/GrainReverb.h"

using namespace kivander;

namespace {

constexpr int kBlock = 2048;

struct Channels {
    std::vector<float> storage;
    float* ptr[8];
    // Each of the 8 channels owns blocks × kBlock contiguous floats, and ptr[c] is where channel c
    // starts.
    explicit Channels(int blocks = 1) : storage(8 * static_cast<size_t>(kBlock) * blocks, 0.0f) {
        for (int c = 0; c < 8; ++c) ptr[c] = storage.data() + static_cast<size_t>(c) * kBlock * blocks;
    }
};

// Runs `blocks` grain blocks with a unit impulse on channel 0 at sample 0
// and returns the channels laid out end to end.
std::unique_ptr<Channels> impulseResponse(GrainReverb& reverb, int channels, int blocks) {
    auto out = std::make_unique<Channels>(blocks);
    // The impulse is written only into the first block. Later blocks start from zeros, so
    // everything in them is tail.
    out->ptr[0][0] = 1.0f;
    float* block[8];
    for (int b = 0; b < blocks; ++b) {
        // Points block[c] at the b-th 2048-sample slice of channel c; the reverb processes it in
        // place.
        for (int c = 0; c < 8; ++c) block[c] = out->ptr[c] + b * kBlock;
        reverb.process(block, channels, kBlock);
    }
    return out;
}

} // namespace

TEST(GrainReverb, LineGainsGiveTheDecayTime) {
    GrainReverb reverb;
    // At 44100 Hz with a 0.5 s decay, each line gets its own gain, which falls for longer lines.
    reverb.setParameters(44100.0f, 0.5f, 0.3f);
    EXPECT_NEAR(reverb.lineGain[0], 0.2086588f, 1e-6f);
    EXPECT_NEAR(reverb.lineGain[15], 0.1042827f, 1e-6f);
    // The Hadamard mix multiplies vector lengths by 4, so 4 × lineGain below 1 makes every
    // feedback pass shrink the energy.
    for (int l = 0; l < GrainReverb::kLines; ++l) EXPECT_LT(4.0f * reverb.lineGain[l], 1.0f);
}

TEST(GrainReverb, HadamardIsFourTimesOrthogonal) {
    // Applied twice it gives 16 times the input; energy grows by exactly 16.
    float x[16], y[16];
    double energy = 0.0;
    for (int i = 0; i < 16; ++i) {
        // Arbitrary nonzero values so that no component hides a scaling error.
        x[i] = y[i] = std::sin(1.7f * i + 0.3f);
        energy += x[i] * x[i];
    }
    GrainReverb::hadamard(y, 1, 1);
    double transformed = 0.0;
    for (float v : y) transformed += v * v;
    EXPECT_NEAR(transformed, 16.0 * energy, 1e-4);
    GrainReverb::hadamard(y, 1, 1);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(y[i], 16.0f * x[i], 1e-5f);
    // Rows are the +/-1 Walsh patterns: a unit vector maps to a row of ones and minus ones.
    float e[16] = {1.0f};
    GrainReverb::hadamard(e, 1, 1);
    // A unit vector at index 0 picks out the first column, which is all ones.
    for (float v : e) EXPECT_EQ(v, 1.0f);
}

TEST(GrainReverb, SilenceStaysExactlyZero) {
    GrainReverb reverb;
    Channels silence;
    for (int b = 0; b < 4; ++b) {
        reverb.process(silence.ptr, 8, kBlock);
        for (float v : silence.storage) ASSERT_EQ(v, 0.0f);
    }
}

TEST(GrainReverb, ImpulseOnEightChannels) {
    GrainReverb reverb;
    const auto out = impulseResponse(reverb, 8, 1);
    // c = 0.25 × (1 - 0.3) = 0.175. The direct output is then 0.3 × (1 + 0.175) = 0.3525 under the
    // default settings.
    const float c = 0.25f * (1.0f - 0.3f);
    EXPECT_NEAR(out->ptr[0][0], 0.3f * (1.0f + c), 1e-7f); // 0.3525: direct share
    for (int ch = 1; ch < 8; ++ch) EXPECT_EQ(out->ptr[ch][0], 0.0f);
    // Nothing may appear before sample 576, the shortest line delay.
    for (int i = 1; i < 576; ++i)
        for (int ch = 0; ch < 8; ++ch) ASSERT_EQ(out->ptr[ch][i], 0.0f) << i;
    // First feedback: line 0 (delay 576) reaches channel 0 through its tap.
    EXPECT_NEAR(out->ptr[0][576], c * c * reverb.lineGain[0], 1e-9f);
    for (int ch = 1; ch < 8; ++ch) EXPECT_EQ(out->ptr[ch][576], 0.0f);
}

// Before any feedback returns (sample 1153) each line's first output lands
// only on the channel that taps it: lines k, k + channels, ...
TEST(GrainReverb, ChannelsTapEveryChannelsthLine) {
    const int arrivals[] = {576, 700, 838, 982, 1108}; // lines 0..4
    for (int channels : {1, 3, 8}) {
        GrainReverb reverb;
        const auto out = impulseResponse(reverb, channels, 1);
        for (int line = 0; line < 5; ++line)
            for (int ch = 0; ch < channels; ++ch)
                EXPECT_EQ(out->ptr[ch][arrivals[line]] != 0.0f, ch == line % channels)
                    << channels << " channels, line " << line << ", channel " << ch;
    }
}

TEST(GrainReverb, MixOneIsDryAndMixZeroIsWet) {
    GrainReverb dry;
    dry.setParameters(44100.0f, 0.5f, 1.0f);
    Channels in(1), out(1);
    for (size_t i = 0; i < in.storage.size(); ++i) in.storage[i] = out.storage[i] = std::sin(0.01f * i);
    dry.process(out.ptr, 8, kBlock);
    // Mix 1 leaves the input bit-identical, even though the line outputs below show the network
    // was still fed.
    EXPECT_EQ(in.storage, out.storage);
    EXPECT_NE(std::count(dry.lineOut, dry.lineOut + 16, 0.0f), 16) << "the lines still run";

    GrainReverb wet;
    wet.setParameters(44100.0f, 0.5f, 0.0f);
    const auto ir = impulseResponse(wet, 8, 1);
    // Mix 0 removes the direct sound entirely, but the first line arrival at 576 is still heard.
    EXPECT_EQ(ir->ptr[0][0], 0.0f);
    EXPECT_GT(std::fabs(ir->ptr[0][576]), 0.0f);
}

TEST(GrainReverb, TailFallsSixtyDecibelsPerDecayTime) {
    GrainReverb reverb;
    reverb.setParameters(44100.0f, 0.5f, 0.0f);
    // 24 × 2048 = 49152 samples, which covers the last window's end at 0.85 × 44100 = 37485.
    const int blocks = 24; // 1.1 s
    const auto out = impulseResponse(reverb, 1, blocks);
    auto energy = [&](double from, double to) {
        double e = 0.0;
        for (int i = static_cast<int>(from * 44100); i < static_cast<int>(to * 44100); ++i)
            e += static_cast<double>(out->ptr[0][i]) * out->ptr[0][i];
        return e;
    };
    // The two 0.1 s windows are 0.5 s apart, one decay time, so their energies must differ by 60
    // dB within 3 dB.
    const double fallDb = 10.0 * std::log10(energy(0.25, 0.35) / energy(0.75, 0.85));
    EXPECT_NEAR(fallDb, 60.0, 3.0);
}

TEST(GrainReverb, ConstantInputStaysBounded) {
    GrainReverb reverb;
    Channels block;
    float peak = 0.0f, last = 0.0f;
    // 400 × 2048 samples of constant 1 on all 8 channels. The peak must stay below 10, and the
    // output must not fade, staying above 0.3 at the end.
    for (int b = 0; b < 400; ++b) { // 18 s
        std::fill(block.storage.begin(), block.storage.end(), 1.0f);
        reverb.process(block.ptr, 8, kBlock);
        for (float v : block.storage) peak = std::max(peak, std::fabs(v));
        last = block.ptr[3][kBlock - 1];
    }
    EXPECT_LT(peak, 10.0f);
    EXPECT_GT(last, 0.3f);
}

TEST(GrainReverb, TailEndsInExactZerosWithoutDenormals) {
    GrainReverb reverb;
    Channels block;
    block.ptr[0][0] = 1.0f;
    block.ptr[5][17] = -0.5f;
    // At 60 dB per 0.5 s the decay is 120 dB per second, so 14 s gives 1680 dB, far past float
    // range. The tail must reach exact zero without passing through subnormals.
    for (int b = 0; b < 300; ++b) { // 14 s: 1680 dB of decay
        reverb.process(block.ptr, 8, kBlock);
        for (float v : block.storage) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << b;
        for (float v : reverb.lineOut) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << b;
        // Clearing between blocks turns each block's output back into silent input. The last
        // block's output is kept so the check below sees the final tail.
        if (b < 299) std::fill(block.storage.begin(), block.storage.end(), 0.0f);
    }
    for (float v : block.storage) ASSERT_EQ(v, 0.0f);
}

TEST(GrainReverb, ExtremeSettingsStayFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float rate, decay, mix;
    };
    // Covers NaN, infinite, zero, negative and huge rates, decays and mixes. Every output over 100
    // blocks of constant input must stay finite and below 1e6.
    for (const Case s : {Case{44100, inf, 0.3f}, Case{44100, 1e30f, nan}, Case{44100, nan, -inf}, Case{nan, 0.5f, inf},
                         Case{0, 0, 0.3f}, Case{-44100, -1, 2}, Case{1e30f, 1e-30f, 0.5f}}) {
        GrainReverb reverb;
        reverb.setParameters(s.rate, s.decay, s.mix);
        Channels block;
        for (int b = 0; b < 100; ++b) {
            std::fill(block.storage.begin(), block.storage.end(), 1.0f);
            reverb.process(block.ptr, 8, kBlock);
            for (float v : block.storage)
                ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1e6f) << s.rate << " " << s.decay;
        }
    }
}
