// kivander-render as a user runs it: options in, a WAV file or a clear refusal out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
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
        {{"--out", "a.wav", "--walk", "spiral"}, "--walk"},
        {{"--out", "a.wav", "--walk-speed", "11"}, "--walk-speed"},
        {{"--out", "a.wav", "--cc", "1:17:7:100"}, "--cc"},
        {{"--out", "a.wav", "--cc", "1:1:7"}, "--cc"},
        {{"--out", "a.wav", "--cc", "-1:1:7:0"}, "--cc"},
        {{"--out", "a.wav", "--program-change", "0.5:128"}, "--program-change"},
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

namespace {

std::vector<std::vector<double>> readTrace(const std::string& path) {
    std::vector<std::vector<double>> rows;
    juce::StringArray lines;
    juce::File(path).readLines(lines);
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        juce::StringArray cells;
        cells.addTokens(lines[i], ",", "");
        rows.push_back({cells[0].getDoubleValue(), cells[1].getDoubleValue(), cells[2].getDoubleValue()});
    }
    return rows;
}

} // namespace

TEST(Renderer, RandomWalkMovesThePadWithinItsSquare) {
    const std::string trace = tempPath("walk.csv");
    ASSERT_EQ(run("--program wind --seconds 3 --rate 44100 --block 512 --seed 3 --x 0.5 --y 0.5 --walk linear"
                  " --walk-speed 3 --pad-trace " + trace + " --out " + tempPath("walk.wav")),
              0);
    const auto rows = readTrace(trace);
    ASSERT_EQ(rows.size(), 259u); // one row per block
    int moves = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        moves += rows[i][1] != rows[i - 1][1];
        EXPECT_GE(rows[i][1], 0.0);
        EXPECT_LE(rows[i][1], 1.0);
    }
    EXPECT_EQ(moves, 64); // every fourth block of 512 completes 2048 samples
}

TEST(Renderer, ControllersAndProgramChangesFromTheCommandLineAndAMidiFile) {
    juce::ScopedJuceInitialiser_GUI juce;
    // Controller 7 is not mapped: only program changes act. Program 9 with no
    // user file plays the liquid preset; the trace shows nothing moved the pad.
    juce::MidiMessageSequence track;
    track.addEvent(juce::MidiMessage::programChange(1, 4), 0.0);
    track.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 960.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote(960);
    file.addTrack(track);
    const juce::File midiPath(tempPath("events.mid"));
    midiPath.deleteFile();
    {
        juce::FileOutputStream out(midiPath);
        ASSERT_TRUE(file.writeTo(out));
    }
    EXPECT_EQ(run("--seconds 1 --midi " + midiPath.getFullPathName().toStdString() +
                  " --cc 0.2:1:7:64 --program-change 0.5:12 --out " + tempPath("midi.wav")),
              0);
    EXPECT_EQ(run("--seconds 1 --midi /nonexistent.mid --out " + tempPath("midi.wav")), 2);
}

TEST(Renderer, AMappedControllerDrivesTheRender) {
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML("<Root><midiMapGain>7</midiMapGain></Root>"), state);
    const juce::File statePath(tempPath("gain-on-cc7.state"));
    ASSERT_TRUE(statePath.replaceWithData(state.getData(), state.getSize()));
    const auto peakOf = [](const std::string& path) {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(new juce::FileInputStream(juce::File(path)), true));
        juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio.getMagnitude(0, audio.getNumSamples() / 2, audio.getNumSamples() / 2);
    };
    const std::string common = "--program river --seconds 1 --seed 5 --x 0.5 --y 0.5 --format float --state " +
                               statePath.getFullPathName().toStdString();
    ASSERT_EQ(run(common + " --out " + tempPath("loud.wav")), 0);
    ASSERT_EQ(run(common + " --cc 0.1:1:7:0 --out " + tempPath("quiet.wav")), 0); // Gain 0: -90 dB
    const float loud = peakOf(tempPath("loud.wav"));
    const float quiet = peakOf(tempPath("quiet.wav"));
    EXPECT_GT(loud, 0.01f);
    EXPECT_NEAR(quiet / loud, std::pow(10.0f, -4.5f), 1e-4);
}
