/*
 * Checks the frame of AmbienceEngine around its core: which output layout codes set how many
 * render channels and speakers and whether to fold down, how output buffers of the wrong count are
 * handled, and how pad position, sample rate, width and angle are clamped or converted. Preset
 * loading from a file or from bytes returns 0 on success and 1 on failure, and one image loaded
 * either way must render identically.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/AmbienceEngine.h"
#include "resources/FactoryPresets.h"

using namespace kivander;

namespace {

struct Outputs {
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
    // ptrs is taken after the vectors are sized; the pointers stay valid as long as data is not
    // resized.
    Outputs(int channels, int n, float fill) : data(channels, std::vector<float>(n, fill)) {
        for (auto& d : data) ptrs.push_back(d.data());
    }
};

std::string writeFile(const std::string& name, std::size_t size) {
    // TempDir() is used directly as a directory prefix; the file holds size zero bytes.
    const std::string path = ::testing::TempDir() + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<unsigned char> bytes(size, 0);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

} // namespace

TEST(EngineFrame, StartsInMonoFoldDownWithEightInternalChannels) {
    AmbienceEngine engine(1);
    EXPECT_EQ(engine.layoutCode, 0);
    EXPECT_TRUE(engine.foldDown);
    EXPECT_EQ(engine.core->renderChannels, 8);
    EXPECT_EQ(engine.width, 1.0f);
}

TEST(EngineFrame, LayoutTableGivesChannelsAndFoldDown) {
    struct Case {
        int code;
        bool foldDown;
        int channels;
        int speakers;
    };
    // Codes 11 to 13 set 4, 9 and 16 channels with no speakers; 14 and -3 get the same fold-down
    // setup as code 1.
    const Case cases[] = {{1, true, 8, 7},   {2, false, 6, 5},  {3, false, 6, 5},   {4, false, 6, 5}, {5, false, 8, 7},
                          {6, false, 8, 7},  {7, false, 8, 7},  {8, false, 8, 8},   {9, false, 6, 5}, {10, false, 8, 7},
                          {11, false, 4, 0}, {12, false, 9, 0}, {13, false, 16, 0}, {14, true, 8, 7}, {-3, true, 8, 7}};
    for (const Case& c : cases) {
        AmbienceEngine engine(1);
        engine.setOutputLayout(c.code);
        EXPECT_EQ(engine.foldDown, c.foldDown) << c.code;
        EXPECT_EQ(engine.core->renderChannels, c.channels) << c.code;
        EXPECT_EQ(engine.core->speakerLayout.speakerCount, c.speakers) << c.code;
    }
}

TEST(EngineFrame, ChannelMapPutsEachSpeakerOnItsChannel) {
    AmbienceEngine engine(1);
    engine.setOutputLayout(2); // L R C LFE Lsr Rs
    const SpeakerLayout& l = engine.core->speakerLayout;
    // Indexed by output channel, with -1 at the LFE position.
    const float expectedAngle[6] = {330, 30, 0, -1, 250, 110};
    // Each speaker's angle must equal the one listed for the channel it maps to.
    for (int s = 0; s < l.speakerCount; ++s) EXPECT_EQ(expectedAngle[l.speakerChannels[s]], l.speakerAngles[s]);
}

TEST(EngineFrame, ExtraOutputsAreZeroedAndTooFewAreLeftAlone) {
    AmbienceEngine engine(1);
    engine.setOutputLayout(2); // 6 channels
    // Eight outputs for six channels, filled with 7.0 so untouched samples would show.
    Outputs eight(8, 256, 7.0f);
    // With no preset playing, all eight come back zero, the two beyond the layout included.
    engine.renderBlock(eight.ptrs.data(), 8, 256);
    for (int c = 0; c < 8; ++c)
        for (float v : eight.data[c]) ASSERT_EQ(v, 0.0f) << c;

    engine.setOutputLayout(5); // 8 channels, no fold-down
    // Six outputs for an eight-channel layout: renderBlock leaves every one untouched.
    Outputs six(6, 256, 7.0f);
    engine.renderBlock(six.ptrs.data(), 6, 256);
    for (auto& ch : six.data)
        for (float v : ch) ASSERT_EQ(v, 7.0f);
}

TEST(EngineFrame, MonoAndStereoRenderSilenceOfTheRightShape) {
    for (int outputs : {1, 2}) {
        AmbienceEngine engine(1);
        // Layout code 0 for one output and 1 for two.
        engine.setOutputLayout(outputs - 1);
        Outputs out(outputs, 8192, 3.0f);
        engine.renderBlock(out.ptrs.data(), outputs, 8192);
        for (auto& ch : out.data)
            for (float v : ch) ASSERT_EQ(v, 0.0f);
    }
}

TEST(EngineFrame, PadIsClampedAndNotANumberGoesToZero) {
    AmbienceEngine engine(1);
    engine.setXY(1.5f, -2.0f);
    EXPECT_EQ(engine.x, 1.0f);
    EXPECT_EQ(engine.y, 0.0f);
    // NaN becomes 0 and +infinity is clamped to 1.
    engine.setXY(NAN, INFINITY);
    EXPECT_EQ(engine.x, 0.0f);
    EXPECT_EQ(engine.y, 1.0f);
    engine.setXY(0.25f, 0.75f);
    EXPECT_EQ(engine.x, 0.25f);
    EXPECT_EQ(engine.y, 0.75f);
}

TEST(EngineFrame, RateFloorIsOneAndWidthIsClamped) {
    AmbienceEngine engine(1);
    for (int rate : {0, -44100}) {
        // Zero and negative rates are raised to 1 in both the generator and the layer bank.
        engine.setSampleRate(rate);
        EXPECT_EQ(engine.core->generator.sampleRate, 1);
        EXPECT_EQ(engine.core->layerBank.engineRate, 1);
    }
    engine.setWidth(3.0f);
    EXPECT_EQ(engine.width, 1.0f);
    engine.setAngle(1.25f);
    EXPECT_EQ(engine.angle, 1.25f);
    // The angle is kept as given and handed to the spatialiser in degrees: 1.25 * 360 = 450.
    EXPECT_EQ(engine.core->spatialiser.angle, 450.0f);
}

TEST(EngineFrame, PresetFileMustBeExactlyOneImage) {
    AmbienceEngine engine(1);
    // One byte short, one byte over and empty are all refused by both calls.
    for (std::size_t size : {std::size_t(8659), std::size_t(8661), std::size_t(0)}) {
        const std::string path = writeFile("wrong.texture", size);
        EXPECT_EQ(engine.checkPresetFile(path.c_str()), 1) << size;
        EXPECT_EQ(engine.loadPresetFile(path.c_str()), 1) << size;
    }
    EXPECT_EQ(engine.loadPresetFile("/nonexistent/x.texture"), 1);
    // A directory is refused too.
    EXPECT_EQ(engine.checkPresetFile(::testing::TempDir().c_str()), 1);
    // An all-zero file of exactly kPresetImageSize bytes passes both calls.
    const std::string good = writeFile("good.texture", kPresetImageSize);
    EXPECT_EQ(engine.checkPresetFile(good.c_str()), 0);
    EXPECT_EQ(engine.loadPresetFile(good.c_str()), 0);
}

// The browser has no files: the same image handed over as bytes must play
// exactly as the file does, and only a whole image is taken.
TEST(EngineFrame, PresetBytesPlayAsTheFileDoes) {
    const unsigned char* image = data::factoryPreset(4);
    const std::string path = ::testing::TempDir() + "bonfire.texture";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image, 1, kPresetImageSize, f);
    std::fclose(f);

    // The same seed 7 for both engines so identical images can render identically.
    AmbienceEngine fromFile(7), fromBytes(7);
    // Bytes are refused when one short or when the pointer is null.
    EXPECT_EQ(fromBytes.loadPresetBytes(image, kPresetImageSize - 1), 1);
    EXPECT_EQ(fromBytes.loadPresetBytes(nullptr, kPresetImageSize), 1);
    ASSERT_EQ(fromFile.loadPresetFile(path.c_str()), 0);
    ASSERT_EQ(fromBytes.loadPresetBytes(image, kPresetImageSize), 0);
    Outputs a(2, 4096, 0.0f), b(2, 4096, 0.0f);
    for (AmbienceEngine* e : {&fromFile, &fromBytes}) {
        e->setOutputLayout(1);
        e->setSampleRate(48000);
        e->setXY(0.5f, 0.5f);
    }
    fromFile.renderBlock(a.ptrs.data(), 2, 4096);
    fromBytes.renderBlock(b.ptrs.data(), 2, 4096);
    // Bit-for-bit equal renders; the peak check then rules out two silent buffers agreeing.
    EXPECT_EQ(a.data, b.data);
    float peak = 0.0f;
    for (float v : a.data[0]) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.0f);
}
