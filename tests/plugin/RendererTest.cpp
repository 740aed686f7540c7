// kivander-render as a user runs it: options in, a WAV file or a clear refusal out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "apps/analyse/Descriptors.h"
#include "apps/analyse/WavFile.h"
#include "apps/render/RenderOptions.h"
#include "resources/FactoryPresets.h"
#include "tests/support/ScratchFiles.h"
#include "instrument/OutputConfigs.h"

using namespace kivander;

namespace {

int run(const std::string& args) {
    const std::string command = std::string(KIVANDER_RENDER_BINARY) + " " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using scratch::freshFolder;
const auto tempPath = scratch::path;

// Runs the renderer; returns its exit status and leaves its standard error in `err`.
int runCapturing(const std::string& args, std::string& err) {
    const std::string errPath = tempPath("render.err");
    const std::string command = std::string(KIVANDER_RENDER_BINARY) + " " + args + " 2>" + errPath;
    const int status = std::system(command.c_str());
    err = juce::File(errPath).loadFileAsString().toStdString();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string path(const juce::File& folder, const char* name) {
    return folder.getChildFile(name).getFullPathName().toStdString();
}

// The largest sample of the file from `from` (a share of its length) on.
float peakOf(const std::string& file, double from = 0.0) {
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(juce::File(file)), true));
    if (reader == nullptr) return -1.0f;
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    const auto start = static_cast<int>(from * audio.getNumSamples());
    return audio.getMagnitude(start, audio.getNumSamples() - start);
}

} // namespace

TEST(RenderOptions, AcceptsLabelsNamesAndIndices) {
    EXPECT_EQ(parseOutputConfig("mono"), 0);
    EXPECT_EQ(parseOutputConfig("Stereo"), 1);
    EXPECT_EQ(parseOutputConfig("L R C LFE Lsr Rs"), 2);
    EXPECT_EQ(parseOutputConfig("l r c lfe lsr rs"), 2);
    EXPECT_EQ(parseOutputConfig("5.1"), 2); // the first of 6 channels
    EXPECT_EQ(parseOutputConfig("7.1"), 5); // the first of 8 channels
    EXPECT_EQ(parseOutputConfig("OCTAGON"), 8);
    EXPECT_EQ(parseOutputConfig("10"), 10);
    EXPECT_EQ(parseOutputConfig("ambix1"), 11);
    EXPECT_EQ(parseOutputConfig("ambix2"), 12);
    EXPECT_EQ(parseOutputConfig("ambix3"), 13);
    EXPECT_EQ(parseOutputConfig("ambisonics 3rd order (ambix)"), 13);
    EXPECT_EQ(parseOutputConfig("13"), 13);
    EXPECT_FALSE(parseOutputConfig("14"));
    EXPECT_FALSE(parseOutputConfig("ambix4"));
    EXPECT_FALSE(parseOutputConfig("quad"));
    EXPECT_FALSE(parseOutputConfig("5.2"));
    EXPECT_EQ(parseProgram("bonfire"), 4);
    EXPECT_EQ(parseProgram("BONFIRE"), 4);
    EXPECT_EQ(parseProgram("7"), 7);
    EXPECT_FALSE(parseProgram("10"));
    EXPECT_FALSE(parseProgram("-1"));
    EXPECT_FALSE(parseProgram(" 4"));
    EXPECT_FALSE(parseProgram("4x"));
}

TEST(RenderOptions, HelpListsEveryOutputConfiguration) {
    const std::string usage = renderUsage();
    for (const OutputConfig& config : kOutputConfigs)
        EXPECT_NE(usage.find(config.label), std::string::npos) << config.label;
    EXPECT_NE(usage.find("5.1"), std::string::npos);
    EXPECT_NE(usage.find("7.1"), std::string::npos);
    for (const char* shorthand : {"ambix1", "ambix2", "ambix3"})
        EXPECT_NE(usage.find(std::string(", or ") + shorthand + ")"), std::string::npos) << shorthand;
}

// Each bad value: refused by the parser naming the option, and by the tool
// with exit status 2, one line on standard error and no file.
TEST(RenderOptions, RejectsBadOptionsNamingThem) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    const Case cases[] = {
        {{"--bogus", "1"}, "--bogus"},
        {{"--x"}, "--x"},
        {{"--x", "abc"}, "--x"},
        {{"--x", "nan"}, "--x"},
        {{"--x", "0.5x"}, "--x 0.5x: expected a number from 0 to 1"},
        {{"--x", " 0.5"}, "--x"},
        {{"--x", ""}, "--x"},
        {{"--x", "2"}, "--x 2: expected a number from 0 to 1"},
        {{"--y", "-0.01"}, "--y -0.01: expected a number from 0 to 1"},
        {{"--tune", "-1"}, "--tune -1: expected a number from 0 to 1"},
        {{"--angle", "1.5"}, "--angle"},
        {{"--width", "inf"}, "--width"},
        {{"--gain", "5"}, "--gain 5: expected a number from 0 to 1"},
        {{"--on", "2"}, "--on"},
        {{"--rate", "0"}, "--rate"},
        {{"--rate", "44100.5"}, "--rate"},
        {{"--rate", "1000000"}, "--rate"},
        {{"--block", "-5"}, "--block"},
        {{"--block", "512k"}, "--block"},
        {{"--seconds", "0"}, "--seconds"},
        {{"--seconds", "1e9"}, "--seconds"},
        {{"--seconds", "1e-9"}, "--seconds"},
        {{"--config", "quad"}, "--config"},
        {{"--format", "mp3"}, "--format"},
        {{"--seed", "-1"}, "--seed"},
        {{"--seed", "4294967296"}, "--seed"},
        {{"--walk", "spiral"}, "--walk"},
        {{"--walk-speed", "11"}, "--walk-speed"},
        {{"--cc", "1:17:7:100"}, "--cc"},
        {{"--cc", "1:1:7"}, "--cc"},
        {{"--cc", "-1:1:7:0"}, "--cc"},
        {{"--program-change", "0.5:128"}, "--program-change"},
        {{"--program", "user"}, "--program user"},
        {{"--loudness", "5"}, "--loudness 5: expected a loudness from -70 to 0 LUFS"},
        {{"--peak", "1"}, "--peak 1"},
        {{"--crossfade", "0"}, "--crossfade 0"},
        {{"--loop", "--crossfade", "6"}, "--crossfade 6: at most half of --seconds"},
        {{"--fade-in", "6", "--fade-out", "6"}, "--fade-in, --fade-out: longer together than --seconds"},
        {{"--fade-in", "-1"}, "--fade-in"},
        {{"--quality", "11"}, "--quality"},
        {{"--jobs", "0"}, "--jobs"},
        {{"--variations", "0"}, "--variations"},
        {{"--jitter", "2"}, "--jitter"},
        {{"--jitter", "0.1"}, "--jitter: only with --variations"},
        {{"--report", "r.json"}, "--report: only for a batch"},
        {{"--config", "14"}, "--config 14: unknown output configuration"},
        {{"--out", "x.mp3"}, "--out x.mp3: expected a .wav, .flac, .ogg or .oga file"},
        {{"--out", "d.flac/x.mp3"}, "--out d.flac/x.mp3: expected"},
    };
    const juce::File folder = freshFolder("bad-options");
    const std::string out = path(folder, "a.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        std::vector<std::string> args = {"--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ParseResult r = parseRenderOptions(args);
        EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
        std::string command, err;
        for (const std::string& a : args) command += " '" + a + "'";
        EXPECT_EQ(runCapturing(command, err), 2);
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.find("see --help"), err.rfind("see --help")) << "the hint once: " << err;
    }
    EXPECT_NE(parseRenderOptions({"--program", "liquid"}).error.find("--out"), std::string::npos);
    EXPECT_NE(parseRenderOptions({"--out", path(folder, "bed.flac"), "--config", "ambix2"})
                  .error.find("--config: FLAC holds at most 8 channels"),
              std::string::npos);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

TEST(Renderer, WritesAWavOfTheRequestedShape) {
    juce::ScopedJuceInitialiser_GUI juce;
    struct Case {
        const char* config;
        int channels;
        const char* format;
        int bits;
    };
    const Case cases[] = {{"stereo", 2, "pcm24", 24},
                          {"mono", 1, "pcm16", 16},
                          {"\"L R C LFE Lsr Rs\"", 6, "float", 32},
                          {"8", 8, "pcm24", 24}};
    for (const Case& c : cases) {
        const std::string out = tempPath("render.wav");
        ASSERT_EQ(run(std::string("--program bonfire --config ") + c.config +
                      " --rate 44100 --block 300 --seconds 0.5"
                      " --seed 7 --x 0.5 --y 0.5 --format " +
                      c.format + " --out " + out),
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

// What a decoder gets from an AmbiX bed: sox reads all 16 channels, and the
// loudness summed over them lies between the W channel's and W's plus
// 10 log10(order + 1) LU, reached at Width 0: each order of a field whose
// images coincide carries W's energy once more.
TEST(Renderer, AmbixThreeIsASixteenChannelBedSoxReads) {
    for (const char* width : {"0", "0.5"}) {
        SCOPED_TRACE(width);
        const std::string out = tempPath("bed.wav");
        ASSERT_EQ(run(std::string("--program bonfire --config ambix3 --seconds 3 --seed 7 --x 0.5 --y 0.5 --width ") +
                      width + " --out " + out),
                  0);
        std::string channels;
        if (FILE* sox = popen(("sox --i -c " + out + " 2>&1").c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, sox) != nullptr) channels = line;
            pclose(sox);
        }
        EXPECT_EQ(channels, "16\n");
        EXPECT_EQ(std::system(("sox -q " + out + " -n 2>/dev/null").c_str()), 0);

        analyse::Audio bed;
        ASSERT_EQ(analyse::readWav(out, bed), "");
        ASSERT_EQ(bed.channels.size(), 16u);
        const analyse::Audio w{bed.rate, {bed.channels[0]}};
        const double above = analyse::integratedLoudness(bed) - analyse::integratedLoudness(w);
        const double most = 10.0 * std::log10(4.0);
        if (std::string(width) == "0")
            EXPECT_NEAR(above, most, 0.1);
        else
            EXPECT_TRUE(above > 0.0 && above < most) << above;
    }

    // Four channels of a sound field are no quadraphonic speakers: no mask.
    const std::string first = tempPath("bed1.wav");
    ASSERT_EQ(run("--program bonfire --config ambix1 --seconds 0.5 --seed 7 --out " + first), 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE(juce::File(first).loadFileAsData(bytes));
    const auto* data = static_cast<const unsigned char*>(bytes.getData());
    const std::string text(reinterpret_cast<const char*>(data), std::min<std::size_t>(bytes.getSize(), 256));
    const std::size_t fmt = text.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    const int tag = data[fmt + 8] | data[fmt + 9] << 8;
    const int channelCount = data[fmt + 10] | data[fmt + 11] << 8;
    EXPECT_EQ(channelCount, 4);
    if (tag == 0xfffe) EXPECT_EQ(data[fmt + 28] | data[fmt + 29] << 8 | data[fmt + 30] << 16 | data[fmt + 31] << 24, 0);
}

TEST(Renderer, RefusesCleanlyAndLeavesNoFileBehind) {
    const std::string out = tempPath("refused.wav");
    std::remove(out.c_str());
    EXPECT_EQ(run("--program nowhere --out " + out), 2);
    EXPECT_EQ(run("--preset /nonexistent.texture --out " + out), 2);
    EXPECT_EQ(run("--seconds 1 --out /nonexistent-dir/x.wav"), 1);
    EXPECT_FALSE(juce::File(out).exists());
    EXPECT_EQ(run("--help >/dev/null"), 0);
    std::string err;
    EXPECT_EQ(runCapturing("", err), 2) << "no arguments: the usage";
    EXPECT_NE(err.find("Usage: kivander-render [OPTION]... --out FILE"), std::string::npos) << err;
    const std::string version = tempPath("version.txt");
    EXPECT_EQ(run("--version >" + version), 0);
    EXPECT_EQ(juce::File(version).loadFileAsString().upToFirstOccurrenceOf("\n", false, false).toStdString(),
              "kivander-render " + std::string(KIVANDER_VERSION));
}

// A day of audio: only a check made before rendering returns in time.
TEST(Renderer, AnUnusableOutputPathFailsBeforeRenderingWithTheReason) {
    const juce::File folder = freshFolder("unusable-out");
    const std::string file = path(folder, "file.txt");
    ASSERT_TRUE(juce::File(file).replaceWithText("not a folder"));
    const std::string ok = path(folder, "ok.wav");
    struct Case {
        std::string options;
        std::string names;
        const char* reason;
        int status;
    };
    const Case cases[] = {
        {"--out " + folder.getFullPathName().toStdString(), "--out " + folder.getFullPathName().toStdString(),
         "Is a directory", 2},
        {"--out " + path(folder, "missing/x.wav"), "--out " + path(folder, "missing/x.wav"),
         "No such file or directory", 1},
        {"--out " + file + "/x.wav", "--out " + file + "/x.wav", "Not a directory", 1},
        {"--out /proc/x.wav", "--out /proc/x.wav", "", 1},
        {"--out " + ok + " --pad-trace " + folder.getFullPathName().toStdString(),
         "--pad-trace " + folder.getFullPathName().toStdString(), "Is a directory", 2},
        {"--out " + ok + " --pad-trace " + file + "/x.csv", "--pad-trace " + file + "/x.csv", "Not a directory", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string err;
        EXPECT_EQ(runCapturing("--seconds 86400 " + c.options, err), c.status);
        EXPECT_EQ(err.rfind("kivander-render: " + c.names + ": " + c.reason, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1) << "only file.txt";
}

// An output that is an input or another output, however spelt, is refused
// before any work and nothing changes; a device, a FIFO and standard output
// are written in place, never replaced; a link to a file stays a link.
TEST(Renderer, OutputsAreNeverInputsAndDevicesAreWrittenInPlace) {
    const juce::File folder = freshFolder("same-files");
    const std::string d = folder.getFullPathName().toStdString();
    const std::string preset = d + "/p.texture";
    ASSERT_TRUE(juce::File(preset).replaceWithData(data::factoryPreset(4), kPresetImageSize));
    ASSERT_EQ(symlink("p.texture", (d + "/link.wav").c_str()), 0);
    ASSERT_EQ(mkfifo((d + "/fifo.wav").c_str(), 0644), 0);
    const std::string render = "--seconds 0.5 --seed 2 ";
    struct Refused {
        std::string args;
        std::string says;
    };
    const Refused refused[] = {
        {"--out " + d + "/./a.wav --pad-trace " + d + "/a.wav",
         "--pad-trace " + d + "/a.wav: the same file as --out " + d + "/./a.wav"},
        {"--out " + d + "/a.wav --pad-trace " + d + "/../same-files/a.wav", "the same file as --out"},
        {"--preset " + preset + " --out " + d + "/link.wav",
         "--out " + d + "/link.wav: the same file as --preset " + preset},
        {"--preset " + d + "/link.wav --out " + d + "/x.wav --pad-trace " + preset, "the same file as --preset"},
        {"--out - --pad-trace /dev/stdout", "--pad-trace /dev/stdout: the same file as --out -"},
        {"--out /dev/null --pad-trace /dev/null", "the same file as --out /dev/null"},
        {"--out " + d, "--out " + d + ": Is a directory"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.args);
        std::string err;
        EXPECT_EQ(runCapturing(render + r.args + " >/dev/null", err), 2);
        EXPECT_EQ(err.rfind("kivander-render: ", 0), 0u) << err;
        EXPECT_NE(err.find(r.says), std::string::npos) << err;
    }
    EXPECT_EQ(juce::File(preset).getSize(), kPresetImageSize);
    EXPECT_TRUE(juce::File(d + "/link.wav").isSymbolicLink());
    EXPECT_FALSE(juce::File(d + "/a.wav").exists());

    // Written in place: the device and the FIFO stay what they were, and a
    // WAV stream carries the sizes it ends with (odd: 24-bit mono, padded).
    const std::string shape = "--config mono --rate 8001 --seconds 1 --seed 2 --format pcm24 ";
    struct Stream {
        std::string command;
        std::string received;
    };
    const Stream streams[] = {
        {std::string(KIVANDER_RENDER_BINARY) + " " + shape + "--out - | cat >" + d + "/piped.wav", d + "/piped.wav"},
        {"cat " + d + "/fifo.wav >" + d + "/fromfifo.wav & " + KIVANDER_RENDER_BINARY + " " + shape + "--out " + d +
             "/fifo.wav; wait",
         d + "/fromfifo.wav"},
        {std::string(KIVANDER_RENDER_BINARY) + " " + shape + "--out /dev/null", ""},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.command);
        const int status = std::system(("sh -c '" + s.command + "' 2>/dev/null").c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0);
        if (s.received.empty()) continue;
        analyse::Audio audio;
        EXPECT_EQ(analyse::readWav(s.received, audio), "");
        EXPECT_EQ(audio.frames(), 8001u);
        EXPECT_EQ(juce::File(s.received).getSize() % 2, 0) << "padded to an even length";
    }
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    ASSERT_EQ(lstat((d + "/fifo.wav").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // Through a link to an earlier output: the file behind it is replaced.
    ASSERT_TRUE(juce::File(d + "/old.wav").replaceWithText("earlier"));
    ASSERT_EQ(symlink("old.wav", (d + "/latest.wav").c_str()), 0);
    ASSERT_EQ(run(shape + "--out " + d + "/latest.wav"), 0);
    EXPECT_TRUE(juce::File(d + "/latest.wav").isSymbolicLink());
    analyse::Audio audio;
    EXPECT_EQ(analyse::readWav(d + "/old.wav", audio), "");
}

// A write that fails half-way and a render ended by a signal leave neither
// the WAV file nor the pad trace, nor a temporary.
TEST(Renderer, AFailedOrInterruptedRenderLeavesNothing) {
    const juce::File folder = freshFolder("partial");
    const std::string outputs = " --out " + path(folder, "x.wav") + " --pad-trace " + path(folder, "x.csv");
    const std::string render = std::string(KIVANDER_RENDER_BINARY) + " --seconds 5" + outputs;
    const std::string errPath = tempPath("partial.err");
    // The file size limit makes a write fail with EFBIG.
    int status = std::system(("sh -c 'ulimit -f 100 && exec " + render + "' 2>" + errPath).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = juce::File(errPath).loadFileAsString().toStdString();
    EXPECT_EQ(err.rfind("kivander-render: --out " + path(folder, "x.wav") + ": File too large", 0), 0u) << err;
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    const std::string hours =
        std::string(KIVANDER_RENDER_BINARY) + " --seconds 20000 --rate 8000 --config mono --format pcm16" + outputs;
    status = std::system(("sh -c '" + hours + " & sleep 1; kill -TERM $!; wait $!'").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// With no program, preset or state the render plays program 0, as a new
// instance does; it ends with one summary line.
TEST(Renderer, WithoutAProgramItPlaysLiquid) {
    const juce::File folder = freshFolder("default-program");
    std::string err;
    ASSERT_EQ(runCapturing("--seconds 2 --seed 4 --format float --out " + path(folder, "default.wav"), err), 0);
    EXPECT_EQ(err.rfind("kivander-render: wrote " + path(folder, "default.wav") + ": 2.0 s, Stereo, 48000 Hz, ", 0), 0u)
        << err;
    EXPECT_NE(err.find("x real time, peak "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_GT(peakOf(path(folder, "default.wav")), 1e-4f);
    ASSERT_EQ(run("--seconds 2 --seed 4 --format float --program liquid --out " + path(folder, "liquid.wav")), 0);
    EXPECT_TRUE(juce::File(path(folder, "default.wav")).hasIdenticalContentTo(juce::File(path(folder, "liquid.wav"))));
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
                  " --walk-speed 3 --pad-trace " +
                  trace + " --out " + tempPath("walk.wav")),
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
    const std::string common = "--program river --seconds 1 --seed 5 --x 0.5 --y 0.5 --format float --state " +
                               statePath.getFullPathName().toStdString();
    ASSERT_EQ(run(common + " --out " + tempPath("loud.wav")), 0);
    ASSERT_EQ(run(common + " --cc 0.1:1:7:0 --out " + tempPath("quiet.wav")), 0); // Gain 0: -90 dB
    const float loud = peakOf(tempPath("loud.wav"), 0.5);
    const float quiet = peakOf(tempPath("quiet.wav"), 0.5);
    EXPECT_GT(loud, 0.01f);
    EXPECT_NEAR(quiet / loud, std::pow(10.0f, -4.5f), 1e-4);
}
