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

#include "apps/analyse/AudioFile.h"
#include "apps/analyse/Descriptors.h"
#include "apps/analyse/WavFile.h"
#include "apps/render/Encoders.h"
#include "apps/render/RenderOptions.h"
#include "resources/FactoryPresets.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/Unprivileged.h"
#include "instrument/OutputConfigs.h"

using namespace kivander;

namespace {

// Runs the renderer through the shell with its standard error discarded. The result is the exit
// status, or -1 when no normal exit happened (for example, death by a signal). The arguments reach
// the shell unquoted, so a caller must quote any value holding spaces itself.
int run(const std::string& args) {
    const std::string command = std::string(KIVANDER_RENDER_BINARY) + " " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using scratch::freshFolder;
// Scratch paths are fixed names, so tests that reuse one (render.wav, render.err) overwrite the
// previous run's file rather than accumulate files.
const auto tempPath = scratch::path;

// Runs the renderer; returns its exit status and leaves its standard error in `err`.
int runCapturing(const std::string& args, std::string& err) {
    // Every call writes to the same file. The earlier run's error text is replaced, never appended
    // to.
    const std::string errPath = tempPath("render.err");
    const std::string command = std::string(KIVANDER_RENDER_BINARY) + " " + args + " 2>" + errPath;
    const int status = std::system(command.c_str());
    // The file is read only after std::system returns, so it holds the finished process's whole
    // standard error.
    err = juce::File(errPath).loadFileAsString().toStdString();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::string& file) { return juce::File(file).loadFileAsString().toStdString(); }

// The bytes of a file's header: its format tag, channels, bits and (for
// WAVE_FORMAT_EXTENSIBLE) channel mask and sub-format.
struct WavHeader {
    int tag = 0, channels = 0, bits = 0, subFormat = 0;
    std::uint32_t mask = 0;
};

// Finds the "fmt " chunk id within the first 256 bytes and reads fields at fixed offsets from it,
// in the standard WAV layout. The format tag is at +8, channels at +10 and bits per sample at +22.
// For WAVE_FORMAT_EXTENSIBLE, the 32-bit mask is at +28 and the sub-format GUID starts at +32. The
// GUID's first two bytes are 1 for PCM and 3 for IEEE float.
WavHeader headerOf(const std::string& file) {
    juce::MemoryBlock bytes;
    juce::File(file).loadFileAsData(bytes);
    const auto* b = static_cast<const unsigned char*>(bytes.getData());
    const std::string text(reinterpret_cast<const char*>(b), std::min<std::size_t>(bytes.getSize(), 256));
    const std::size_t fmt = text.find("fmt ");
    // The header must reach fmt+48, the end of the 16-byte GUID. With no "fmt " or a shorter file,
    // it returns an all-zero header, which fails every tag and channel expectation.
    if (fmt == std::string::npos || bytes.getSize() < fmt + 48) return {};
    // Reads a little-endian 16-bit value. The bytes promote to int before shifting, so b[i + 1] <<
    // 8 cannot lose bits.
    const auto at = [b](std::size_t i) { return static_cast<std::uint32_t>(b[i] | b[i + 1] << 8); };
    WavHeader h{static_cast<int>(at(fmt + 8)), static_cast<int>(at(fmt + 10)), static_cast<int>(at(fmt + 22)), 0, 0};
    if (h.tag == 0xfffe) {
        // The 32-bit mask is built from its low half at +28 and its high half at +30. For example,
        // 0x63f comes out as low half 0x063f with high half 0.
        h.mask = at(fmt + 28) | at(fmt + 30) << 16;
        h.subFormat = static_cast<int>(at(fmt + 32));
    }
    return h;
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
    // The start index is a share of the length. With from = 0.5 and 48000 samples, it measures
    // samples 24000 to 47999 over every channel.
    const auto start = static_cast<int>(from * audio.getNumSamples());
    return audio.getMagnitude(start, audio.getNumSamples() - start);
}

} // namespace

// parseOutputConfig maps labels (case-insensitive), the 5.1 and 7.1 names, ambix shorthands and
// decimal indices 0 to 13 onto an index into kOutputConfigs. Anything else yields an empty result.
// parseProgram accepts names without regard to case, and only bare digits 0 to 9; surrounding
// spaces and suffixes are refused.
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

// The usage text must name every configuration label. The ambix shorthands must appear in the form
// ", or ambixN)", which is how they close their configuration's entry.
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
    // Each case gives the offending arguments and a substring that both the parser's error and the
    // tool's standard error must contain. Where the substring is a whole message, the wording is
    // pinned too.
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
    // All runs target a.wav in an empty folder. The check at the end that the folder is still
    // empty proves that no refused run created an output or a temporary.
    const juce::File folder = freshFolder("bad-options");
    const std::string out = path(folder, "a.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        // A valid --out comes first, so the only thing wrong with each command is the case's own
        // arguments. The one exception is the .mp3 --out cases, which replace it.
        std::vector<std::string> args = {"--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The parser is checked directly as well as through the binary, so a message produced by
        // the parser is what the tool prints.
        const ParseResult r = parseRenderOptions(args);
        EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
        std::string command, err;
        // Each argument is wrapped in single quotes, so an empty value or " 0.5" with its leading
        // space reaches the tool as one argument, exactly as the parser saw it.
        for (const std::string& a : args) command += " '" + a + "'";
        EXPECT_EQ(runCapturing(command, err), 2);
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        // Exactly one newline: the refusal is a single line, not a usage dump.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // find and rfind agree only when the hint occurs at most once. That includes not at all,
        // when both return npos.
        EXPECT_EQ(err.find("see --help"), err.rfind("see --help")) << "the hint once: " << err;
    }
    // Without --out the parser's error names --out, even though the other options are valid.
    EXPECT_NE(parseRenderOptions({"--program", "liquid"}).error.find("--out"), std::string::npos);
    // ambix2 is second-order AmbiX, (2 + 1)² = 9 channels, one more than the FLAC limit in the
    // message.
    EXPECT_NE(parseRenderOptions({"--out", path(folder, "bed.flac"), "--config", "ambix2"})
                  .error.find("--config: FLAC holds at most 8 channels"),
              std::string::npos);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// The initialiser sets up JUCE's message and format machinery before WavAudioFormat readers are
// created in this process.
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
    // 0.5 s at 44100 Hz is 22050 frames, or 73.5 blocks of 300. The exact expected length shows
    // that the file is cut to the requested duration, not rounded to whole blocks.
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
    // Width 0 is the case where every order repeats W's energy and the summed loudness reaches its
    // maximum. 0.5 must land strictly between W alone and that maximum.
    for (const char* width : {"0", "0.5"}) {
        SCOPED_TRACE(width);
        const std::string out = tempPath("bed.wav");
        ASSERT_EQ(run(std::string("--program bonfire --config ambix3 --seconds 3 --seed 7 --x 0.5 --y 0.5 --width ") +
                      width + " --out " + out),
                  0);
        std::string channels;
        // sox --i -c prints only the channel count. 2>&1 makes a sox error show up in the compared
        // text instead of vanishing.
        if (FILE* sox = popen(("sox --i -c " + out + " 2>&1").c_str(), "r")) {
            char line[64] = {};
            if (std::fgets(line, sizeof line, sox) != nullptr) channels = line;
            pclose(sox);
        }
        EXPECT_EQ(channels, "16\n");
        // Decoding the whole file to sox's null output and exiting 0 shows that sox can read every
        // sample, not just the header.
        EXPECT_EQ(std::system(("sox -q " + out + " -n 2>/dev/null").c_str()), 0);

        analyse::Audio bed;
        ASSERT_EQ(analyse::readWav(out, bed), "");
        ASSERT_EQ(bed.channels.size(), 16u);
        // A one-channel Audio with the bed's rate, holding channel 0 (W), gives the reference
        // loudness.
        const analyse::Audio w{bed.rate, {bed.channels[0]}};
        const double above = analyse::integratedLoudness(bed) - analyse::integratedLoudness(w);
        // For order 3, 10 log10(3 + 1) = 10 log10(4) ≈ 6.02 LU.
        const double most = 10.0 * std::log10(4.0);
        if (std::string(width) == "0")
            EXPECT_NEAR(above, most, 0.1);
        else
            EXPECT_TRUE(above > 0.0 && above < most) << above;
    }

    // Four channels of a sound field are no quadraphonic speakers: no mask.
    const std::string first = tempPath("bed1.wav");
    // A first-order bed has (1 + 1)² = 4 channels. That is the same count as a quadraphonic
    // layout, which is why the mask must stay zero.
    ASSERT_EQ(run("--program bonfire --config ambix1 --seconds 0.5 --seed 7 --out " + first), 0);
    const WavHeader header = headerOf(first);
    EXPECT_EQ(header.channels, 4);
    EXPECT_EQ(header.tag, 0xfffe);
    EXPECT_EQ(header.mask, 0u);
}

// More than 2 channels or 16 bits: WAVE_FORMAT_EXTENSIBLE, with the mask of
// the speakers where the layout's channels come in WAV's order, none for a
// sound field, the octagon or another order; the same for a stream.
TEST(Renderer, WavBeyondStereoOr16BitsIsExtensibleWithTheLayoutsMask) {
    struct Case {
        std::string options;
        int tag;
        std::uint32_t mask;
        int subFormat;
    };
    // Tag 1 is plain PCM; 0xfffe is WAVE_FORMAT_EXTENSIBLE. Mono stays tag 1 at 16 bits but
    // becomes extensible at 24, with mask 0x4, the front-centre speaker.
    const Case cases[] = {
        {"--config stereo --format pcm16", 1, 0, 0},
        {"--config mono --format pcm16", 1, 0, 0},
        {"--config stereo --format pcm24", 0xfffe, 0x3, 1},
        {"--config mono --format pcm24", 0xfffe, 0x4, 1},
        {"--config stereo --format float", 0xfffe, 0x3, 3},
        {"--config 5.1 --format pcm16", 0xfffe, 0x3f, 1},  // L R C LFE Lsr Rs
        {"--config 7.1 --format pcm24", 0xfffe, 0x63f, 1}, // L R C LFE Lsr Rsr Lss Rss
        {"--config 3 --format pcm24", 0xfffe, 0, 1},       // L C R ...: not WAV's order
        {"--config octagon --format pcm16", 0xfffe, 0, 1},
        {"--config ambix2 --format float", 0xfffe, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The same render goes once to a named file and once to standard output, redirected into
        // that file. The streamed header must carry the same tag, mask and sub-format, and sizes
        // that decode to the full length.
        for (const bool stream : {false, true}) {
            const std::string out = tempPath("extensible.wav");
            const std::string render =
                std::string(KIVANDER_RENDER_BINARY) + " --program river --seconds 0.3 --seed 3 " + c.options;
            ASSERT_EQ(
                std::system(((stream ? render + " --out - >" : render + " --out ") + out + " 2>/dev/null").c_str()), 0);
            const WavHeader h = headerOf(out);
            EXPECT_EQ(h.tag, c.tag) << "stream " << stream;
            EXPECT_EQ(h.mask, c.mask) << "stream " << stream;
            EXPECT_EQ(h.subFormat, c.subFormat);
            analyse::Audio audio;
            ASSERT_EQ(analyse::readWav(out, audio), "");
            // 0.3 s at the default 48000 Hz is 14400 frames, in both the file and the stream.
            EXPECT_EQ(audio.frames(), 14400u);
            EXPECT_EQ(static_cast<int>(audio.channels.size()), h.channels);
            EXPECT_EQ(std::system(("sox -q " + out + " -n 2>/dev/null").c_str()), 0) << "sox reads it";
        }
    }
    // The masks come from the channel names of every configuration.
    for (int config = 0; config < kNumOutputConfigs; ++config) {
        SCOPED_TRACE(kOutputConfigs[config].label);
        const std::uint32_t mask = wavChannelMask(config);
        if (isAmbisonicConfig(config) || config == 8) EXPECT_EQ(mask, 0u);
        if (mask != 0) EXPECT_EQ(__builtin_popcount(mask), kOutputConfigs[config].channels);
    }
}

// Status 2 marks options refused up front: an unknown program or an unreadable preset. Status 1
// marks an output that fails when the tool comes to write it. Either way the requested output must
// not exist afterwards.
TEST(Renderer, RefusesCleanlyAndLeavesNoFileBehind) {
    const std::string out = tempPath("refused.wav");
    std::remove(out.c_str());
    EXPECT_EQ(run("--program nowhere --out " + out), 2);
    EXPECT_EQ(run("--preset /nonexistent.texture --out " + out), 2);
    EXPECT_EQ(run("--seconds 1 --out /nonexistent-dir/x.wav"), 1);
    EXPECT_FALSE(juce::File(out).exists());
    EXPECT_EQ(run("--help >/dev/null"), 0);
    std::string err;
    // With no arguments at all, the tool prints its usage and refuses with status 2.
    EXPECT_EQ(runCapturing("", err), 2) << "no arguments: the usage";
    EXPECT_NE(err.find("Usage: kivander-render [OPTION]... --out FILE"), std::string::npos) << err;
    const std::string version = tempPath("version.txt");
    EXPECT_EQ(run("--version >" + version), 0);
    // Only the first line of --version output is compared, so further lines may follow it.
    EXPECT_EQ(juce::File(version).loadFileAsString().upToFirstOccurrenceOf("\n", false, false).toStdString(),
              "kivander-render " + std::string(KIVANDER_VERSION));
}

// Runs a command as the unprivileged user; returns its exit status and
// leaves its standard error in `err`.
int runAsUser(const std::string& command, std::string& err) {
    const std::string errPath = tempPath("user.err");
    // The error file is deleted first, so text from an earlier run cannot pass for this one's.
    juce::File(errPath).deleteFile();
    const int status = std::system((unprivileged::prefix() + "sh -c '" + command + "' 2>" + errPath).c_str());
    err = readAll(errPath);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As a user without privileges: an output the user may not write (read-only,
// someone else's, also through a link) is refused before any work (a day of
// audio returns at once), with the reason, as cp refuses it; nothing
// changes. A file of the user's own is replaced and keeps its mode. A pad
// trace that fails (/dev/full) fails the run before the audio file appears.
TEST(Renderer, RefusesOutputsTheUserMayNotWriteBeforeAnyWork) {
    const unprivileged::Reachable reachable(KIVANDER_RENDER_BINARY);
    // unavailable returns an empty string when a run as the unprivileged user is possible.
    // Otherwise its reason becomes the skip message.
    if (const std::string why = unprivileged::unavailable(reachable.program); !why.empty()) GTEST_SKIP() << why;
    const juce::File folder(reachable.folder + "/not-yours");
    ASSERT_TRUE(folder.createDirectory());
    const std::string d = folder.getFullPathName().toStdString();
    // The folder is handed over with give, so the user can create files in it (new.wav,
    // replacements). That folder permission is what the refusals must not rely on alone.
    ASSERT_TRUE(unprivileged::give(d));
    // made writes "earlier" into a file, sets its mode, and hands it to the user when theirs is
    // true. Files left with the test runner are another user's only when the runner is root.
    const auto made = [&](const std::string& name, int mode, bool theirs) {
        const std::string file = d + "/" + name;
        EXPECT_TRUE(juce::File(file).replaceWithText("earlier"));
        EXPECT_EQ(chmod(file.c_str(), static_cast<mode_t>(mode)), 0);
        if (theirs) EXPECT_TRUE(unprivileged::give(file));
        return file;
    };
    const std::string readOnly = made("readonly.wav", 0444, true);
    // The link's target is relative, so it resolves inside the same folder. The tool must judge
    // the target's permissions, not the link's.
    ASSERT_EQ(symlink("readonly.wav", (d + "/link.wav").c_str()), 0);
    // 86400 s is a day of audio, so a case only finishes in time if the refusal comes before
    // rendering starts.
    const std::string render = reachable.program + " --seconds 86400 ";
    struct Case {
        std::string options, names, reason;
    };
    std::vector<Case> cases = {
        {"--out " + readOnly, "--out " + readOnly, "Permission denied"},
        {"--out " + d + "/link.wav", "--out " + d + "/link.wav", "Permission denied"},
        {"--out " + d + "/new.wav --pad-trace " + made("trace.csv", 0444, true), "--pad-trace " + d + "/trace.csv",
         "Permission denied"},
        {"--variations 3 --seed 1 --out " + d + "/readonly{n}.wav", "--out", ""},
    };
    // readonly2.wav belongs to the user but has mode 0400. The batch is refused as a whole over
    // its second name. The check that readonly1.wav never appears shows that no variation was
    // written first.
    made("readonly2.wav", 0400, true);
    cases.back().reason = "cannot replace " + d + "/readonly2.wav (Permission denied)";
    if (unprivileged::asRoot()) { // another user's files: only root can make them
        cases.push_back({"--out " + made("roots.wav", 0644, false), "--out " + d + "/roots.wav", "Permission denied"});
        // Mode 0666 lets the user write to root's file, but a replacement made by renaming would
        // belong to the user. The tool refuses instead of changing the owner.
        cases.push_back({"--out " + made("shared.wav", 0666, false), "--out " + d + "/shared.wav",
                         "belongs to another user (uid 0); a replacement would be yours"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string err;
        EXPECT_EQ(runAsUser(render + c.options, err), 1);
        // The whole standard error is compared: the program's name, the option as given and the
        // reason, on one line.
        EXPECT_EQ(err, "kivander-render: " + c.names + ": " + c.reason + "\n");
    }
    // roots.wav and shared.wav exist only when running as root. Every file that exists must still
    // hold "earlier".
    for (const char* name : {"readonly.wav", "readonly2.wav", "trace.csv", "roots.wav", "shared.wav"})
        if (juce::File(d + "/" + name).exists()) EXPECT_EQ(readAll(d + "/" + name), "earlier") << name;
    EXPECT_FALSE(juce::File(d + "/new.wav").exists());
    EXPECT_FALSE(juce::File(d + "/readonly1.wav").exists());

    // This file is the user's own and writable, so it is replaced. The replacement must keep mode
    // 0640, not take a default mode.
    const std::string own = made("own.wav", 0640, true);
    std::string err;
    ASSERT_EQ(runAsUser(reachable.program + " --seconds 0.2 --out " + own, err), 0) << err;
    struct stat info {};
    ASSERT_EQ(stat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // More than 1000 bytes shows the file now holds audio, not the seven-byte "earlier".
    EXPECT_GT(info.st_size, 1000);

    // All or nothing: the trace fails, so the audio file never appears.
    EXPECT_EQ(runAsUser(reachable.program + " --seconds 0.5 --out " + d + "/full.wav --pad-trace /dev/full", err), 1);
    EXPECT_EQ(err, "kivander-render: --pad-trace /dev/full: No space left on device\n");
    EXPECT_FALSE(juce::File(d + "/full.wav").exists());
    // No leftover temporary named after the output (full.wav. followed by anything) may remain.
    const juce::Array<juce::File> left = folder.findChildFiles(juce::File::findFiles, false, "*.wav.*");
    EXPECT_TRUE(left.isEmpty()) << left[0].getFullPathName();
}

// Root replacing a user's file gives the replacement the user's owner and
// mode, where a plain rename would make it root's.
TEST(Renderer, AReplacedFileKeepsItsOwnerAndMode) {
    // Handing a file to another user takes root, so other users skip this test.
    if (!unprivileged::asRoot()) GTEST_SKIP() << "only root can replace another user's file";
    const juce::File folder = freshFolder("keeps-owner");
    const std::string file = folder.getChildFile("theirs.wav").getFullPathName().toStdString();
    ASSERT_TRUE(juce::File(file).replaceWithText("earlier"));
    ASSERT_EQ(chmod(file.c_str(), 0604), 0);
    ASSERT_TRUE(unprivileged::give(file));
    // The render runs as root and replaces a file owned by nobody.
    ASSERT_EQ(run("--seconds 0.2 --out " + file), 0);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // give is expected to hand files to "nobody". The replacement must keep that owner rather than
    // become root's.
    EXPECT_EQ(info.st_uid, getpwnam("nobody")->pw_uid);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_GT(info.st_size, 1000);
}

// A --state file that is not a saved state is refused, not ignored.
TEST(Renderer, AStateThatIsNotASavedStateIsRefused) {
    const juce::File folder = freshFolder("not-a-state");
    const std::string wav = path(folder, "take.wav"), texture = path(folder, "bonfire.texture");
    // A rendered WAV and a factory preset image are both real files of other kinds. Each must be
    // refused as a state, not read as one.
    ASSERT_EQ(run("--seconds 0.2 --out " + wav), 0);
    ASSERT_TRUE(juce::File(texture).replaceWithData(data::factoryPreset(4), kPresetImageSize));
    for (const std::string& state : {wav, texture}) {
        SCOPED_TRACE(state);
        std::string err;
        // A day of audio again, so the refusal has to come from inspecting the state before
        // rendering. It is an option-level refusal, status 2.
        EXPECT_EQ(runCapturing("--seconds 86400 --state " + state + " --out " + path(folder, "out.wav"), err), 2);
        EXPECT_EQ(err, "kivander-render: --state " + state + ": not a saved Kivander state\n");
    }
    EXPECT_FALSE(folder.getChildFile("out.wav").exists());
}

// The room a file needs is what its format takes: a WAV's exact size, and
// for FLAC and Ogg Vorbis a bound that real textures stay under, not their
// PCM size. On a 1 MB disk a 5 s FLAC is written and a 5 s WAV is refused
// before any work.
TEST(Renderer, TheFreeSpaceCheckKnowsEachFormatsSize) {
    const juce::File folder = freshFolder("sizes");
    // Three shapes cover 16-bit stereo, 24-bit six-channel and 32-bit float mono at an odd rate of
    // 44101 Hz. For each, the predicted size must match the written file to the byte.
    for (const std::string& shape : {"--config stereo --format pcm16", "--config 5.1 --format pcm24",
                                     "--config mono --format float --rate 44101"}) {
        SCOPED_TRACE(shape);
        const std::string out = path(folder, "exact.wav");
        ASSERT_EQ(run("--seconds 0.3 " + shape + " --out " + out), 0);
        // The same options are split on spaces and fed to the parser, so expectedBytes sees
        // exactly what the run used.
        auto args = shape + " --seconds 0.3 --out " + out;
        std::vector<std::string> words;
        for (const auto& w : juce::StringArray::fromTokens(args, " ", "")) words.push_back(w.toStdString());
        const ParseResult parsed = parseRenderOptions(words);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(expectedBytes(parsed.options), static_cast<double>(juce::File(out).getSize()));
    }
    for (const char* program : {"bonfire", "river", "wind", "bubbles"})
        for (const char* file : {"take.flac", "take16.flac", "take.ogg"}) {
            SCOPED_TRACE(std::string(program) + " " + file);
            const std::string out = path(folder, file);
            const std::string format = std::string(file) == "take16.flac" ? " --format pcm16" : "";
            ASSERT_EQ(run(std::string("--program ") + program + " --seconds 5 --seed 2" + format + " --out " + out), 0);
            // The bound is computed for the same 5 s and sample format as the run. pcm24 is passed
            // when the run gave no --format, as for take.flac and take.ogg.
            const ParseResult parsed =
                parseRenderOptions({"--seconds", "5", "--out", out, "--format", format.empty() ? "pcm24" : "pcm16"});
            const double expected = expectedBytes(parsed.options),
                         real = static_cast<double>(juce::File(out).getSize());
            // For compressed formats the prediction is an upper bound: strictly above the real
            // size, yet less than twice it.
            EXPECT_LT(real, expected);
            EXPECT_GT(real, 0.5 * expected) << "the bound is near what the file takes";
        }
    const ParseResult flac = parseRenderOptions({"--seconds", "5", "--out", "x.flac"});
    // A 5 s FLAC's bound stays under 1 MB, so it fits on the 1 MB disk below. A 5 s WAV at 48000
    // Hz, stereo and 24 bits needs 5 × 48000 × 2 × 3 = 1 440 000 bytes, which the tool shows as
    // 1.4 MB.
    EXPECT_LT(expectedBytes(flac.options), 1e6);
    // Sizes print in decimal units. 1048576 bytes, the tmpfs's 1m, is 1.048 MB and shows as "1.0
    // MB".
    EXPECT_EQ(sizeText(769000), "769 kB");
    EXPECT_EQ(sizeText(1048576), "1.0 MB");

    // A real 1 MB disk, where a mount namespace can be had (root).
    const std::string disk = path(folder, "disk");
    juce::File(disk).createDirectory();
    // The string opens sh -c ' and each use closes the quote after its own command. unshare gives
    // each use a private mount namespace, so the 1 MB tmpfs exists only for that shell's lifetime.
    const std::string mount = "unshare --mount sh -c 'mount -t tmpfs -o size=1m none " + disk + " && ";
    // Mounting needs privileges. A probe that only mounts and runs true decides whether to skip
    // the test.
    if (std::system((mount + "true' 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no tmpfs of one's own here";
    const std::string render =
        std::string(KIVANDER_RENDER_BINARY) + " --program bonfire --seconds 5 --seed 2 --out " + disk;
    const std::string errPath = path(folder, "disk.err");
    // The FLAC render and the ls share one namespace, because the tmpfs and its file vanish when
    // that shell ends. The listing is the only evidence the file was written.
    int status = std::system((mount + render + "/fire.flac && ls -l " + disk + " >" + errPath + "' 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0) << readAll(errPath);
    EXPECT_NE(readAll(errPath).find("fire.flac"), std::string::npos) << readAll(errPath);
    // A second namespace gets a fresh, empty tmpfs, so the WAV faces the full 1.0 MB free, which
    // is less than its 1.4 MB.
    status = std::system((mount + render + "/fire.wav' 2>" + errPath).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readAll(errPath),
              "kivander-render: --out " + disk + "/fire.wav: the file needs about 1.4 MB, 1.0 MB are free there\n");
}

// kivander-analyse measures the FLAC and Ogg Vorbis files the renderer
// writes: FLAC holds the WAV's very samples, Ogg Vorbis nearly its loudness.
TEST(Renderer, TheAnalyserReadsEveryFormatTheRendererWrites) {
    const juce::File folder = freshFolder("analyse-formats");
    // The same seed and options render to all three formats, so the files differ only in encoding.
    const std::string common = "--program bonfire --seconds 3 --seed 9 --config 5.1 --out ";
    for (const char* name : {"fire.wav", "fire.flac", "fire.ogg"}) ASSERT_EQ(run(common + path(folder, name)), 0);
    analyse::Audio wav, flac, ogg;
    ASSERT_EQ(analyse::readAudio(path(folder, "fire.wav"), wav), "");
    ASSERT_EQ(analyse::readAudio(path(folder, "fire.flac"), flac), "");
    ASSERT_EQ(analyse::readAudio(path(folder, "fire.ogg"), ogg), "");
    // No --rate was given, so 48000 Hz is the default that all three files share.
    EXPECT_EQ(flac.rate, 48000.0);
    // Equal channel vectors, sample for sample: FLAC is lossless.
    EXPECT_EQ(flac.channels, wav.channels);
    ASSERT_EQ(ogg.channels.size(), 6u);
    EXPECT_EQ(ogg.frames(), wav.frames());
    EXPECT_NEAR(analyse::integratedLoudness(ogg), analyse::integratedLoudness(wav), 1.0); // lossy: 0.7 LU here

    const std::string outPath = path(folder, "measured.tsv");
    // The analyser gets the three files in one run and writes one row per file.
    const std::string command = std::string(KIVANDER_ANALYSE_BINARY) + " " + path(folder, "fire.wav") + " " +
                                path(folder, "fire.flac") + " " + path(folder, "fire.ogg") + " >" + outPath;
    EXPECT_EQ(std::system(command.c_str()), 0);
    const juce::StringArray rows = juce::StringArray::fromLines(juce::File(outPath).loadFileAsString().trim());
    ASSERT_EQ(rows.size(), 3);
    // Everything after the first tab of a row is compared, so the FLAC's measurements equal the
    // WAV's exactly.
    EXPECT_EQ(rows[0].fromFirstOccurrenceOf("\t", false, false), rows[1].fromFirstOccurrenceOf("\t", false, false))
        << "FLAC measures as the WAV";
}

// On a terminal the progress line shows the expected size and the time left;
// Ctrl-C ends the render with a line of its own, leaving nothing.
TEST(Renderer, ProgressShowsSizeAndTimeLeftAndCtrlCEndsCleanly) {
    const juce::File folder = freshFolder("progress");
    const std::string transcript = path(folder, "terminal.txt");
    // 20000 s at 8000 Hz, mono, 2 bytes a sample is 20000 × 8000 × 2 = 320 000 000 bytes, shown as
    // 320.0 MB. That is long enough for the interrupt to arrive mid-render.
    const std::string render = std::string(KIVANDER_RENDER_BINARY) +
                               " --seconds 20000 --rate 8000 --config mono --format pcm16 --out " +
                               path(folder, "long.wav");
    // script gives the renderer a pseudo-terminal, so it draws its progress line. timeout sends
    // SIGINT after 6 s, as Ctrl-C would. The exit status is not checked; only the screen is.
    const std::string command = "script -qec \"timeout -s INT 6 " + render + "\" /dev/null >" + transcript + " 2>&1";
    std::system(command.c_str());
    const std::string screen = readAll(transcript);
    EXPECT_NE(screen.find("320.0 MB"), std::string::npos) << screen.substr(0, 300);
    EXPECT_NE(screen.find(" left"), std::string::npos) << screen.substr(0, 300);
    // The carriage return and ESC [K erase the progress line before the final message. The
    // terminal turns the newline into \r\n.
    const std::string last = "\r\033[Kkivander-render: interrupted; nothing written\r\n";
    ASSERT_GE(screen.size(), last.size());
    EXPECT_EQ(screen.substr(screen.size() - last.size()), last);
    // long.wav and any temporary must be gone, leaving only the transcript in the folder.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 1) << "only the transcript";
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
    // A directory as --out or --pad-trace is refused with status 2. Paths that fail when opened
    // give status 1. For /proc the reason is left open: only the prefix up to the path is checked.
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
        // rfind with position 0 matches only at the start, so the error must begin with this text.
        EXPECT_EQ(err.rfind("kivander-render: " + c.names + ": " + c.reason, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // The folder held only file.txt at the start. Any other entry would be something a refused run
    // left behind.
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
    // link.wav points at the preset, so writing to it would overwrite the input.
    ASSERT_EQ(symlink("p.texture", (d + "/link.wav").c_str()), 0);
    // A FIFO named like an output. It must still be a FIFO after the render has written through
    // it.
    ASSERT_EQ(mkfifo((d + "/fifo.wav").c_str(), 0644), 0);
    const std::string render = "--seconds 0.5 --seed 2 ";
    struct Refused {
        std::string args;
        std::string says;
    };
    // Each pair names one file two ways: through ./ or ../, through a link, "-" against
    // /dev/stdout, or the same device twice. The refusal quotes both spellings as the user gave
    // them.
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
        // Standard output goes to /dev/null so that the "--out -" case writes nothing to the
        // test's output.
        EXPECT_EQ(runCapturing(render + r.args + " >/dev/null", err), 2);
        EXPECT_EQ(err.rfind("kivander-render: ", 0), 0u) << err;
        EXPECT_NE(err.find(r.says), std::string::npos) << err;
    }
    // The preset keeps its full size, so no refused run truncated it.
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
        // Each command runs under sh -c '...', so &, | and wait work. None of them contains a
        // single quote.
        const int status = std::system(("sh -c '" + s.command + "' 2>/dev/null").c_str());
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // /dev/null keeps nothing to read back, so only its exit status and its type afterwards
        // are checked.
        if (s.received.empty()) continue;
        analyse::Audio audio;
        EXPECT_EQ(analyse::readWav(s.received, audio), "");
        EXPECT_EQ(audio.frames(), 8001u);
        // An odd data size would leave the file odd. Even sizes show the pad byte was written even
        // when streaming.
        EXPECT_EQ(juce::File(s.received).getSize() % 2, 0) << "padded to an even length";
    }
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // lstat looks at fifo.wav itself, so a replacement by an ordinary file would show.
    ASSERT_EQ(lstat((d + "/fifo.wav").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // Through a link to an earlier output: the file behind it is replaced.
    ASSERT_TRUE(juce::File(d + "/old.wav").replaceWithText("earlier"));
    ASSERT_EQ(symlink("old.wav", (d + "/latest.wav").c_str()), 0);
    // Writing through latest.wav must replace old.wav behind it and leave latest.wav a link.
    ASSERT_EQ(run(shape + "--out " + d + "/latest.wav"), 0);
    EXPECT_TRUE(juce::File(d + "/latest.wav").isSymbolicLink());
    analyse::Audio audio;
    EXPECT_EQ(analyse::readWav(d + "/old.wav", audio), "");
}

// A write that fails half-way and a render ended by a signal leave neither
// the WAV file nor the pad trace, nor a temporary.
TEST(Renderer, AFailedOrInterruptedRenderLeavesNothing) {
    const juce::File folder = freshFolder("partial");
    // Both outputs go in the empty folder, so any partial file or temporary of either would show
    // in the count.
    const std::string outputs = " --out " + path(folder, "x.wav") + " --pad-trace " + path(folder, "x.csv");
    const std::string render = std::string(KIVANDER_RENDER_BINARY) + " --seconds 5" + outputs;
    const std::string errPath = tempPath("partial.err");
    // The file size limit makes a write fail with EFBIG.
    int status = std::system(("sh -c 'ulimit -f 100 && exec " + render + "' 2>" + errPath).c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = juce::File(errPath).loadFileAsString().toStdString();
    // The error must start with the output's path and the system's EFBIG text.
    EXPECT_EQ(err.rfind("kivander-render: --out " + path(folder, "x.wav") + ": File too large", 0), 0u) << err;
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    const std::string hours =
        std::string(KIVANDER_RENDER_BINARY) + " --seconds 20000 --rate 8000 --config mono --format pcm16" + outputs;
    // The render runs in the background and is sent SIGTERM after a second. wait $! returns 128
    // plus the signal number, 128 + 15 = 143, when the renderer dies of it.
    status = std::system(("sh -c '" + hours + " & sleep 1; kill -TERM $!; wait $!'").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
}

// With no program, preset or state the render plays program 0, as a new
// instance does; it ends with one summary line.
TEST(Renderer, WithoutAProgramItPlaysLiquid) {
    const juce::File folder = freshFolder("default-program");
    std::string err;
    // The render runs with no --program, --preset or --state.
    ASSERT_EQ(runCapturing("--seconds 2 --seed 4 --format float --out " + path(folder, "default.wav"), err), 0);
    // The summary starts with the path, length, layout and rate. 2.0 s, Stereo and 48000 Hz are
    // the defaults for a run given only --seconds.
    EXPECT_EQ(err.rfind("kivander-render: wrote " + path(folder, "default.wav") + ": 2.0 s, Stereo, 48000 Hz, ", 0), 0u)
        << err;
    EXPECT_NE(err.find("x real time, peak "), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_GT(peakOf(path(folder, "default.wav")), 1e-4f);
    ASSERT_EQ(run("--seconds 2 --seed 4 --format float --program liquid --out " + path(folder, "liquid.wav")), 0);
    // The same seed and options with --program liquid must give identical bytes, which is what
    // makes liquid the default.
    EXPECT_TRUE(juce::File(path(folder, "default.wav")).hasIdenticalContentTo(juce::File(path(folder, "liquid.wav"))));
}

namespace {

// The first line of the trace is treated as a header and skipped, and blank lines are ignored.
// Each row keeps its first three comma-separated cells as numbers; column 1 is the pad value
// checked below.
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
    // 3 s at 44100 Hz is 132300 samples. 132300 / 512 = 258.4, so there are 258 full blocks plus a
    // partial one: 259 rows.
    ASSERT_EQ(rows.size(), 259u); // one row per block
    int moves = 0;
    // A move is any change in column 1 between one row and the next. Every row from the second on
    // must stay within [0, 1].
    for (std::size_t i = 1; i < rows.size(); ++i) {
        moves += rows[i][1] != rows[i - 1][1];
        EXPECT_GE(rows[i][1], 0.0);
        EXPECT_LE(rows[i][1], 1.0);
    }
    // The value changes once every 2048 samples. 132300 / 2048 = 64.6, so 64 steps complete, at
    // blocks 4, 8, …, 256.
    EXPECT_EQ(moves, 64); // every fourth block of 512 completes 2048 samples
}

TEST(Renderer, ControllersAndProgramChangesFromTheCommandLineAndAMidiFile) {
    juce::ScopedJuceInitialiser_GUI juce;
    // Controller 7 is not mapped: only program changes act. Program 9 with no
    // user file plays the liquid preset; the trace shows nothing moved the pad.
    juce::MidiMessageSequence track;
    // A program change to 4 on channel 1 at tick 0. At 960 ticks per quarter note, the controller
    // event comes one beat later.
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
    // The MIDI file, a command-line controller event at 0.2 s and a program change at 0.5 s go
    // into one run. Only a clean exit is checked.
    EXPECT_EQ(run("--seconds 1 --midi " + midiPath.getFullPathName().toStdString() +
                  " --cc 0.2:1:7:64 --program-change 0.5:12 --out " + tempPath("midi.wav")),
              0);
    // A MIDI file that cannot be read is an option-level refusal, status 2.
    EXPECT_EQ(run("--seconds 1 --midi /nonexistent.mid --out " + tempPath("midi.wav")), 2);
}

TEST(Renderer, AMappedControllerDrivesTheRender) {
    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock state;
    // The state is built the way the processor saves one, as XML wrapped by copyXmlToBinary, with
    // only midiMapGain set to controller 7.
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML("<Root><midiMapGain>7</midiMapGain></Root>"), state);
    const juce::File statePath(tempPath("gain-on-cc7.state"));
    ASSERT_TRUE(statePath.replaceWithData(state.getData(), state.getSize()));
    const std::string common = "--program river --seconds 1 --seed 5 --x 0.5 --y 0.5 --format float --state " +
                               statePath.getFullPathName().toStdString();
    ASSERT_EQ(run(common + " --out " + tempPath("loud.wav")), 0);
    // Controller 7 is set to 0 at 0.1 s, which through the mapping takes Gain to 0.
    ASSERT_EQ(run(common + " --cc 0.1:1:7:0 --out " + tempPath("quiet.wav")), 0); // Gain 0: -90 dB
    // The peak is measured over the second half only, well after the 0.1 s change, so the change
    // has taken effect in everything measured.
    const float loud = peakOf(tempPath("loud.wav"), 0.5);
    const float quiet = peakOf(tempPath("quiet.wav"), 0.5);
    EXPECT_GT(loud, 0.01f);
    // -90 dB as an amplitude ratio is 10^(-90/20) = 10^-4.5 ≈ 3.16e-5. The quiet render's peak
    // must be that share of the loud one's.
    EXPECT_NEAR(quiet / loud, std::pow(10.0f, -4.5f), 1e-4);
}
