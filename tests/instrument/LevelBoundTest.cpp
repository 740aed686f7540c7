// The level bound: no preset the instrument accepts plays more than 6 dB of
// peak above the loudest texture that ships, and the textures that ship
// never meet the guard that holds that line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "instrument/Instrument.h"
#include "instrument/PresetCheck.h"
#include "preset/PresetFields.h"
#include "resources/GrainPacks.h"

namespace {

using namespace kivander;

// Samples per channel in each block the player renders.
constexpr int kBlock = 1024;

// Prepares the instrument at 48 kHz for the given configuration, and points each of the largest
// possible channel count's buffers into one zeroed store, so a configuration change later never
// needs new buffers.
struct Player {
    explicit Player(std::uint32_t seed, int config = 1) : instrument(seed) {
        instrument.setOutputConfig(config);
        instrument.prepare(48000, kOutputConfigs[config].channels, false);
        storage.assign(static_cast<std::size_t>(kMaxOutputChannels) * kBlock, 0.0f);
        for (int c = 0; c < kMaxOutputChannels; ++c)
            channels[c] = storage.data() + static_cast<std::size_t>(c) * kBlock;
    }

    // The largest sample of `blocks` blocks, or NAN when one was not finite.
    float play(int blocks) {
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b) {
            instrument.beginBlock();
            // The layout's width is read each block because a configuration set after construction
            // changes it.
            const int width = instrument.getLayoutChannels();
            instrument.render(channels, width, width, kBlock);
            for (int c = 0; c < width; ++c)
                for (int k = 0; k < kBlock; ++k) {
                    if (!std::isfinite(channels[c][k])) return NAN;
                    peak = std::max(peak, std::abs(channels[c][k]));
                }
            // Latches once any block ran with the guard below unity gain; callers reset it between
            // presets.
            guardTouched = guardTouched || instrument.getLevelGuardGain() != 1.0f;
        }
        return peak;
    }

    Instrument instrument;
    std::vector<float> storage;
    float* channels[kMaxOutputChannels];
    bool guardTouched = false;
};

// Sorted so the texture order, and the indices the tests use into it, is the same on every file
// system.
std::vector<std::string> shippedTextures() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KIVANDER_LIBRARY_DIR))
        if (entry.path().extension() == ".texture") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every float of every parameter set drawn inside its range (often at an
// end), every stream from a built-in pack, gusts anywhere in their bytes.
std::string randomInRangePreset(std::mt19937& random, const std::string& start) {
    PresetImage image;
    std::memcpy(&image, start.data(), sizeof image);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Draws the upper end 30% of the time, the lower end 10%, and a uniform value in between
    // otherwise, so both ends of every range are tried often.
    const auto draw = [&](float lo, float hi) {
        const float u = unit(random);
        return u < 0.3f ? hi : u < 0.4f ? lo : lo + (hi - lo) * unit(random);
    };
    // a = -1 selects the current parameter set, and 0 up to kNumAnchors - 1 the anchors.
    for (int a = -1; a < kNumAnchors; ++a) {
        const BlockSlots b = a < 0 ? currentSlots(image) : anchorSlots(image, a);
        for (int l = 0; l < kNumLayers; ++l)
            for (const auto& f : kLayerFields) b.layers[l]->*f.member = draw(f.lo, f.hi);
        for (int s = 0; s < kNumStreams; ++s) {
            for (const auto& f : kStreamFields) b.streams[s]->*f.member = draw(f.lo, f.hi);
            const auto& pack = data::kGrainPacks[random() % std::size(data::kGrainPacks)];
            // Zeroing first and copying at most kPackNameSize - 1 bytes keeps the name
            // NUL-terminated even when a pack name is longer.
            std::memset(b.streams[s]->packName, 0, kPackNameSize);
            std::strncpy(b.streams[s]->packName, pack.name, kPackNameSize - 1);
            // The gust gets two random bytes over the whole byte range.
            b.streams[s]->gust = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random())};
        }
        for (int p = 0; p < kNumPeaks; ++p)
            for (const auto& f : kPeakFields) b.peaks[p]->*f.member = draw(f.lo, f.hi);
        for (const auto& f : kBandFields) b.band->*f.member = draw(f.lo, f.hi);
        for (float& db : b.band->bandDb) db = draw(kBandDbLo, kBandDbHi);
    }
    for (auto& name : image.loopNames) std::strcpy(name, "none");
    return std::string(reinterpret_cast<const char*>(&image), sizeof image);
}

// One player is reused for all presets, so each load must work from whatever state the previous
// preset left. An empty string from loadPresetBytes means the file was accepted.
TEST(LevelBound, TenThousandRandomInRangePresetsNeverPlayAboveTheBound) {
    std::mt19937 random(20261214);
    std::vector<std::string> starts;
    for (int i = 0; i < data::kFactoryPresetCount; ++i)
        starts.emplace_back(reinterpret_cast<const char*>(data::factoryPreset(i)), kPresetImageSize);
    // The ceiling with 0.01% of slack for float rounding.
    const float bound = LevelGuard::kCeiling * 1.0001f;
    int guarded = 0;
    Player player(1);
    for (int i = 0; i < 10000; ++i) {
        const std::string preset = randomInRangePreset(random, starts[random() % starts.size()]);
        ASSERT_EQ(
            player.instrument.loadPresetBytes(reinterpret_cast<const unsigned char*>(preset.data()), preset.size()), "")
            << i;
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        player.instrument.setParameter(paramX, unit(random));
        player.instrument.setParameter(paramY, unit(random));
        // Tune changes on every 10th preset, the configuration on every 7th, and the walk is on
        // for every 5th, so these paths are also covered without slowing each draw.
        if (i % 10 == 0) player.instrument.setParameter(paramTune, unit(random));
        if (i % 7 == 0) player.instrument.setOutputConfig(static_cast<int>(random() % kNumOutputConfigs));
        player.instrument.setRandomWalkOn(i % 5 == 0 ? 1.0f : 0.0f);
        player.guardTouched = false;
        const float peak = player.play(2);
        ASSERT_TRUE(std::isfinite(peak)) << "preset " << i;
        ASSERT_LE(peak, bound) << "preset " << i;
        guarded += player.guardTouched ? 1 : 0;
    }
    // The ranges alone let many extreme files through loud: the guard is what holds them.
    std::printf("the guard held %d of 10000 random in-range presets\n", guarded);
}

// Every float of a parameter set with its path, to push one out of range.
std::vector<std::pair<std::string, float*>> floatSlots(PresetImage& image) {
    // Paths are built with the same indexed() names the check reports, and the pointers aim into
    // `image`, so writing through a slot edits that image.
    std::vector<std::pair<std::string, float*>> slots;
    for (int a = -1; a < kNumAnchors; ++a) {
        const BlockSlots b = a < 0 ? currentSlots(image) : anchorSlots(image, a);
        for (int l = 0; l < kNumLayers; ++l)
            for (const auto& f : kLayerFields)
                slots.emplace_back(indexed(b.path, "layers", l) + "." + f.name, &(b.layers[l]->*f.member));
        for (int s = 0; s < kNumStreams; ++s)
            for (const auto& f : kStreamFields)
                slots.emplace_back(indexed(b.path, "streams", s) + "." + f.name, &(b.streams[s]->*f.member));
        for (int p = 0; p < kNumPeaks; ++p)
            for (const auto& f : kPeakFields)
                slots.emplace_back(indexed(b.path, "peaks", p) + "." + f.name, &(b.peaks[p]->*f.member));
        for (const auto& f : kBandFields) slots.emplace_back(b.path + ".band." + f.name, &(b.band->*f.member));
        for (int i = 0; i < kNumBands; ++i)
            slots.emplace_back(indexed(b.path + ".band", "bandDb", i), &b.band->bandDb[i]);
    }
    return slots;
}

// A corpus of files each with one value pushed out of its range (or not a
// number) is refused, every time naming that field.
TEST(LevelBound, FilesWithAValueOutOfRangeAreRefusedNamingIt) {
    std::mt19937 random(27);
    PresetImage probe;
    // Only the count matters here, so the probe's contents are never read.
    const std::size_t count = floatSlots(probe).size();
    for (int i = 0; i < 2000; ++i) {
        PresetImage image;
        std::memcpy(&image, data::factoryPreset(static_cast<int>(random() % data::kFactoryPresetCount)), sizeof image);
        auto slots = floatSlots(image);
        ASSERT_EQ(slots.size(), count);
        const auto& [path, value] = slots[random() % count];
        float lo = 0.0f, hi = 0.0f;
        // The range is read from a copy, so the walk sees the factory values and not the image
        // about to be damaged.
        PresetImage bounds; // the range of this slot, read through the check's own table walk
        std::memcpy(&bounds, &image, sizeof image);
        for (int a = -1; a < kNumAnchors; ++a)
            forEachFloat(a < 0 ? currentSlots(bounds) : anchorSlots(bounds, a),
                         [&](const std::string& p, float, float l, float h) {
                             if (p == path) lo = l, hi = h;
                         });
        // Each choice leaves the range: hi + 1 + |hi| is above hi even when hi is zero or negative
        // (hi = -2 gives 1), and lo - 1 - |lo| is below lo.
        const float pushed[] = {hi + 1.0f + std::abs(hi), lo - 1.0f - std::abs(lo), NAN, INFINITY};
        *value = pushed[random() % std::size(pushed)];
        const std::string problem = presetProblem(&image, sizeof image);
        // The refusal must name the damaged field's path followed by " is ".
        ASSERT_NE(problem.find(path + " is "), std::string::npos) << i << ": " << path << " -> " << problem;
    }
}

// Every factory program, and then every shipped texture, is played on four configurations at a 3
// by 3 grid of X and Y, each position staying below the ceiling and never moving the guard.
TEST(LevelBound, TheTexturesThatShipNeverMeetTheGuard) {
    const std::vector<std::string> library = shippedTextures();
    ASSERT_EQ(library.size(), 25u);
    for (int t = 0; t < data::kFactoryPresetCount + static_cast<int>(library.size()); ++t) {
        const bool factory = t < data::kFactoryPresetCount;
        // Texture t is looked up at t - 9 in the sorted library.
        const std::string bytes = factory ? std::string() : readFile(library[static_cast<std::size_t>(t - 9)]);
        for (const int config : {0, 1, 5, 13}) {
            Player player(11, config);
            if (factory)
                player.instrument.setProgram(t);
            else
                ASSERT_EQ(player.instrument.loadPresetBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                            bytes.size()),
                          "");
            // a runs through the grid row by row: a = 5 gives X = 1.0 and Y = 0.5.
            for (int a = 0; a < 9; ++a) {
                player.instrument.setParameter(paramX, static_cast<float>(a % 3) * 0.5f);
                player.instrument.setParameter(paramY, static_cast<float>(a / 3) * 0.5f);
                // Configuration 1 plays 24 blocks per position and the others 6.
                ASSERT_LT(player.play(config == 1 ? 24 : 6), LevelGuard::kCeiling) << t << " " << config << " " << a;
            }
            // A new player per configuration means the flag covers all nine positions of one
            // configuration only.
            EXPECT_FALSE(player.guardTouched) << (factory ? programName(t) : library[static_cast<std::size_t>(t - 9)]);
        }
    }
}

} // namespace
