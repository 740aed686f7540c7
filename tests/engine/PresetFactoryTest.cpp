/*
 * Checks the nine built-in preset images directly and through interpolation. Each image is copied
 * raw from data::factoryPreset into a PresetImage and compared against a table of expected packs
 * and loop names. Other checks cover the fixed levels of chosen anchors and that every value is
 * finite. The XYInterpolator tests put an image in xy.image, call interpolate at anchors, between
 * anchors and beside a corrupted anchor, then read the blend from image.current. The last test
 * loads a preset through AmbienceEngine and inspects the first loop layer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/AmbienceEngine.h"
#include "preset/PresetImage.h"
#include "resources/FactoryPresets.h"

using namespace kivander;

namespace {

// The index must be 0 to 8, since factoryPreset gives nullptr outside that range.
PresetImage factoryImage(int index) {
    PresetImage image;
    std::memcpy(&image, data::factoryPreset(index), sizeof image);
    return image;
}

// Returns the distinct pack names across the anchors of one stream. Stream s occupies kNumAnchors
// * s + a, so stream 1 starts at kNumAnchors. Duplicates collapse, so the table lists each pack
// once, however many anchors share it.
std::set<std::string> packsOf(const PresetImage& image, int stream) {
    std::set<std::string> names;
    for (int a = 0; a < kNumAnchors; ++a) names.insert(image.anchorStreams[kNumAnchors * stream + a].packName);
    return names;
}

const std::string kApps = "/Applications/KIVA/Loops/";

// One expected row per factory preset, in index order. program only labels failure messages, and
// loops has nine entries, read for k below kNumLayers.
struct FactoryRow {
    const char* program;
    std::set<std::string> stream0;
    std::set<std::string> stream1;
    std::vector<std::string> loops;
};

const std::vector<std::string> kAllEmpty(9, "");
const std::vector<std::string> kAllNone(9, "none");
// Four layers name "none" under the application loop folder, and the rest are empty.
const std::vector<std::string> kAppsNone = {
    kApps + "none", kApps + "none", kApps + "none", kApps + "none", "", "", "", "", ""};

// Loop names are expected exactly as stored, some prefixed with the application folder and some
// bare, such as fireball's "Fire/Flame.wav".
const FactoryRow kFactoryTable[9] = {
    {"liquid", {"Drops01.gpack", "Drops02.gpack"}, {"Drops01.gpack", "Drops02.gpack"}, kAllEmpty},
    {"bubbles",
     {"Drops01.gpack", "Drops02.gpack", "Drops03.gpack"},
     {"Drops01.gpack", "Drops02.gpack", "Bubbles01.gpack"},
     kAllNone},
    {"river", {"Drops01.gpack", "Drops02.gpack", "Drops03.gpack"}, {"Bubbles01.gpack"}, kAllNone},
    {"flame",
     {"Cracs01.gpack", "Cracs03.gpack"},
     {"Cracs01.gpack", "Cracs02.gpack"},
     {kApps + "none", kApps + "none", kApps + "Fire/Flame.wav", kApps + "Fire/Ashes.wav", "", "", "", "", ""}},
    {"bonfire", {"Cracs01.gpack", "Cracs03.gpack"}, {"Cracs01.gpack", "Cracs02.gpack"}, kAppsNone},
    {"fireball",
     {"Cracs01.gpack"},
     {"Cracs01.gpack", "Cracs05.gpack"},
     {"Fire/Flame.wav", "", "", "", "", "", "", "", ""}},
    {"wind", {"Leaves01.gpack"}, {"Cracs01.gpack"}, kAppsNone},
    {"breeze", {"Cracs05.gpack", "Cracs01.gpack", "Drops01.gpack"}, {"Cracs08.gpack"}, kAppsNone},
    {"tornado", {"Cracs05.gpack", "Cracs01.gpack"}, {"Cracs08.gpack"}, kAllNone},
};

} // namespace

TEST(PresetFactory, ImagesCarryTheFixedPacksAndLoopNames) {
    for (int i = 0; i < 9; ++i) {
        const FactoryRow& row = kFactoryTable[i];
        const PresetImage image = factoryImage(i);
        EXPECT_EQ(packsOf(image, 0), row.stream0) << row.program;
        EXPECT_EQ(packsOf(image, 1), row.stream1) << row.program;
        for (int k = 0; k < kNumLayers; ++k) {
            EXPECT_EQ(std::string(image.loopNames[k]), row.loops[k]) << row.program << " loop " << k;
            // The rest of the slot is zero, so the image is the same on every build.
            const std::size_t used = std::strlen(image.loopNames[k]);
            for (std::size_t b = used; b < kLoopNameSize; ++b) ASSERT_EQ(image.loopNames[k][b], 0);
        }
    }
    // Indices outside 0 to 8 give nullptr rather than an image.
    EXPECT_EQ(data::factoryPreset(-1), nullptr);
    EXPECT_EQ(data::factoryPreset(9), nullptr);
}

TEST(PresetFactory, QuietCornerAndFixedLevels) {
    // In liquid, flame, bonfire, fireball and wind, anchor 0 of stream 0 and anchor 0 of stream 1
    // (index kNumAnchors) sit at -70 dB.
    for (int i : {0, 3, 4, 5, 6}) {
        const PresetImage image = factoryImage(i);
        EXPECT_EQ(image.anchorStreams[0].levelDb, -70.0f) << i;
        EXPECT_EQ(image.anchorStreams[kNumAnchors].levelDb, -70.0f) << i;
    }
    const PresetImage wind = factoryImage(6);
    // Wind's second stream is at -70 dB at every anchor, not just the corner.
    for (int a = 0; a < kNumAnchors; ++a) EXPECT_EQ(wind.anchorStreams[kNumAnchors + a].levelDb, -70.0f) << a;

    const PresetImage fireball = factoryImage(5);
    // Fireball's layer 0 gain and speed at each anchor. Anchor 8, at (1, 1), has -1.1 dB and speed
    // 0.561, which the last test in this file reads back from the engine.
    const LayerParams layer0[9] = {{-70.0f, 1.016f}, {-70.0f, 1.016f}, {-70.0f, 1.016f},
                                   {-70.0f, 1.016f}, {-7.0f, 1.392f},  {-27.3f, 1.219f},
                                   {-15.8f, 1.016f}, {-7.0f, 0.546f},  {-1.1f, 0.561f}};
    for (int a = 0; a < kNumAnchors; ++a) {
        EXPECT_EQ(fireball.anchorLayers[a].gainDb, layer0[a].gainDb) << a;
        EXPECT_EQ(fireball.anchorLayers[a].speed, layer0[a].speed) << a;
    }
    for (int l = 1; l < kNumLayers; ++l)
        for (int a = 0; a < kNumAnchors; ++a) EXPECT_LE(fireball.anchorLayers[kNumAnchors * l + a].gainDb, -140.0f);
}

TEST(PresetFactory, EveryValueIsFiniteAndEveryImageDiffers) {
    for (int i = 0; i < 9; ++i) {
        const PresetImage image = factoryImage(i);
        for (const auto& l : image.anchorLayers) EXPECT_TRUE(std::isfinite(l.gainDb) && std::isfinite(l.speed));
        for (const auto& s : image.anchorStreams) {
            for (float v : {s.levelDb, s.pitchMin, s.pitchMax, s.evenness, s.rate, s.densityMod})
                EXPECT_TRUE(std::isfinite(v));
            // pitchMin must be strictly positive, not just finite.
            EXPECT_GT(s.pitchMin, 0.0f);
        }
        for (const auto& p : image.anchorPeaks)
            for (float v : {p.levelDb, p.levelModDb, p.freq, p.freqMod, p.flat, p.decay}) EXPECT_TRUE(std::isfinite(v));
        for (const auto& b : image.anchorBands) {
            EXPECT_TRUE(std::isfinite(b.gainDb) && std::isfinite(b.jitter));
            for (float v : b.bandDb) EXPECT_TRUE(std::isfinite(v));
        }
        // Each pair is compared once (j < i) over all kPresetImageSize bytes, so no two presets
        // may share an image.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(std::memcmp(data::factoryPreset(i), data::factoryPreset(j), kPresetImageSize), 0)
                << i << " " << j;
    }
}

// Interpolation over real factory data.
namespace {

// Checks that image.current equals the equal-weight mean of the listed anchors. It samples a few
// fields from each parameter group, indexing anchors with a stride of 9 per layer, stream or peak.
void expectBlockIsMeanOf(const PresetImage& image, std::initializer_list<int> anchors, const char* what) {
    // Each anchor gets w = 1 / n, so four tied anchors give 0.25 each.
    const float w = 1.0f / static_cast<float>(anchors.size());
    const ParameterBlock& b = image.current;
    auto mean = [&](auto field) {
        float sum = 0.0f;
        for (int a : anchors) sum += w * field(a);
        return sum;
    };
    for (int l = 0; l < kNumLayers; ++l)
        EXPECT_NEAR(b.layers[l].gainDb, mean([&](int a) { return image.anchorLayers[9 * l + a].gainDb; }), 1e-3f)
            << what;
    for (int s = 0; s < kNumStreams; ++s) {
        EXPECT_NEAR(b.streams[s].levelDb, mean([&](int a) { return image.anchorStreams[9 * s + a].levelDb; }), 1e-3f)
            << what;
        EXPECT_NEAR(b.streams[s].rate, mean([&](int a) { return image.anchorStreams[9 * s + a].rate; }), 1e-2f) << what;
    }
    for (int p = 0; p < kNumPeaks; ++p)
        EXPECT_NEAR(b.peaks[p].freq, mean([&](int a) { return image.anchorPeaks[9 * p + a].freq; }), 1e-2f) << what;
    for (int k = 0; k < kNumBands; ++k)
        EXPECT_NEAR(b.band.bandDb[k], mean([&](int a) { return image.anchorBands[a].bandDb[k]; }), 1e-3f) << what;
}

} // namespace

TEST(PresetInterpolation, EachAnchorGivesItsOwnDataExactly) {
    for (int i = 0; i < 9; ++i) {
        XYInterpolator xy;
        std::memcpy(&xy.image, data::factoryPreset(i), sizeof xy.image);
        const PresetImage& im = xy.image;
        for (int a = 0; a < kNumAnchors; ++a) {
            // Anchor a sits on a 3 x 3 grid at x = 0.5 * (a % 3), y = 0.5 * (a / 3); anchor 5, for
            // example, is at (1.0, 0.5). At an anchor the blend must return that anchor's values
            // bit for bit, hence ASSERT_EQ and memcmp rather than a tolerance.
            xy.interpolate(0.5f * static_cast<float>(a % 3), 0.5f * static_cast<float>(a / 3));
            const ParameterBlock& b = im.current;
            for (int l = 0; l < kNumLayers; ++l) {
                ASSERT_EQ(b.layers[l].gainDb, im.anchorLayers[9 * l + a].gainDb);
                ASSERT_EQ(b.layers[l].speed, im.anchorLayers[9 * l + a].speed);
            }
            for (int s = 0; s < kNumStreams; ++s) {
                ASSERT_EQ(std::memcmp(&b.streams[s], &im.anchorStreams[9 * s + a], sizeof(GrainStreamParams) - 2), 0)
                    << "image " << i << " anchor " << a << " stream " << s;
            }
            for (int p = 0; p < kNumPeaks; ++p)
                ASSERT_EQ(std::memcmp(&b.peaks[p], &im.anchorPeaks[9 * p + a], sizeof(PeakParams)), 0);
            ASSERT_EQ(std::memcmp(&b.band, &im.anchorBands[a], sizeof(BandParams)), 0);
        }
    }
}

TEST(PresetInterpolation, TiedAnchorsBlendEquallyAndTheLowestNamesThePacks) {
    XYInterpolator xy;
    std::memcpy(&xy.image, data::factoryPreset(3), sizeof xy.image); // flame: packs differ by row
    const PresetImage& im = xy.image;

    // (0.25, 0.25) is the same distance from anchors 0, 1, 3 and 4, so each takes a quarter. Pack
    // names cannot be blended, so they come from the lowest-numbered of these, anchor 0, and for
    // stream 1 from its entry at index 9.
    xy.interpolate(0.25f, 0.25f);
    expectBlockIsMeanOf(im, {0, 1, 3, 4}, "(0.25, 0.25)");
    EXPECT_STREQ(im.current.streams[0].packName, im.anchorStreams[0].packName);
    EXPECT_STREQ(im.current.streams[1].packName, im.anchorStreams[9].packName);

    // At (0.75, 0.75) the tie is among anchors 4, 5, 7 and 8, so anchor 4 names the packs.
    xy.interpolate(0.75f, 0.75f);
    expectBlockIsMeanOf(im, {4, 5, 7, 8}, "(0.75, 0.75)");
    EXPECT_STREQ(im.current.streams[0].packName, im.anchorStreams[4].packName);
    EXPECT_STREQ(im.current.streams[1].packName, im.anchorStreams[9 + 4].packName);
    EXPECT_STRNE(im.anchorStreams[0].packName, im.anchorStreams[4].packName); // the two cases differ
}

TEST(PresetInterpolation, NonFiniteValueAtAFarAnchorStaysOut) {
    XYInterpolator xy;
    std::memcpy(&xy.image, data::factoryPreset(5), sizeof xy.image);
    // Index 8 is layer 0 and peak 0 at anchor 8, the corner (1, 1).
    xy.image.anchorLayers[8].gainDb = -INFINITY;
    xy.image.anchorPeaks[8].freq = NAN;
    // At each of these points, including (1.0, 0.45) on the near edge, the corrupted anchor must
    // be left out entirely. Any weight, even zero, times an infinite or NaN value gives a
    // non-finite sum.
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {0.25f, 0.25f}, {0.5f, 0.5f}, {1.0f, 0.45f}}) {
        xy.interpolate(x, y);
        EXPECT_TRUE(std::isfinite(xy.image.current.layers[0].gainDb)) << x << " " << y;
        EXPECT_TRUE(std::isfinite(xy.image.current.peaks[0].freq)) << x << " " << y;
    }
    // Right next to it, -inf dB is silence, which the layer takes as gain 0.
    xy.interpolate(1.0f, 1.0f);
    LoopLayer layer;
    layer.setParams(xy.image.current.layers[0]);
    EXPECT_EQ(layer.gain, 0.0f);
}

TEST(PresetInterpolation, FactoryPresetReachesTheUnits) {
    // The position is set before the preset loads, and loading applies it: at (1, 1), layer 0
    // takes anchor 8's -1.1 dB and speed 0.561.
    AmbienceEngine engine(1);
    engine.setXY(1.0f, 1.0f);
    engine.loadFactoryPreset(5);
    const LoopLayer& layer = engine.core->layerBank.layers[0];
    EXPECT_TRUE(layer.loaded);
    EXPECT_EQ(layer.length, 109809);
    // The gain is the dB value as linear amplitude, 10^(-1.1/20) ≈ 0.881, divided by 32767.
    EXPECT_FLOAT_EQ(layer.gain, std::pow(10.0f, -1.1f / 20.0f) / 32767.0f);
    // Speed 0.561 splits into a whole step of 0 and a fractional step of 0.561.
    EXPECT_EQ(layer.stepInt, 0);
    EXPECT_FLOAT_EQ(layer.stepFrac, 0.561f);
    // Fireball's other loop names are empty, so those layers load nothing.
    for (int k = 1; k < kNumLayers; ++k) EXPECT_FALSE(engine.core->layerBank.layers[k].loaded) << k;
}
