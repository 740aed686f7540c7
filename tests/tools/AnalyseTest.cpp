// kivander-analyse: loudness and true peak against signals whose values are
// known, and the other descriptors on signals made to show them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "apps/analyse/AudioFile.h"
#include "apps/analyse/Descriptors.h"
#include "apps/analyse/WavFile.h"
#include "tests/support/WavBytes.h"

using namespace kivander::analyse;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A sine of `dbfs` peak level on each of `channels` channels.
Audio sine(double hz, double dbfs, double seconds, double rate, int channels, double phase = 0.0) {
    Audio a;
    a.rate = rate;
    const auto n = static_cast<std::size_t>(seconds * rate);
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    a.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(n));
    for (auto& c : a.channels)
        for (std::size_t i = 0; i < n; ++i)
            c[i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / rate + phase));
    return a;
}

void append(Audio& a, const Audio& b) {
    for (std::size_t c = 0; c < a.channels.size(); ++c)
        a.channels[c].insert(a.channels[c].end(), b.channels[c].begin(), b.channels[c].end());
}

} // namespace

// A sine of peak level A on both stereo channels reads 20 log10(A) LUFS: each
// channel contributes A^2/2, K-weighting adds 0.691 dB near 1 kHz, and the
// offset -0.691 cancels it, so -20 dBFS reads -20.0 LUFS (EBU test signals
// give -23 LUFS for a -23 dBFS stereo sine). One channel alone reads 3 LU less.
TEST(AnalyseLoudness, SineReadsItsKnownLoudnessAtAnyRate) {
    struct Case {
        double rate;
        int channels;
        double expected;
    } cases[] = {{48000.0, 2, -20.0}, {44100.0, 2, -20.0}, {96000.0, 2, -20.0}, {48000.0, 1, -23.01}};
    for (const Case& c : cases)
        EXPECT_NEAR(integratedLoudness(sine(997.0, -20.0, 10.0, c.rate, c.channels)), c.expected, 0.05)
            << c.rate << " Hz, " << c.channels << " channels";
}

TEST(AnalyseLoudness, GatesLeaveOutQuietPassagesAndSilence) {
    // -36 dBFS passages are 13 LU below the -23 LUFS part: the relative gate drops them.
    Audio a = sine(1000.0, -36.0, 5.0, 48000.0, 2);
    append(a, sine(1000.0, -23.0, 20.0, 48000.0, 2));
    append(a, sine(1000.0, -36.0, 5.0, 48000.0, 2));
    EXPECT_NEAR(integratedLoudness(a), -23.0, 0.1);

    // Silence, and a -80 dBFS tone under the absolute gate, have no loudness at all.
    EXPECT_EQ(integratedLoudness(sine(1000.0, -HUGE_VAL, 3.0, 48000.0, 2)), -HUGE_VAL);
    EXPECT_EQ(integratedLoudness(sine(1000.0, -80.0, 3.0, 48000.0, 2)), -HUGE_VAL);
    // Shorter than one 400 ms block.
    EXPECT_EQ(integratedLoudness(sine(1000.0, -20.0, 0.3, 48000.0, 2)), -HUGE_VAL);
}

TEST(AnalyseTruePeak, FindsThePeakBetweenSamples) {
    EXPECT_NEAR(truePeak(sine(1000.0, 0.0, 1.0, 48000.0, 2)), 0.0, 0.05);
    // A quarter-rate sine sampled 45 degrees off its crest: every sample is at
    // 0.707 (-3 dBFS), the waveform between them reaches 1.
    const Audio quarter = sine(12000.0, 0.0, 1.0, 48000.0, 1, kPi / 4.0);
    EXPECT_NEAR(samplePeak(quarter), -3.01, 0.01);
    EXPECT_NEAR(truePeak(quarter), 0.0, 0.1);
    EXPECT_NEAR(truePeak(sine(5000.0, -6.0, 1.0, 44100.0, 2, 0.3)), -6.0, 0.1);
    EXPECT_EQ(truePeak(sine(1000.0, -HUGE_VAL, 1.0, 48000.0, 2)), -HUGE_VAL);
}

TEST(AnalyseTruePeak, FindsABriefPeakBetweenSamplesAnywhereInNoise) {
    // A few cycles of the quarter-rate sine above (samples at -3 dBFS, 0 dBTP
    // between them) among quiet noise channels, one of them with a lone
    // -3 dBFS sample: the short burst decides the true peak wherever it lies
    // (its abrupt ends add a little).
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    const std::size_t n = 48000, burst = 48;
    struct Case {
        std::size_t channel, at;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, n / 2 + 5}, Case{0, n - burst}, Case{7, n - burst - 9}}) {
        Audio a;
        a.rate = 48000.0;
        a.channels.assign(8, std::vector<float>(n));
        for (auto& channel : a.channels)
            for (float& x : channel) x = noise(random);
        a.channels[c.channel == 0 ? 1 : 0][n / 3] = 0.707f; // a lone sample: no peak between samples
        for (std::size_t i = 0; i < burst; ++i)
            a.channels[c.channel][c.at + i] =
                static_cast<float>(std::sin(kPi / 2.0 * static_cast<double>(i) + kPi / 4.0));
        EXPECT_NEAR(truePeak(a), 0.0, 0.25) << "channel " << c.channel << ", burst at " << c.at;
    }
}

TEST(AnalyseDescriptors, SeparateClicksHissAndSlowSwells) {
    const double rate = 48000.0;
    const auto n = static_cast<std::size_t>(10.0 * rate);
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 0.05f);
    Audio clicks, swell;
    clicks.rate = swell.rate = rate;
    clicks.channels.assign(1, std::vector<float>(n));
    swell.channels.assign(1, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Quiet hiss with a click every 250 ms.
        clicks.channels[0][i] =
            0.02f * gauss(random) + (i % 12000 < 48 ? 0.8f * std::exp(-float(i % 12000) / 8.0f) : 0.0f);
        // Hiss swelling at 0.5 Hz.
        swell.channels[0][i] = gauss(random) * static_cast<float>(1.0 + 0.8 * std::sin(2.0 * kPi * 0.5 * t));
    }
    const Descriptors c = describe(clicks), s = describe(swell);
    EXPECT_NEAR(c.transients, 4.0, 0.2);
    EXPECT_GT(c.crest, 25.0);
    EXPECT_LT(s.transients, 0.5);
    EXPECT_LT(s.crest, 20.0);
    EXPECT_NEAR(s.amRate, 0.5, 0.1);
    EXPECT_NEAR(s.centroid, rate / 4.0, 500.0); // white noise: the middle of the band

    const Descriptors tone = describe(sine(1000.0, -10.0, 3.0, rate, 2));
    EXPECT_NEAR(tone.centroid, 1000.0, 30.0);
    EXPECT_GT(tone.midShare, 99.0);
    EXPECT_LT(tone.lowShare, 1.0);
    // A steady tone has no modulation, whether or not its periods fit the
    // envelope's frames.
    for (const double hz : {1000.0, 441.0, 997.0}) EXPECT_EQ(describe(sine(hz, -10.0, 5.0, rate, 1)).amRate, 0.0) << hz;
}

// Band-envelope statistics: air that merges reads about 3 in every band with
// neighbours nearly independent; rare ticks in one band stand out of that
// band alone; broadband crackles move neighbouring bands together.
TEST(AnalyseDescriptors, BandEnvelopesTellMergedAirFromIsolatedTicksAndBroadbandCrackles) {
    const double rate = 48000.0;
    const auto n = static_cast<std::size_t>(8.0 * rate);
    std::mt19937 random(11);
    std::normal_distribution<float> gauss(0.0f, 0.05f);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<float> air(n), ticks(n), crackle(n);
    for (std::size_t i = 0; i < n; ++i) air[i] = ticks[i] = crackle[i] = gauss(random);
    // A 6.8 kHz tick of 4 ms about every 1.5 s; a 2 ms burst of loud noise about 12 times a second.
    for (std::size_t start = 0; start + 200 < n;
         start += static_cast<std::size_t>(rate * (0.5 + 2.0 * uniform(random))))
        for (std::size_t i = 0; i < 192; ++i)
            ticks[start + i] +=
                static_cast<float>(0.5 * std::sin(kPi * i / 192.0) * std::sin(2.0 * kPi * 6800.0 * i / rate));
    for (std::size_t start = 0; start + 200 < n;
         start += static_cast<std::size_t>(rate * (0.02 + 0.14 * uniform(random))))
        for (std::size_t i = 0; i < 96; ++i) crackle[start + i] += static_cast<float>(1.8 * uniform(random) - 0.9);

    const TextureStatistics a = textureStatistics(air, rate), t = textureStatistics(ticks, rate),
                            c = textureStatistics(crackle, rate);
    for (double k : a.reportedKurtosis) EXPECT_NEAR(k, 3.0, 0.5);
    EXPECT_LT(a.largestKurtosisAbove1k, 3.6);
    EXPECT_LT(a.neighbourCorrelation, 0.3);
    EXPECT_GT(t.largestKurtosisAbove1k, 8.0);
    EXPECT_NEAR(t.reportedKurtosis[0], 3.0, 0.5);
    EXPECT_LT(t.neighbourCorrelation, 0.3);
    EXPECT_GT(c.neighbourCorrelation, 0.4);

    // The 3-7 kHz share: all of a tone inside the region, almost none of one below it.
    EXPECT_NEAR(textureStatistics(sine(5000.0, -10.0, 5.0, rate, 1).channels[0], rate).share3to7kDb, 0.0, 0.1);
    EXPECT_LT(textureStatistics(sine(500.0, -10.0, 5.0, rate, 1).channels[0], rate).share3to7kDb, -60.0);

    // Silence and bands above the file's Nyquist frequency have no statistics.
    const TextureStatistics quiet = textureStatistics(std::vector<float>(n, 0.0f), rate);
    EXPECT_TRUE(std::isnan(quiet.neighbourCorrelation));
    EXPECT_TRUE(std::isnan(quiet.share3to7kDb));
    EXPECT_TRUE(std::isnan(quiet.reportedKurtosis[0]));
    const TextureStatistics narrow = textureStatistics(std::vector<float>(air.begin(), air.begin() + 8 * 8000), 8000.0);
    EXPECT_TRUE(std::isnan(narrow.reportedKurtosis[3]));
    EXPECT_FALSE(std::isnan(narrow.reportedKurtosis[0]));
}

namespace {

std::string wavBytes(int format, int bits, int channels, const std::vector<std::uint8_t>& samples, bool extensible) {
    kivander::wavbytes::WavLayout w;
    w.format = extensible ? 0xFFFE : format;
    w.channels = channels;
    w.bits = bits;
    w.samples = samples;
    if (extensible) w.fmtTail = kivander::wavbytes::extensibleTail(format, bits);
    const kivander::wavbytes::Bytes bytes = kivander::wavbytes::wavBytes(w);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(AnalyseWav, ReadsEveryFormatTheRendererWritesAndRefusesOthers) {
    Audio a;
    // Stereo 16-bit: frames (0.5, -1), (0, 0.25).
    ASSERT_EQ(parseWav(wavBytes(1, 16, 2, {0x00, 0x40, 0x00, 0x80, 0, 0, 0x00, 0x20}, false), a), "");
    ASSERT_EQ(a.channels.size(), 2u);
    ASSERT_EQ(a.frames(), 2u);
    EXPECT_EQ(a.rate, 48000.0);
    EXPECT_EQ(a.channels[0][0], 0.5f);
    EXPECT_EQ(a.channels[1][0], -1.0f);
    EXPECT_EQ(a.channels[1][1], 0.25f);
    // Mono 24-bit in the extensible form: -0.5.
    ASSERT_EQ(parseWav(wavBytes(1, 24, 1, {0x00, 0x00, 0xC0}, true), a), "");
    EXPECT_EQ(a.channels[0][0], -0.5f);
    // 32-bit float.
    const float v = 0.125f;
    std::vector<std::uint8_t> raw(4);
    std::memcpy(raw.data(), &v, 4);
    ASSERT_EQ(parseWav(wavBytes(3, 32, 1, raw, false), a), "");
    EXPECT_EQ(a.channels[0][0], 0.125f);

    EXPECT_NE(parseWav("", a), "");
    EXPECT_NE(parseWav("RIFF\x04\0\0\0WAVE", a), "");
    EXPECT_NE(parseWav(wavBytes(1, 8, 1, {0x80}, false), a), ""); // 8-bit is not written by the renderer
    EXPECT_NE(parseWav(wavBytes(3, 64, 1, std::vector<std::uint8_t>(8), false), a), "");
    EXPECT_NE(readWav("/nonexistent/file.wav", a), "");
}

// The kind of a file is told by its first bytes; a damaged FLAC or Ogg
// stream is refused with the cause, as a damaged WAV is.
TEST(AnalyseAudio, TellsTheKindByContentAndRefusesDamagedStreams) {
    Audio a;
    ASSERT_EQ(parseAudio(wavBytes(1, 16, 1, {0x00, 0x40}, false), a), "");
    EXPECT_EQ(a.channels[0][0], 0.5f);
    const std::string junk(4096, '\x5a');
    EXPECT_EQ(parseAudio("fLaC" + junk, a).rfind("not a readable FLAC stream", 0), 0u) << parseAudio("fLaC" + junk, a);
    EXPECT_EQ(parseAudio("OggS" + junk, a), "not an Ogg Vorbis stream");
    EXPECT_EQ(parseAudio("ID3" + junk, a), "not a WAV, FLAC or Ogg Vorbis file");
    EXPECT_EQ(parseAudio("", a), "not a RIFF/WAVE file");
    EXPECT_EQ(a.frames(), 0u);
}

// The tool refuses what it cannot measure, naming the file and the cause,
// rather than printing a row of -inf with exit status 0.
TEST(AnalyseTool, RefusesWhatItCannotMeasure) {
    const std::filesystem::path dir = std::filesystem::path(KIVANDER_TOOL_TEST_DIR) / "AnalyseTool";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    const auto pcm16 = [](double seconds) {
        std::vector<std::uint8_t> samples;
        for (int i = 0; i < static_cast<int>(seconds * 48000); ++i) {
            const auto v = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(2.0 * kPi * 1000.0 * i / 48000.0)));
            samples.push_back(static_cast<std::uint8_t>(v & 0xff));
            samples.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
        }
        return wavBytes(1, 16, 1, samples, false);
    };
    const std::string second = write("second.wav", pcm16(1.0));
    const std::string whole = pcm16(1.0);
    struct Case {
        std::string arguments;
        std::string message; // empty: measured, exit 0
    };
    const Case cases[] = {
        {write("empty.wav", ""), "empty.wav: not a RIFF/WAVE file"},
        {write("header.wav", pcm16(0.0)), "header.wav: holds no audio"},
        {write("truncated.wav", whole.substr(0, whole.size() / 2)),
         "truncated.wav: truncated: the data chunk declares 96000 bytes"},
        {write("short.wav", pcm16(0.1)), "short.wav: 0.10 s of audio is too short to measure"},
        {"--skip 1 " + second, "second.wav: --skip 1.00 reaches the end of the file (1.00 s)"},
        {"--skip 30 " + second, "reaches the end of the file"},
        {"--skip 0.8 " + second, "0.20 s of audio after --skip is too short to measure"},
        {(dir / "missing.wav").string(), "missing.wav: No such file or directory"},
        {dir.string(), "AnalyseTool: Is a directory"},
        {"--skip 0.5 " + second, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string command = std::string(KIVANDER_ANALYSE_TOOL) + " " + c.arguments + " >" +
                                    (dir / "out").string() + " 2>" + (dir / "err").string();
        const int status = std::system(command.c_str());
        std::stringstream out, err;
        out << std::ifstream(dir / "out").rdbuf();
        err << std::ifstream(dir / "err").rdbuf();
        if (c.message.empty()) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << err.str();
            EXPECT_EQ(out.str().find("inf"), std::string::npos) << out.str();
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 2);
            EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
            EXPECT_EQ(out.str(), "");
        }
    }

    // Every file is measured; each failure is named, and the status tells.
    const std::string both =
        "'" + second + "' '" + (dir / "missing.wav").string() + "' '" + write("empty.wav", "") + "' '" + second + "'";
    const int status = std::system((std::string(KIVANDER_ANALYSE_TOOL) + " " + both + " >" + (dir / "out").string() +
                                    " 2>" + (dir / "err").string())
                                       .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 2);
    std::stringstream outStream, errStream;
    outStream << std::ifstream(dir / "out").rdbuf();
    errStream << std::ifstream(dir / "err").rdbuf();
    const std::string out = outStream.str(), err = errStream.str();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_NE(err.find("missing.wav: No such file or directory\n"), std::string::npos) << err;
    EXPECT_NE(err.find("empty.wav: not a RIFF/WAVE file\n"), std::string::npos) << err;
    EXPECT_NE(err.find("kivander-analyse: 2 of 4 files could not be measured\n"), std::string::npos) << err;
}
