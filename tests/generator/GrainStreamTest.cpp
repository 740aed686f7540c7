/*
 * Tests GrainVoice, which reads a 16-bit grain at a fractional ratio after a start offset, and
 * GrainStream, which per block draws attempts and grain values from a RandomSource. GrainStream
 * starts voices taken from a free list onto an active list and returns ended ones. Several tests
 * replay a second RandomSource with the same seed so that the exact number of draws per attempt
 * and per started grain is checked. Other tests cover pack loading by name, list integrity, rate
 * and pitch scaling, and extreme parameters. Block holds eight kGrainBlockSize channels, and
 * RampVoice builds a voice whose output equals its read position.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "generator/GrainStream.h"
#include "resources/GrainPacks.h"

using namespace kivander;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

GrainStreamParams params(const char* pack, float rate, float pitchMin = 1.0f, float pitchMax = 1.0f,
                         float evenness = 10.0f, float levelDb = 0.0f, float densityMod = 0.0f) {
    // Zero-initialised first, so fields not set here, such as gust, are zero. strncpy leaves
    // packName unterminated when the name fills the slot.
    GrainStreamParams p{};
    p.levelDb = levelDb;
    p.pitchMin = pitchMin;
    p.pitchMax = pitchMax;
    p.evenness = evenness;
    p.rate = rate;
    p.densityMod = densityMod;
    std::strncpy(p.packName, pack, kPackNameSize);
    return p;
}

struct Block {
    std::vector<float> storage = std::vector<float>(8 * kGrainBlockSize, 0.0f);
    float* channels[8];
    Block() {
        for (int c = 0; c < 8; ++c) channels[c] = storage.data() + c * kGrainBlockSize;
    }
    void clear() { std::fill(storage.begin(), storage.end(), 0.0f); }
    bool silent() const {
        return std::all_of(storage.begin(), storage.end(), [](float v) { return v == 0.0f; });
    }
};

int count(const GrainVoice* head) {
    int n = 0;
    for (; head; head = head->next) ++n;
    return n;
}

// Every voice sits in exactly one list, with consistent back links.
void expectListsIntact(const GrainStream& s) {
    std::set<const GrainVoice*> seen;
    for (const GrainVoice* head : {s.freeHead, s.activeHead}) {
        const GrainVoice* prev = nullptr;
        for (const GrainVoice* v = head; v; prev = v, v = v->next) {
            EXPECT_EQ(v->prev, prev);
            EXPECT_TRUE(seen.insert(v).second);
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kGrainVoices));
}

const data::GrainPack& pack(const char* name) {
    for (const data::GrainPack& p : data::kGrainPacks)
        if (std::strcmp(p.name, name) == 0) return p;
    throw std::runtime_error(name);
}

// Renders one block with e = 0.5 (no modulation, full intensity).
void render(GrainStream& s, Block& b, RandomSource& random, int channels = 8) {
    b.clear();
    s.render(b.channels, channels, 0.0f, 1.0f, random);
}

// A voice over a ramp grain (sample i has value i) at unit gain.
struct RampVoice {
    std::vector<std::int16_t> ramp;
    GrainVoice voice;
    RampVoice(int length, float ratio, int offset) : ramp(length) {
        for (int i = 0; i < length; ++i) ramp[i] = static_cast<std::int16_t>(i);
        voice.samples = ramp.data();
        voice.length = length;
        voice.gain = 1.0f;
        voice.step = static_cast<int>(std::floor(ratio));
        voice.stepFrac = ratio - voice.step;
        voice.active = true;
        voice.startOffset = offset;
    }
};

} // namespace

TEST(GrainVoice, OriginalPitchSpansTwoBlocks) {
    // A 1000-sample grain at ratio 1 starting at offset 1500. The first block writes values 0..547
    // at samples 1500..2047, leaving pos at 548 and the offset used up. The second block writes
    // 548..999 and then ends the voice.
    RampVoice r(1000, 1.0f, 1500);
    std::vector<float> a(kGrainBlockSize), b(kGrainBlockSize);
    EXPECT_TRUE(r.voice.render(a.data()));
    EXPECT_EQ(r.voice.pos, 548);
    EXPECT_EQ(r.voice.startOffset, 0);
    EXPECT_FALSE(r.voice.render(b.data()));
    EXPECT_FALSE(r.voice.active);
    for (int i = 0; i < kGrainBlockSize; ++i) {
        EXPECT_EQ(a[i], i < 1500 ? 0.0f : static_cast<float>(i - 1500)) << i;
        EXPECT_EQ(b[i], i < 452 ? static_cast<float>(548 + i) : 0.0f) << i;
    }
}

// Reading a ramp, the output is the read position itself: it must advance by
// the ratio per sample without a step at block boundaries, and stop once the
// next position passes length - 2.
TEST(GrainVoice, ReadsSmoothlyAtAnyRatioAcrossBlocks) {
    struct Case {
        float ratio;
        int length;
        int offset;
    };
    for (const Case c : {Case{0.5f, 100, 0}, Case{2.0f, 100, 0}, Case{0.5f, 3000, 1900}, Case{0.73f, 3000, 100},
                         Case{1.0f / 256.0f, 20, 2000}, Case{2.0f, 5000, 2047}, Case{1.37f, 8000, 5}}) {
        SCOPED_TRACE(c.ratio);
        RampVoice r(c.length, c.ratio, c.offset);
        std::vector<float> out;
        // Runs at most 64 blocks. The slowest case needs ceil(19 × 256) = 4864 samples after a
        // 2000-sample offset, which is three blocks.
        for (int block = 0; block < 64 && r.voice.active; ++block) {
            std::vector<float> b(kGrainBlockSize, 0.0f);
            r.voice.render(b.data());
            out.insert(out.end(), b.begin(), b.end());
        }
        ASSERT_FALSE(r.voice.active);
        // For example, length 100 at ratio 0.5 gives ceil(99 / 0.5) = 198 samples. Sample j must
        // equal j × ratio, with a tolerance that grows with the value.
        const int produced = static_cast<int>(std::ceil((c.length - 1.0) / c.ratio));
        for (int j = 0; j < produced; ++j) ASSERT_NEAR(out[c.offset + j], j * c.ratio, 1e-3f * (1 + j * c.ratio)) << j;
        for (size_t j = c.offset + produced; j < out.size(); ++j) ASSERT_EQ(out[j], 0.0f) << j;
    }
}

TEST(GrainStream, AttemptsFollowTheRate) {
    // Replays the stream's draws on a second source: any extra or missing
    // draw shows as a different next value.
    for (float rate : {0.0f, 10.0f}) {
        GrainStream s;
        s.setParameters(params("Drops01.gpack", rate));
        RandomSource random(7), replay(7);
        Block b;
        int started = 0;
        for (int block = 0; block < 2000; ++block) {
            render(s, b, random);
            // Rate 0 must draw nothing at all, so random is still at its first value like replay.
            if (rate == 0.0f) continue;
            // d = 0.4644: one attempt, threshold 0.4644 * 32767 * 0.5 = 7608.5.
            if (replay.next() < 7608.5) {
                for (int k = 0; k < 4; ++k) replay.next();
                ++started;
            }
        }
        EXPECT_EQ(random.next(), replay.next()) << rate;
        if (rate == 10.0f) {
            // The started fraction must come within 0.03 of 7609 / 32768 ≈ 0.232.
            EXPECT_NEAR(started / 2000.0, 7609.0 / 32768.0, 0.03);
        }
    }
}

TEST(GrainStream, DenseStreamFillsAllVoicesThenDropsAttempts) {
    GrainStream s;
    // Pitch 0.25: every grain outlasts the first block.
    s.setParameters(params("Drops01.gpack", 5000.0f, 0.25f, 0.25f));
    RandomSource random(3), replay(3);
    Block b;
    render(s, b, random);
    // 5000 / 44100 × 2048 = 232.2 gives 233 attempts. Each started grain takes 5 draws, as the
    // replay below mirrors.
    EXPECT_EQ(count(s.activeHead), 233); // ceil(5000 / 44100 * 2048), all above threshold
    EXPECT_EQ(count(s.freeHead), kGrainVoices - 233);
    for (int k = 0; k < 233 * 5; ++k) replay.next();
    render(s, b, random);
    // The 17 free voices start; the other 216 attempts are dropped undrawn.
    for (int k = 0; k < 17 * 5; ++k) replay.next();
    EXPECT_EQ(random.next(), replay.next());
    expectListsIntact(s);

    // Switching the level off lets every grain end and come back.
    s.setParameters(params("Drops01.gpack", 5000.0f, 0.25f, 0.25f, 10.0f, -80.0f));
    for (int block = 0; block < 8; ++block) render(s, b, random);
    EXPECT_EQ(count(s.activeHead), 0);
    EXPECT_TRUE(b.silent());
    expectListsIntact(s);
}

TEST(GrainStream, StartedGrainsTakeTheDrawnValues) {
    GrainStream s;
    RandomSource random(11);
    Block b;
    s.setParameters(params("Cracs01.gpack", 5000.0f, 0.5f, 1.5f, 10.0f, -6.0f));
    render(s, b, random, 3);
    const float level = std::pow(10.0f, -6.0f / 20.0f);
    for (const GrainVoice* v = s.activeHead; v; v = v->next) {
        // -6 dB is a level of 0.501. With evenness 10, every grain's gain × 32767 equals level ×
        // 0.5, and ratios stay inside the 0.5..1.5 pitch range.
        EXPECT_NEAR(v->gain * 32767.0f, level * 0.5f, 1e-6f); // evenness 10: all alike
        EXPECT_GE(v->step + v->stepFrac, 0.5f);
        EXPECT_LE(v->step + v->stepFrac, 1.5f);
        EXPECT_LT(v->channel, 3);
    }

    // Evenness 0: amplitudes (r / 32767 + 0.01)^10 spread over 0.01^10 .. 1.105.
    GrainStream u;
    u.setParameters(params("Cracs01.gpack", 5000.0f, 1.0f, 1.0f, 0.0f));
    render(u, b, random);
    float lo = 1e9f, hi = 0.0f;
    for (const GrainVoice* v = u.activeHead; v; v = v->next) {
        lo = std::min(lo, v->gain * 32767.0f / 0.5f);
        hi = std::max(hi, v->gain * 32767.0f / 0.5f);
    }
    EXPECT_GE(lo, 1e-20f);
    EXPECT_LT(lo, 0.01f);
    EXPECT_GT(hi, 0.8f);
    // The bounds come from the formula: 0.01^10 = 1e-20 at r = 0, and 1.01^10 ≈ 1.1046 at the top.
    EXPECT_LE(hi, 1.1047f);
}

TEST(GrainStream, DoubleEngineRateHalvesRatiosAndDensity) {
    GrainStream s;
    s.setSampleRate(88200);
    s.setParameters(params("Drops02.gpack", 5000.0f, 1.0f, 1.0f));
    RandomSource random(5);
    Block b;
    render(s, b, random);
    // At 88200 Hz, pitch 1 plays at ratio 0.5 (step 0, fraction 0.5), and attempts halve to 5000 /
    // 88200 × 2048 = 116.1, giving 117.
    EXPECT_EQ(count(s.activeHead), 117); // ceil(116.1)
    for (const GrainVoice* v = s.activeHead; v; v = v->next) {
        EXPECT_EQ(v->step, 0);
        EXPECT_EQ(v->stepFrac, 0.5f);
    }
}

TEST(GrainStream, PackChanges) {
    GrainStream s;
    RandomSource random(9);
    Block b;
    s.setParameters(params("Cracs05.gpack", 2000.0f, 0.3f, 0.3f));
    render(s, b, random);
    const int playing = count(s.activeHead);
    ASSERT_GT(playing, 50);
    EXPECT_FALSE(b.silent());

    // The same name again: no reload, the grains play on.
    s.setParameters(params("Cracs05.gpack", 0.0f));
    for (const GrainVoice* v = s.activeHead; v; v = v->next) EXPECT_TRUE(v->active);

    // An empty name is ignored.
    s.setParameters(params("", 0.0f));
    EXPECT_STREQ(s.packName, "Cracs05.gpack");
    for (const GrainVoice* v = s.activeHead; v; v = v->next) EXPECT_TRUE(v->active);

    // A new pack stops every grain and binds voice v to grain v mod 25.
    s.setParameters(params("Leaves01.gpack", 0.0f));
    const data::GrainPack& leaves = pack("Leaves01.gpack");
    for (int v = 0; v < kGrainVoices; ++v) {
        EXPECT_FALSE(s.voices[v].active);
        // A new pack binds voice v to grain v mod 25, so Leaves01 must have at least 25 grains.
        // The memcmp compares 2 bytes per sample.
        ASSERT_EQ(s.voices[v].length, leaves.lengths[v % 25]);
        EXPECT_EQ(std::memcmp(s.voices[v].samples, leaves.grains[v % 25], leaves.lengths[v % 25] * 2), 0);
    }
    // Stopped voices stay on the active list until the next render, which moves them all to the
    // free list and outputs silence.
    EXPECT_EQ(count(s.activeHead), playing); // stopped, still listed
    render(s, b, random);
    EXPECT_EQ(count(s.activeHead), 0);
    EXPECT_TRUE(b.silent());
    expectListsIntact(s);
}

TEST(GrainStream, UnknownPackSilencesUntilAKnownOneArrives) {
    GrainStream s;
    RandomSource random(4);
    Block b;
    s.setParameters(params("Drops03.gpack", 3000.0f, 0.2f, 0.2f));
    render(s, b, random);
    EXPECT_FALSE(b.silent());

    s.setParameters(params("Rain99.gpack", 3000.0f, 0.2f, 0.2f));
    // The unknown name is still stored, and until a known pack arrives the voices keep running but
    // add nothing to the output.
    EXPECT_STREQ(s.packName, "Rain99.gpack");
    for (int block = 0; block < 10; ++block) {
        render(s, b, random);
        EXPECT_TRUE(b.silent()) << block;
    }
    EXPECT_GT(count(s.activeHead), 0) << "voices keep running, silently";

    s.setParameters(params("Drops03.gpack", 3000.0f, 0.2f, 0.2f));
    render(s, b, random);
    EXPECT_FALSE(b.silent());
}

TEST(GrainStream, DamagedPackNameIsReadWithinItsSlot) {
    GrainStream s;
    GrainStreamParams p = params("", 1000.0f);
    // The name fills its slot with no terminator, and gust, which follows it in the struct, holds
    // nonzero bytes. The stored name must still be exactly kPackNameSize long.
    std::memset(p.packName, 'x', kPackNameSize); // no terminating zero
    p.gust = {'y', 'z'};
    s.setParameters(p);
    EXPECT_EQ(std::strlen(s.packName), static_cast<size_t>(kPackNameSize));
    // A voice marked active by hand shows whether the second call with the same damaged name
    // reloads the pack.
    s.voices[0].active = true; // a reload would stop it
    s.setParameters(p);
    EXPECT_TRUE(s.voices[0].active);
}

// Zero, negative or undefined ratios start nothing; tiny positive ones play
// at the smallest ratio and so still end.
TEST(GrainStream, RatiosAtOrBelowZeroStartNoGrain) {
    for (float pitch : {0.0f, -1.0f, kNaN, -kInf}) {
        GrainStream s;
        s.setParameters(params("Drops01.gpack", 5000.0f, pitch, pitch));
        RandomSource random(1);
        Block b;
        render(s, b, random);
        EXPECT_EQ(count(s.activeHead), 0) << pitch;
        EXPECT_TRUE(b.silent());
    }

    GrainStream s;
    // Rate 10 gives few attempts, so up to 100 blocks are rendered until one grain starts. Its
    // pitch of 1e-9 must be raised to kMinGrainRatio.
    s.setParameters(params("Cracs07.gpack", 10.0f, 1e-9f, 1e-9f));
    RandomSource random(2);
    Block b;
    for (int block = 0; block < 100 && count(s.activeHead) == 0; ++block) render(s, b, random);
    ASSERT_EQ(count(s.activeHead), 1);
    EXPECT_EQ(s.activeHead->step + s.activeHead->stepFrac, kMinGrainRatio);
    s.setParameters(params("Cracs07.gpack", 0.0f));
    for (int block = 0; block < 200 && count(s.activeHead) > 0; ++block) render(s, b, random);
    EXPECT_EQ(count(s.activeHead), 0) << "a 1000-sample grain at 1/256 ends within 125 blocks";
}

TEST(GrainStream, SameSeedSameGrains) {
    auto run = [](std::uint32_t seed) {
        GrainStream s;
        s.setParameters(params("Bubbles01.gpack", 300.0f, 0.5f, 1.8f, 3.0f, 0.0f, 0.5f));
        RandomSource random(seed);
        Block b;
        std::vector<float> all;
        for (int block = 0; block < 20; ++block) {
            b.clear();
            s.render(b.channels, 8, 0.7f, 0.9f, random);
            all.insert(all.end(), b.storage.begin(), b.storage.end());
        }
        return all;
    };
    // Equal seeds must give identical output over 20 blocks with modulation and intensity set, and
    // different seeds must give different output.
    EXPECT_EQ(run(42), run(42));
    EXPECT_NE(run(42), run(43));
}

TEST(GrainStream, ExtremeParametersStayFinite) {
    struct Case {
        float levelDb, pitchMin, pitchMax, evenness, rate, densityMod, modA, intensity;
    };
    // Each row pushes infinities, NaN, huge or negative values into the level, pitch range,
    // evenness, rate, density modulation and the render arguments.
    const Case cases[] = {
        {kInf, 1, 1, 10, 5000, 0, 0, 1},
        {kNaN, 1, 1, 10, 5000, 0, 0, 1},
        {1e30f, 0.1f, 1e30f, -5, 1e30f, 1e30f, 1e30f, 1e30f},
        {0, kInf, kInf, kNaN, kInf, kNaN, 1, 1},
        {0, 1, 2, 100, kNaN, 0.5f, kNaN, 1},
        {0, 1, 2, 5, -100, 0.5f, 1, kInf},
        {0, -kInf, kInf, 5, 5000, -1e30f, 1, 1},
    };
    for (const Case& c : cases) {
        GrainStream s;
        GrainStreamParams p =
            params("Cracs09.gpack", c.rate, c.pitchMin, c.pitchMax, c.evenness, c.levelDb, c.densityMod);
        s.setParameters(p);
        RandomSource random(8);
        Block b;
        for (int block = 0; block < 30; ++block) {
            b.clear();
            s.render(b.channels, 8, c.modA, c.intensity, random);
            // Every sample must be finite and either exactly zero or at least 1e-30 in magnitude,
            // and both lists must stay intact afterwards.
            for (float v : b.storage) ASSERT_TRUE(std::isfinite(v) && (v == 0.0f || std::fabs(v) >= 1e-30f));
        }
        expectListsIntact(s);
    }
}
