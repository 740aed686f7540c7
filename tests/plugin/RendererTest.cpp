// kivander-render as a user runs it: options in, a WAV file or a clear refusal out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "apps/RenderOptions.h"

using namespace kivander;

namespace {

int run(const std::string& args) {
    const std::string command = std::string(KIVANDER_RENDER_BINARY) + " " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string tempPath(const std::string& name) { return ::testing::TempDir() + name; }

} // namespace

TEST(RenderOptions, AcceptsLabelsNamesAndIndices) {
    EXPECT_EQ(parseOutputConfig("mono"), 0);
    EXPECT_EQ(parseOutputConfig("Stereo"), 1);
    EXPECT_EQ(parseOutputConfig("L R C LFE Lsr Rs"), 2);
    EXPECT_EQ(parseOutputConfig("octagon"), 8);
    EXPECT_EQ(parseOutputConfig("10"), 10);
    EXPECT_FALSE(parseOutputConfig("11"));
    EXPECT_FALSE(parseOutputConfig("quad"));
    EXPECT_EQ(parseProgram("bonfire"), 4);
    EXPECT_EQ(parseProgram("7"), 7);
    EXPECT_FALSE(parseProgram("10"));
}

TEST(RenderOptions, RejectsBadOptionsNamingThem) {
    struct Case { std::vector<std::string> args; const char* mentions; };
    const Case cases[] = {
        {{"--out", "a.wav", "--bogus", "1"}, "--bogus"},
        {{"--out", "a.wav", "--x"}, "--x"},
        {{"--out", "a.wav", "--x", "abc"}, "--x"},
        {{"--out", "a.wav", "--x", "nan"}, "--x"},
        {{"--out", "a.wav", "--rate", "0"}, "--rate"},
        {{"--out", "a.wav", "--block", "-5"}, "--block"},
        {{"--out", "a.wav", "--seconds", "0"}, "--seconds"},
        {{"--out", "a.wav", "--config", "quad"}, "--config"},
        {{"--out", "a.wav", "--format", "mp3"}, "--format"},
        {{"--out", "a.wav", "--seed", "-1"}, "--seed"},
        {{"--program", "liquid"}, "--out"},
    };
    for (const Case& c : cases) {
        const ParseResult r = parseRenderOptions(c.args);
        EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
    }
}

TEST(Renderer, WritesAWavOfTheRequestedShape) {
    juce::ScopedJuceInitialiser_GUI juce;
    struct Case { const char* config; int channels; const char* format; int bits; };
    const Case cases[] = {{"stereo", 2, "pcm24", 24}, {"mono", 1, "pcm16", 16},
                          {"\"L R C LFE Lsr Rs\"", 6, "float", 32}, {"8", 8, "pcm24", 24}};
    for (const Case& c : cases) {
        const std::string out = tempPath("render.wav");
        ASSERT_EQ(run(std::string("--program bonfire --config ") + c.config + " --rate 44100 --block 300 --seconds 0.5"
                      " --seed 7 --x 0.5 --y 0.5 --format " + c.format + " --out " + out),
                  0);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(new juce::FileInputStream(juce::File(out)), true));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(static_cast<int>(reader->numChannels), c.channels);
        EXPECT_EQ(static_cast<int>(reader->bitsPerSample), c.bits);
        EXPECT_EQ(reader->sampleRate, 44100.0);
        EXPECT_EQ(reader->lengthInSamples, 22050);
    }
}

TEST(Renderer, RefusesCleanlyAndLeavesNoFileBehind) {
    const std::string out = tempPath("refused.wav");
    std::remove(out.c_str());
    EXPECT_EQ(run("--program nowhere --out " + out), 2);
    EXPECT_EQ(run("--preset /nonexistent.texture --out " + out), 2);
    EXPECT_EQ(run("--seconds 1 --out /nonexistent-dir/x.wav"), 1);
    EXPECT_FALSE(juce::File(out).exists());
    EXPECT_EQ(run("--help"), 0);
}
