/*
 * Tests the spatialiser that pans each source's two images onto a speaker layout, through both the
 * static pan function and a full `Rig` render. `settledPan` drives `Spatialiser::pan` alone for
 * one DC input, while `Rig` owns a layout, an eight-source spatialiser pointing at it, and the
 * input and output buffers. Gains glide, so most checks first render several blocks and then read
 * each channel's last sample. The cases cover the linear pan law, the glide rate, image placement
 * from width and angle, exact silence on LFE channels, click-free layout and angle changes, cached
 * recomputation and finite output for non-finite or huge settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/Spatialiser.h"

using namespace kivander;

namespace {

// Long enough that one block holds the whole 920-sample glide the glide test measures, and four
// blocks leave a residue of 0.995^16384, far below float resolution.
constexpr int kBlock = 4096;

// Owns per-channel sample buffers plus a parallel array of raw pointers into them, in the form
// render and pan take.
struct Channels {
    std::vector<std::vector<float>> data;
    // Points into the inner vectors' storage, so those vectors must never be resized after
    // construction.
    std::vector<float*> ptrs;
    Channels(int count, int n, float fill = 0.0f) : data(count, std::vector<float>(n, fill)) {
        for (auto& d : data) ptrs.push_back(d.data());
    }
    void clear() {
        for (auto& d : data) std::fill(d.begin(), d.end(), 0.0f);
    }
    // With settled gains and constant input, the last sample of the block stands for the channel's
    // steady gain.
    float last(int c) const { return data[c].back(); }
};

// A spatialiser on its own layout, working values as the engine sets them.
struct Rig {
    SpeakerLayout layout;
    Spatialiser spatialiser;
    Channels sources{kSourceCount, kBlock};
    Channels speakers{kMaxOutputChannels, kBlock};
    static constexpr int kSourceCount = 8;

    explicit Rig(int code) {
        layout.setLayout(code);
        spatialiser.init(kSourceCount);
        // Points at this Rig's own member, so a test can switch `rig.layout` and the spatialiser
        // follows it on the next render.
        spatialiser.layout = &layout;
        spatialiser.inputGain = 4.0f;
    }
    void render() {
        // Cleared before each block so the outputs hold only that block's rendering.
        speakers.clear();
        spatialiser.render(sources.ptrs.data(), speakers.ptrs.data(), kBlock);
    }
    // Renders until every gain has settled; the last block's outputs remain.
    void settle() {
        for (int i = 0; i < 4; ++i) render();
    }
};

// Settled output of one DC input of gain 1 panned to `direction`.
std::vector<float> settledPan(int code, float direction) {
    SpeakerLayout layout;
    layout.setLayout(code);
    std::vector<float> ones(kBlock, 1.0f);
    Channels out(kMaxSpeakers, kBlock);
    for (int i = 0; i < 4; ++i) {
        out.clear();
        Spatialiser::pan(layout, ones.data(), direction, 1.0f, 0, out.ptrs.data(), kBlock);
    }
    std::vector<float> gains(kMaxSpeakers);
    for (int c = 0; c < kMaxSpeakers; ++c) gains[c] = out.last(c);
    return gains;
}

// Maps a layout code to the channel index the LFE test requires to stay silent; codes 6, 7 and any
// unlisted code give channel 7.
int lfeChannel(int code) {
    switch (code) {
    case 2:
    case 5: return 3;
    case 3:
    case 4:
    case 9:
    case 10: return 5;
    default: return 7; // 6, 7
    }
}

} // namespace

// Gains are a linear crossfade that sums to 1 between the two nearest speakers, with directions
// wrapped into one turn.
TEST(Spatialiser, PanLawCrossfadesLinearlyBetweenNeighbours) {
    struct Case {
        int code;
        float direction;
        std::vector<float> gains;
    };
    const Case cases[] = {
        {2, 0.0f, {0, 0, 1, 0, 0, 0, 0, 0}},         {2, 345.0f, {0.5f, 0, 0.5f, 0, 0, 0, 0, 0}},
        {2, 180.0f, {0, 0, 0, 0, 0.5f, 0.5f, 0, 0}}, {2, 90.0f, {0, 0.25f, 0, 0, 0, 0.75f, 0, 0}},
        {2, -15.0f, {0.5f, 0, 0.5f, 0, 0, 0, 0, 0}}, // wrapped from below
        {2, 705.0f, {0.5f, 0, 0.5f, 0, 0, 0, 0, 0}}, // wrapped from above
        {8, 0.0f, {0, 1, 0, 0, 0, 0, 0, 0}},         {8, 330.0f, {2.0f / 3, 1.0f / 3, 0, 0, 0, 0, 0, 0}},
        {5, 270.0f, {0, 0, 0, 0, 0, 0, 1, 0}},       {5, 100.0f, {0, 0, 0, 0, 0, 0.5f, 0, 0.5f}},
        {3, 15.0f, {0, 0.5f, 0.5f, 0, 0, 0, 0, 0}}, // C on 1, R on 2
    };
    for (const Case& c : cases) {
        const std::vector<float> gains = settledPan(c.code, c.direction);
        for (int ch = 0; ch < kMaxSpeakers; ++ch)
            EXPECT_NEAR(gains[ch], c.gains[ch], 1e-5f) << "code " << c.code << " at " << c.direction << " ch " << ch;
    }
}

// One call from rest: the gain after n samples is 1 - 0.995^n, so sample 199 holds about 0.633,
// sample 900 about 0.989 and sample 919 about 0.990.
TEST(Spatialiser, GainGlidesWithATwoHundredSampleTimeConstant) {
    SpeakerLayout layout;
    layout.setLayout(2);
    std::vector<float> ones(kBlock, 1.0f);
    Channels out(kMaxSpeakers, kBlock);
    Spatialiser::pan(layout, ones.data(), 0.0f, 1.0f, 0, out.ptrs.data(), kBlock);
    const std::vector<float>& centre = out.data[2];
    EXPECT_NEAR(centre[199], 1.0 - std::pow(0.995, 200), 1e-4);
    EXPECT_LT(centre[199], 0.64f);
    EXPECT_LT(centre[900], 0.99f);
    EXPECT_GE(centre[919], 0.99f);
    // The glide must rise monotonically with no overshoot anywhere in the block.
    for (int k = 1; k < kBlock; ++k) ASSERT_GE(centre[k], centre[k - 1]);
}

// With width 0 both images of every source collapse onto the angle, so only the two speakers
// around 90 degrees receive any signal.
TEST(Spatialiser, WidthZeroGathersEveryImageAtTheAngle) {
    Rig rig(2);
    rig.spatialiser.setWidth(0.0f);
    rig.spatialiser.setAngle(0.25f * 360.0f);
    for (auto& s : rig.sources.data) std::fill(s.begin(), s.end(), 1.0f);
    rig.settle();
    // Total gain g * (1 + weight) summed over the sources, split 1:3 between
    // the speakers at 30 (channel 1) and 110 degrees (channel 5).
    float total = 0.0f;
    // Each source contributes g for its primary image plus g times its secondary weight; the
    // expectations take g as 0.5.
    for (int j = 0; j < 8; ++j) total += 0.5f * (1.0f + rig.spatialiser.secondaryWeights[j]);
    EXPECT_NEAR(rig.speakers.last(1), 0.25f * total, 1e-4f);
    EXPECT_NEAR(rig.speakers.last(5), 0.75f * total, 1e-4f);
    // Channel 3 is the LFE of layout 2, and channels 0, 2 and 4 lie away from 90 degrees.
    for (int c : {0, 2, 3, 4}) EXPECT_EQ(rig.speakers.last(c), 0.0f) << c;
}

// At full width each source stays at its home direction, and the secondary weight (0 at the angle,
// 1 opposite it) adds the second image's gain.
TEST(Spatialiser, FullWidthKeepsSourcesHomeWithTheOppositeOneLouder) {
    Rig rig(2);
    rig.spatialiser.setAngle(0.0f);
    rig.spatialiser.setWidth(1.0f);
    std::fill(rig.sources.data[5].begin(), rig.sources.data[5].end(), 1.0f); // home 180
    rig.settle();
    // Source 5 is opposite the angle 0, so weight 1 gives 2g = 1.0, split evenly because 180 lies
    // midway between 110 and 250.
    EXPECT_NEAR(rig.speakers.last(4), 0.5f, 1e-5f); // 2g split between 110 and 250
    EXPECT_NEAR(rig.speakers.last(5), 0.5f, 1e-5f);

    Rig front(2);
    std::fill(front.sources.data[2].begin(), front.sources.data[2].end(), 1.0f); // home 0
    // A source at the angle has weight 0, so only g = 0.5 reaches the centre speaker.
    front.settle();
    EXPECT_NEAR(front.speakers.last(2), 0.5f, 1e-5f); // g
}

// Random input in every source and half width; an angle a quarter turn right or left must leave
// that side with more than twice the energy of the other.
TEST(Spatialiser, AngleTurnsTheFieldTowardItsSide) {
    struct Case {
        float angle;
        int louderSide;
    }; // +1 right, -1 left
    const Case cases[] = {{0.25f, +1}, {0.75f, -1}, {0.2f, +1}, {0.7f, -1}};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (const Case& c : cases) {
        Rig rig(5); // L R C LFE Lsr Rsr Lss Rss
        for (auto& s : rig.sources.data)
            for (float& v : s) v = noise(rng);
        rig.spatialiser.setWidth(0.5f);
        rig.spatialiser.setAngle(c.angle * 360.0f);
        rig.settle();
        double left = 0.0, right = 0.0;
        for (int k = 0; k < kBlock; ++k) {
            // Centre (2) and LFE (3) belong to neither side. Energy is summed over the last
            // settled block only.
            for (int ch : {0, 4, 6}) left += rig.speakers.data[ch][k] * rig.speakers.data[ch][k];
            for (int ch : {1, 5, 7}) right += rig.speakers.data[ch][k] * rig.speakers.data[ch][k];
        }
        const double louder = c.louderSide > 0 ? right / left : left / right;
        EXPECT_GT(louder, 2.0) << c.angle;
    }
}

// Only one block is rendered per setting, so the check holds while gains are still gliding, not
// only once they have settled.
TEST(Spatialiser, LfeChannelsStayExactlyZero) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int code : {2, 3, 4, 5, 6, 7, 9, 10}) {
        Rig rig(code);
        for (auto& s : rig.sources.data)
            for (float& v : s) v = noise(rng);
        for (float angle : {0.0f, 77.0f, 181.0f, 300.0f}) {
            rig.spatialiser.setAngle(angle);
            // Width follows the angle here, giving 0, about 0.21, 0.50 and 0.83.
            rig.spatialiser.setWidth(angle / 360.0f);
            rig.render();
            for (float v : rig.speakers.data[lfeChannel(code)]) ASSERT_EQ(v, 0.0f) << code;
        }
    }
}

// Switching layouts mid-stream must not step any output; each sample, including the first one
// after the switch, may differ from the one before by less than 0.05.
TEST(Spatialiser, LayoutSwitchFollowsTheNewSpeakersWithoutAClick) {
    Rig rig(2);
    rig.spatialiser.setWidth(0.0f);
    rig.spatialiser.setAngle(90.0f);
    for (auto& s : rig.sources.data) std::fill(s.begin(), s.end(), 1.0f);
    rig.settle();
    float previous[kMaxSpeakers];
    for (int c = 0; c < kMaxSpeakers; ++c) previous[c] = rig.speakers.last(c);

    // The spatialiser reads the layout through its pointer, so the next render already uses the
    // octagon.
    rig.layout.setLayout(8); // octagon: a speaker at 90 on channel 3
    rig.render();
    for (int c = 0; c < kMaxSpeakers; ++c) {
        float before = previous[c];
        for (float v : rig.speakers.data[c]) {
            ASSERT_LT(std::fabs(v - before), 0.05f) << "jump on channel " << c;
            before = v;
        }
    }
    rig.settle();
    for (int c = 0; c < kMaxSpeakers; ++c) {
        if (c == 3)
            EXPECT_GT(rig.speakers.last(c), 1.0f);
        else
            EXPECT_EQ(rig.speakers.last(c), 0.0f) << c;
    }
}

// Turning the field halfway round must glide each output with per-sample changes below 0.05,
// starting from the previous block's last sample.
TEST(Spatialiser, AngleChangeGlidesWithoutAClick) {
    Rig rig(5);
    for (auto& s : rig.sources.data) std::fill(s.begin(), s.end(), 1.0f);
    rig.spatialiser.setWidth(0.0f);
    rig.settle();
    std::vector<float> before(kMaxSpeakers);
    for (int c = 0; c < kMaxSpeakers; ++c) before[c] = rig.speakers.last(c);
    rig.spatialiser.setAngle(180.0f);
    rig.render();
    for (int c = 0; c < kMaxSpeakers; ++c) {
        float last = before[c];
        for (float v : rig.speakers.data[c]) {
            ASSERT_LT(std::fabs(v - last), 0.05f) << c;
            last = v;
        }
    }
}

// `setWidth` and `setAngle` recompute the images only when the value passed differs from the
// stored one; the poisoned angle is kept whenever no recomputation happens.
TEST(Spatialiser, RepeatedSettingsDoNotRecompute) {
    Spatialiser s;
    s.init(8);
    // A poisoned image shows whether the images were recomputed.
    s.primaryAngles[0] = 123.0f;
    s.setWidth(1.0f); // unchanged: nothing happens
    EXPECT_EQ(s.primaryAngles[0], 123.0f);
    s.setWidth(1.5f); // differs before clamping: stores 1 and recomputes
    EXPECT_EQ(s.width, 1.0f);
    // Width 1 keeps source 0 at its home direction of 330 degrees.
    EXPECT_EQ(s.primaryAngles[0], 330.0f);
    s.setWidth(-2.0f);
    EXPECT_EQ(s.width, 0.0f);

    s.setAngle(45.0f);
    s.primaryAngles[0] = 123.0f;
    s.setAngle(45.0f);
    EXPECT_EQ(s.primaryAngles[0], 123.0f);
    s.setAngle(46.0f);
    // At width 0 source 0 moves from home 330 the short way to 46, adding +76 rather than wrapping
    // to 46.
    EXPECT_EQ(s.primaryAngles[0], 330.0f + 76.0f); // width 0: lands on the angle, unwrapped
}

// Images are placed at home + width * d along the short arc and home + width * (long arc) along
// the other; the secondary weight is |d| / 180.
TEST(Spatialiser, ImagesAtHalfWidthSplitBothArcs) {
    Spatialiser s;
    s.init(8);
    s.setWidth(0.5f);
    s.setAngle(90.0f);
    // Source 3 (home 270) is opposite: d = -180, the long way round is +180.
    EXPECT_FLOAT_EQ(s.secondaryWeights[3], 1.0f);
    // Source 3: 270 + 0.5 * (-180) = 180, and the long way 270 + 0.5 * 180 = 360.
    EXPECT_FLOAT_EQ(s.primaryAngles[3], 180.0f);
    EXPECT_FLOAT_EQ(s.secondaryAngles[3], 360.0f);
    // Source 1 (home 30): d = 60, long way -300.
    EXPECT_FLOAT_EQ(s.secondaryWeights[1], 60.0f / 180.0f);
    // Source 1: 30 + 0.5 * 60 = 60, and the long way 30 + 0.5 * (-300) = -120, weight 60 / 180.
    EXPECT_FLOAT_EQ(s.primaryAngles[1], 60.0f);
    EXPECT_FLOAT_EQ(s.secondaryAngles[1], -120.0f);
}

TEST(Spatialiser, BadAnglesAndWidthsGiveFiniteBoundedOutput) {
    Spatialiser s;
    s.init(8);
    s.setAngle(720.0f); // a whole turn more than 0 places the images as 0 does
    Spatialiser zero;
    zero.init(8);
    for (int j = 0; j < 8; ++j) EXPECT_FLOAT_EQ(s.secondaryWeights[j], zero.secondaryWeights[j]) << j;

    s.setAngle(NAN);
    EXPECT_EQ(s.angle, 0.0f); // not a number counts as the front
    s.setAngle(90.0f);
    // Infinity also resets the angle to 0, replacing the 90 set just before rather than keeping
    // it.
    s.setAngle(INFINITY);
    EXPECT_EQ(s.angle, 0.0f);
    s.setWidth(NAN);
    // A non-number width falls back to full width.
    EXPECT_EQ(s.width, 1.0f);

    // Huge finite angles must still give bounded weights and finite image angles, and inputs of
    // 1e30 must render to finite outputs.
    for (float angle : {1e30f, -1e30f, 3.5e5f}) {
        Rig rig(5);
        rig.spatialiser.setWidth(0.3f);
        rig.spatialiser.setAngle(angle);
        for (int j = 0; j < 8; ++j) {
            EXPECT_LE(rig.spatialiser.secondaryWeights[j], 1.0f) << angle;
            EXPECT_TRUE(std::isfinite(rig.spatialiser.primaryAngles[j])) << angle;
        }
        for (auto& src : rig.sources.data) std::fill(src.begin(), src.end(), 1e30f);
        rig.render();
        for (auto& ch : rig.speakers.data)
            for (float v : ch) ASSERT_TRUE(std::isfinite(v)) << angle;
    }
}
