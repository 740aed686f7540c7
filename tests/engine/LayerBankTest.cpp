/*
 * Checks LoopLayer, which plays a looping 16-bit stereo recording and adds it into two float
 * buffers, and LayerBank, which adds its loaded layers onto the first two source channels. A
 * layer's gain comes from decibels divided by 32767, and its read step from speed times file rate
 * over engine rate, split into an integer and a fractional part; reads interpolate linearly and
 * depend on a guard frame equal to frame 0 just past the loop's end. Tests install hand-made loops
 * through TestLoop, then check wrapping, interpolation, clamping of bad parameters, and that the
 * embedded fire loops are found by exact name and loop cleanly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/LayerBank.h"
#include "resources/Loops.h"

using namespace kivander;

namespace {

// A loop of the given frames with its guard frame, installed in a layer.
struct TestLoop {
    std::vector<std::int16_t> left, right;
    TestLoop(std::vector<std::int16_t> l, std::vector<std::int16_t> r) : left(std::move(l)), right(std::move(r)) {
        // The appended copy of frame 0 is the guard frame: interpolating past the last frame reads
        // it instead of running off the end.
        left.push_back(left[0]);
        right.push_back(right[0]);
    }
    void install(LoopLayer& layer, int rate = 44100) const {
        // The layer keeps raw pointers into this TestLoop's vectors, so the loop must outlive the
        // layer's playback.
        layer.samples[0] = left.data();
        layer.samples[1] = right.data();
        // length counts loop frames only, one fewer than the vector holding the guard.
        layer.length = static_cast<int>(left.size()) - 1;
        layer.fileRate = rate;
        // Rewinds to frame 0 with no fraction so each test starts at the loop's start.
        layer.position = 0;
        layer.fraction = 0.0f;
        layer.loaded = true;
    }
};

TestLoop ramp(int frames) {
    std::vector<std::int16_t> l(frames), r(frames);
    for (int i = 0; i < frames; ++i) {
        // Frames are 100, 200, ... on the left and their negatives on the right, so each value is
        // distinct and nonzero, e.g. frame 3 is 400.
        l[i] = static_cast<std::int16_t>(100 * (i + 1));
        r[i] = static_cast<std::int16_t>(-100 * (i + 1));
    }
    return TestLoop(l, r);
}

struct Out {
    std::vector<float> left, right;
    explicit Out(int n) : left(n, 0.0f), right(n, 0.0f) {}
};

Out render(LoopLayer& layer, int n, float master = 1.0f) {
    Out out(n);
    // The buffers start at zero because process adds into them.
    layer.process(out.left.data(), out.right.data(), n, master);
    return out;
}

} // namespace

TEST(LoopLayer, ConstructionValues) {
    LoopLayer layer;
    EXPECT_EQ(layer.fileRate, 44100);
    EXPECT_EQ(layer.engineRate, 44100);
    // The default gain is 0.2 of full scale 32767; the default speed 3.5 splits into step 3 and
    // fraction 0.5.
    EXPECT_FLOAT_EQ(layer.gain, 0.2f / 32767.0f);
    EXPECT_EQ(layer.speed, 3.5f);
    EXPECT_EQ(layer.stepInt, 3);
    EXPECT_EQ(layer.stepFrac, 0.5f);
    EXPECT_FALSE(layer.loaded);
}

TEST(LoopLayer, GainFromDecibels) {
    struct Case {
        float db;
        float gain;
    };
    // -140 dB and below, -infinity and NaN give zero gain; above the cap the gain stays at
    // 100/32767; -6 dB gives 10^-0.3/32767, about 0.501/32767.
    const Case cases[] = {
        {-140.0f, 0.0f},
        {-200.0f, 0.0f},
        {-INFINITY, 0.0f},
        {NAN, 0.0f},
        {-139.9f, std::pow(10.0f, -139.9f * 0.05f) / 32767.0f},
        {0.0f, 1.0f / 32767.0f},
        {-6.0f, std::pow(10.0f, -0.3f) / 32767.0f},
        {1000.0f, 100.0f / 32767.0f}, // capped at +40 dB: a preset file cannot push it to infinity
        {INFINITY, 100.0f / 32767.0f},
    };
    for (const Case& c : cases) {
        LoopLayer layer;
        layer.setParams({c.db, 1.0f});
        EXPECT_FLOAT_EQ(layer.gain, c.gain) << c.db;
    }
    LoopLayer tiny;
    tiny.setParams({-139.9f, 1.0f});
    // Just above the -140 dB cutoff the gain is tiny but not zero.
    EXPECT_GT(tiny.gain, 0.0f);

    // 0 dB plays a full-scale loop at +-1.0.
    LoopLayer full;
    TestLoop loop({32767, -32767, 0}, {32767, -32767, 0});
    full.setParams({0.0f, 1.0f});
    loop.install(full);
    const Out out = render(full, 3);
    EXPECT_FLOAT_EQ(out.left[0], 1.0f);
    EXPECT_FLOAT_EQ(out.left[1], -1.0f);
    EXPECT_EQ(out.left[2], 0.0f);
}

TEST(LoopLayer, ReadStepFromSpeedAndRates) {
    struct Case {
        float speed;
        int fileRate;
        int engineRate;
        int stepInt;
        float stepFrac;
    };
    // The step is speed * fileRate / engineRate: 48000 over 44100 gives 1.088..., so step 1 and
    // fraction 0.088...; an engine rate of 88200 halves speed 1 to 0.5.
    const Case cases[] = {
        {1.0f, 44100, 44100, 1, 0.0f},
        {2.0f, 44100, 44100, 2, 0.0f},
        {3.5f, 44100, 44100, 3, 0.5f},
        {1.0f, 48000, 44100, 1, 48000.0f / 44100.0f - 1.0f},
        {0.561f, 44100, 44100, 0, 0.561f},
        {1.0f, 44100, 88200, 0, 0.5f},
        // A negative or undefined speed would read before the loop: it stops instead.
        {-1.0f, 44100, 44100, 0, 0.0f},
        {NAN, 44100, 44100, 0, 0.0f},
        // A huge step is held to one loop's length so the position cannot overflow.
        {1e30f, 44100, 44100, kMaxLoopFrames, 0.0f},
    };
    for (const Case& c : cases) {
        LoopLayer layer;
        layer.fileRate = c.fileRate;
        // fileRate is set before setSampleRate and setParams, and the expected steps show it is
        // taken into account.
        layer.setSampleRate(c.engineRate);
        layer.setParams({0.0f, c.speed});
        EXPECT_EQ(layer.stepInt, c.stepInt) << c.speed << " " << c.fileRate << " " << c.engineRate;
        EXPECT_FLOAT_EQ(layer.stepFrac, c.stepFrac) << c.speed << " " << c.fileRate << " " << c.engineRate;
    }
}

TEST(LoopLayer, PlaysTheLoopAtTheEngineRateFrameByFrameAcrossItsEnd) {
    LoopLayer layer;
    const TestLoop loop = ramp(100);
    layer.setParams({-6.0f, 1.0f});
    loop.install(layer);
    // Expected scale: the layer gain times the master gain passed to process.
    const float g = layer.gain * 0.5f;
    // The first 60 frames are played and discarded to move the position.
    render(layer, 60, 0.5f);
    const Out out = render(layer, 70, 0.5f); // frames 60..99, then 0..29
    for (int i = 0; i < 70; ++i) {
        const int frame = (60 + i) % 100;
        // Speed 1 with no fraction reads frames exactly, so equality holds; the position wraps
        // from 99 to 0 and ends at 130 mod 100 = 30.
        ASSERT_EQ(out.left[i], static_cast<float>(loop.left[frame]) * g) << i;
        ASSERT_EQ(out.right[i], static_cast<float>(loop.right[frame]) * g) << i;
    }
    EXPECT_EQ(layer.position, 30);
}

TEST(LoopLayer, DoubleSpeedReadsEverySecondFrameWithoutInterpolation) {
    LoopLayer layer;
    const TestLoop loop = ramp(9);
    layer.setParams({0.0f, 2.0f});
    loop.install(layer);
    const Out out = render(layer, 7);
    // 0 2 4 6 8, then 10 runs past the end: restart at 0 with the overshoot lost.
    const int frames[] = {0, 2, 4, 6, 8, 0, 2};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out.left[i], loop.left[frames[i]] * layer.gain) << i;
}

TEST(LoopLayer, FractionalStepInterpolatesTowardFrameZeroAtTheEnd) {
    LoopLayer layer;
    const TestLoop loop = ramp(4); // 100 200 300 400
    layer.setParams({0.0f, 1.5f});
    loop.install(layer);
    const Out out = render(layer, 5);
    const float g = layer.gain;
    // Positions 0, 1.5, 3, 4.5 -> past the end, back to 0 with the fraction kept.
    EXPECT_FLOAT_EQ(out.left[0], 100 * g);
    // 250 is halfway between frames 1 and 2 (200 and 300).
    EXPECT_FLOAT_EQ(out.left[1], 250 * g);
    EXPECT_FLOAT_EQ(out.left[2], 400 * g);
    // 4.5 lies past the 4-frame loop and wraps to 0.5, halfway between 100 and 200.
    EXPECT_FLOAT_EQ(out.left[3], 150 * g);
    EXPECT_FLOAT_EQ(out.right[3], -150 * g);

    // Between the last frame and frame 0.
    LoopLayer end;
    end.setParams({0.0f, 1.0f});
    loop.install(end);
    end.position = 3;
    end.fraction = 0.25f;
    const Out tail = render(end, 2);
    // From position 3 with fraction 0.25 the read blends frame 3 (400) toward the guard frame
    // (100), giving 325; the next step wraps to position 0 with the fraction kept, giving 125.
    EXPECT_FLOAT_EQ(tail.left[0], (400 + (100 - 400) * 0.25f) * g);
    EXPECT_FLOAT_EQ(tail.left[1], (100 + (200 - 100) * 0.25f) * g);
}

TEST(LoopLayer, MonoLoopFeedsBothChannels) {
    std::vector<std::int16_t> mono = {5, -7, 9, 11};
    // The guard frame is appended by hand, as TestLoop would do.
    mono.push_back(mono[0]);
    LoopLayer layer;
    layer.setParams({0.0f, 1.25f});
    // Both channel pointers share one buffer, so the two outputs must match even at a fractional
    // speed.
    layer.samples[0] = layer.samples[1] = mono.data();
    layer.length = 4;
    layer.loaded = true;
    const Out out = render(layer, 32);
    EXPECT_EQ(out.left, out.right);
}

TEST(LoopLayer, UnloadedAddsNothingAndSilentKeepsRunning) {
    LoopLayer unloaded;
    unloaded.setParams({0.0f, 1.0f});
    Out out(64);
    std::fill(out.left.begin(), out.left.end(), 0.5f);
    // An unloaded layer neither writes the buffer nor moves its position.
    unloaded.process(out.left.data(), out.right.data(), 64, 1.0f);
    EXPECT_EQ(out.left, std::vector<float>(64, 0.5f));
    EXPECT_EQ(unloaded.position, 0);

    // At -140 dB the loop is silent but its position still runs, and a
    // parameter push changes the level without rewinding.
    LoopLayer silent;
    const TestLoop loop = ramp(1000);
    silent.setParams({-140.0f, 1.0f});
    loop.install(silent);
    const Out quiet = render(silent, 300);
    // The position counts frames played even at zero gain: 300.
    EXPECT_EQ(quiet.left, std::vector<float>(300, 0.0f));
    EXPECT_EQ(silent.position, 300);
    silent.setParams({0.0f, 1.0f});
    // Neither a new level nor a new sample rate rewinds the loop.
    silent.setSampleRate(48000);
    EXPECT_EQ(silent.position, 300);
    // Loading an unknown name unloads the layer and rewinds it.
    silent.loadLoop("none");
    EXPECT_EQ(silent.position, 0);
    EXPECT_FALSE(silent.loaded);
}

TEST(LayerBank, AddsEveryLoadedLayerOntoTheFirstTwoSourcesUpTo8192Samples) {
    auto bank = std::make_unique<LayerBank>();
    const TestLoop loop = ramp(20000);
    // Layers 0, 4 and 8 hold the same loop at 0 dB, so each source sample is three times the
    // frame.
    for (int k : {0, 4, 8}) {
        bank->layers[k].setParams({0.0f, 1.0f});
        loop.install(bank->layers[k]);
    }
    std::vector<float> storage(3 * 9000, 0.0f);
    float* sources[3] = {storage.data(), storage.data() + 9000, storage.data() + 18000};
    bank->masterGain = 0.5f;
    // 9000 samples are asked for, but only the first 8192 are filled, and the third source is
    // never written.
    bank->process(sources, 9000);
    // masterGain 0.5 times the 0 dB gain of 1/32767.
    const float g = 0.5f / 32767.0f;
    EXPECT_FLOAT_EQ(sources[0][8191], 3 * loop.left[8191] * g);
    EXPECT_FLOAT_EQ(sources[1][10], 3 * loop.right[10] * g);
    EXPECT_EQ(sources[0][8192], 0.0f);
    EXPECT_EQ(sources[2][0], 0.0f);
    EXPECT_EQ(bank->layers[0].position, 8192);

    // A zero rate is raised to 1.
    bank->setSampleRate(0);
    EXPECT_EQ(bank->engineRate, 1);
    bank->setSampleRate(22050);
    // At 22050 Hz a 44100 Hz loop at speed 1 steps two frames per sample.
    EXPECT_EQ(bank->layers[4].stepInt, 2);
}

TEST(EmbeddedLoops, SelectedByExactNameOnly) {
    struct Case {
        const char* name;
        bool loaded;
        int length;
    };
    // Only exact names load; a trailing space, a path before the name, an empty name and "none" do
    // not.
    const Case cases[] = {
        {"Fire/Ashes.wav", true, 235428}, {"Fire/Flame.wav", true, 109809},          {"", false, 0}, {"none", false, 0},
        {"Fire/Flame.wav ", false, 0},    {"/no/such/dir/Fire/Flame.wav", false, 0},
    };
    for (const Case& c : cases) {
        LoopLayer layer;
        // A nonzero start shows that every load, found or not, rewinds to 0.
        layer.position = 17;
        layer.loadLoop(c.name);
        EXPECT_EQ(layer.loaded, c.loaded) << c.name;
        EXPECT_EQ(layer.position, 0) << c.name;
        if (c.loaded) {
            EXPECT_EQ(layer.length, c.length);
            EXPECT_EQ(layer.fileRate, 44100);
            // Separate pointers: the embedded loops are stereo.
            EXPECT_NE(layer.samples[0], layer.samples[1]);
        }
    }
}

TEST(EmbeddedLoops, LoopSeamlesslyWithoutClippingOrOffset) {
    for (const data::EmbeddedLoop* loop : {&data::fireAshes, &data::fireFlame}) {
        const int n = loop->frames;
        double sum[2] = {}, power[2] = {}, cross = 0.0;
        for (int ch = 0; ch < 2; ++ch) {
            const std::int16_t* s = loop->channels[ch];
            // The frame just past the end must repeat frame 0 for interpolation across the seam.
            EXPECT_EQ(s[n], s[0]) << loop->name; // guard frame
            std::vector<int> steps(n - 1);
            int peak = 0;
            for (int i = 0; i < n; ++i) {
                sum[ch] += s[i];
                power[ch] += double(s[i]) * s[i];
                peak = std::max(peak, std::abs(int(s[i])));
                if (i + 1 < n) steps[i] = std::abs(s[i + 1] - s[i]);
            }
            // Every sample stays below 32767 in magnitude, so none sits at full scale.
            EXPECT_LT(peak, 32767) << loop->name;
            // The step from the last frame back to the first is an ordinary one.
            std::sort(steps.begin(), steps.end());
            // The wrap from the last frame to the first may be no larger than the 90th percentile
            // of ordinary frame-to-frame steps.
            EXPECT_LE(std::abs(s[0] - s[n - 1]), steps[steps.size() * 9 / 10]) << loop->name << " " << ch;
        }
        for (int i = 0; i < n; ++i) cross += double(loop->channels[0][i]) * loop->channels[1][i];
        for (int ch = 0; ch < 2; ++ch) {
            const double rms = std::sqrt(power[ch] / n);
            // The mean must be under 1% of the RMS, and the RMS over 300.
            EXPECT_LT(std::fabs(sum[ch] / n), 0.01 * rms) << loop->name; // no DC
            EXPECT_GT(rms, 300.0) << loop->name;                         // not silent
        }
        // Decorrelated channels that still share the fire's movement.
        const double correlation = cross / std::sqrt(power[0] * power[1]);
        // The normalised cross-correlation of the two channels must stay below 0.6 in magnitude.
        EXPECT_LT(std::fabs(correlation), 0.6) << loop->name;
    }
}
