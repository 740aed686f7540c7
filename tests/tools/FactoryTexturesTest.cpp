// The factory textures measured as a listener would judge them, on seeded
// renders of the engine: the river has audible events over its rush; the
// winds swell slowly instead of pumping about once a second, their bands do
// not all move together and their spectra sit low; the loud corners of the
// fire and bubble textures keep their crackles and bubbles, and the fires
// crackle across the spectrum as real fire does.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "apps/analyse/Descriptors.h"
#include "engine/AmbienceEngine.h"
#include "generator/RealFft.h"

using namespace kivander;
using namespace kivander::analyse;

namespace {

constexpr int kRate = 48000;
constexpr double kSkip = 2.0; // the texture filling in

// A stereo render of a factory program at a pad point, without its first seconds.
Audio render(int program, float x, float y, double seconds) {
    auto engine = std::make_unique<AmbienceEngine>(20261213);
    engine->setSampleRate(kRate);
    engine->setOutputLayout(1);
    engine->loadFactoryPreset(static_cast<std::int16_t>(program));
    engine->setXY(x, y);
    Audio audio;
    audio.rate = kRate;
    audio.channels.assign(2, {});
    std::vector<float> left(512), right(512);
    float* out[2] = {left.data(), right.data()};
    const auto total = static_cast<long>((seconds + kSkip) * kRate);
    for (long done = 0; done < total; done += 512) {
        engine->renderBlock(out, 2, 512);
        if (done < static_cast<long>(kSkip * kRate)) continue;
        audio.channels[0].insert(audio.channels[0].end(), left.begin(), left.end());
        audio.channels[1].insert(audio.channels[1].end(), right.begin(), right.end());
    }
    return audio;
}

std::vector<float> mono(const Audio& a) {
    std::vector<float> m(a.frames());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (a.channels[0][i] + a.channels[1][i]);
    return m;
}

double mean(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

double spread(const std::vector<double>& v) {
    const double m = mean(v);
    double s = 0.0;
    for (double x : v) s += (x - m) * (x - m);
    return v.empty() ? 0.0 : std::sqrt(s / static_cast<double>(v.size()));
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double ma = mean(a), mb = mean(b);
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Levels in dB of consecutive frames of `frame` samples.
std::vector<double> frameLevels(const std::vector<float>& x, std::size_t frame) {
    std::vector<double> levels;
    for (std::size_t start = 0; start + frame <= x.size(); start += frame) {
        double power = 1e-20;
        for (std::size_t i = start; i < start + frame; ++i) power += static_cast<double>(x[i]) * x[i] / frame;
        levels.push_back(10.0 * std::log10(power));
    }
    return levels;
}

// Spread in dB of the levels of 250 ms frames within 4 s windows, averaged
// over the windows: how much the texture pumps in the short run.
double shortLevelSpread(const std::vector<float>& x) {
    const std::vector<double> levels = frameLevels(x, kRate / 4);
    std::vector<double> spreads;
    for (std::size_t w = 0; w + 16 <= levels.size(); w += 16)
        spreads.push_back(spread(std::vector<double>(levels.begin() + w, levels.begin() + w + 16)));
    return mean(spreads);
}

// Mean correlation of neighbouring bands' envelopes within 4 s windows, for
// 20 bands evenly spaced on the ERB scale from 100 Hz to 10 kHz (spectra of
// 1024 samples every 512).
double neighbourBandCorrelation(const std::vector<float>& x) {
    constexpr int kSize = 1024, kHopSize = 512, kBands = 20;
    RealFft fft(kSize);
    std::vector<float> frame(kSize), window(kSize);
    for (int t = 0; t < kSize; ++t) window[t] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * t / kSize));
    std::vector<RealFft::Bin> bins(kSize / 2 + 1);
    auto erb = [](double hz) { return 21.4 * std::log10(1.0 + 0.00437 * hz); };
    auto fromErb = [](double e) { return (std::pow(10.0, e / 21.4) - 1.0) / 0.00437; };
    std::vector<int> edges;
    for (int b = 0; b <= kBands; ++b) {
        const double hz = fromErb(erb(100.0) + (erb(10000.0) - erb(100.0)) * b / kBands);
        edges.push_back(
            std::max(static_cast<int>(std::ceil(hz * kSize / kRate)), edges.empty() ? 0 : edges.back() + 1));
    }
    std::vector<std::vector<double>> envelopes(kBands);
    for (std::size_t start = 0; start + kSize <= x.size(); start += kHopSize) {
        for (int t = 0; t < kSize; ++t) frame[t] = x[start + t] * window[t];
        fft.forward(frame.data(), bins.data());
        for (int b = 0; b < kBands; ++b) {
            double power = 0.0;
            for (int k = edges[b]; k < edges[b + 1]; ++k) power += bins[k].re * bins[k].re + bins[k].im * bins[k].im;
            envelopes[b].push_back(std::sqrt(power));
        }
    }
    const std::size_t window4s = 4 * kRate / kHopSize;
    std::vector<double> perWindow;
    for (std::size_t w = 0; w + window4s <= envelopes[0].size(); w += window4s) {
        std::vector<double> pairs;
        for (int b = 0; b + 1 < kBands; ++b)
            pairs.push_back(correlation(
                std::vector<double>(envelopes[b].begin() + w, envelopes[b].begin() + w + window4s),
                std::vector<double>(envelopes[b + 1].begin() + w, envelopes[b + 1].begin() + w + window4s)));
        perWindow.push_back(mean(pairs));
    }
    return mean(perWindow);
}

} // namespace

TEST(FactoryTextures, MeasureAsTheirNamesPromise) {
    struct Case {
        const char* name;
        int program;
        float x, y;
        double seconds;
        double minOnsets;      // transients above 1 kHz per second
        double maxLevelSpread; // dB, 250 ms frames within 4 s windows
        double maxBandCorrelation;
        double maxCentroid; // Hz
    };
    // Before the rework: river 0 onsets/s; wind, breeze and tornado spread
    // 3.2-3.7 dB and correlate 0.40-0.52, breeze's centroid 1.15 kHz;
    // fireball at X = 1 0-0.2 onsets/s and bubbles at (1, 1) 0.
    const Case cases[] = {
        {"river", 2, 0.5f, 0.5f, 24.0, 0.6, 2.0, 1.0, 3000.0},
        {"wind", 6, 0.5f, 0.5f, 16.0, 0.0, 1.8, 0.34, 700.0},
        {"wind", 6, 1.0f, 1.0f, 16.0, 0.0, 1.8, 0.36, 700.0},
        {"breeze", 7, 0.5f, 0.5f, 16.0, 0.0, 1.6, 0.32, 800.0},
        {"tornado", 8, 0.5f, 0.5f, 16.0, 0.0, 1.8, 0.40, 550.0},
        {"fireball", 5, 1.0f, 0.0f, 12.0, 1.2, 3.0, 1.0, 1600.0},
        {"fireball", 5, 1.0f, 1.0f, 12.0, 1.2, 3.0, 1.0, 1600.0},
        {"bubbles", 1, 1.0f, 1.0f, 16.0, 0.5, 3.0, 1.0, 2000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        const Audio audio = render(c.program, c.x, c.y, c.seconds);
        const Descriptors d = describe(audio);
        const std::vector<float> m = mono(audio);
        EXPECT_GE(d.transients, c.minOnsets);
        EXPECT_LE(shortLevelSpread(m), c.maxLevelSpread);
        EXPECT_LE(neighbourBandCorrelation(m), c.maxBandCorrelation);
        EXPECT_LE(d.centroid, c.maxCentroid);
    }
}

// The winds' gusts swell and fall over longer than the 4 s windows above:
// over a minute the level varies well beyond its short-run spread.
TEST(FactoryTextures, WindsSwellSlowly) {
    for (int program : {6, 7, 8}) {
        SCOPED_TRACE(program);
        const std::vector<float> m = mono(render(program, 0.5f, 0.5f, 60.0));
        const double longRun = spread(frameLevels(m, kRate / 4));
        EXPECT_GE(longRun, 1.5 * shortLevelSpread(m));
    }
}

// A real crackle is broadband: in recordings of fire neighbouring bands'
// envelopes rise together (about 0.5) and the bands from 3 to 7 kHz hold
// about -16.7 dB of the power. The fires keep that at all nine anchors, the
// quiet corner included, where a swelling glow (flame, bonfire) or the
// surging roar (fireball) stands in for the resting crackles. Where few
// grains carry 3-7 kHz an 18 s take's share moves by up to 1.5 dB from one
// seed to the next, so it may stray 2.5 dB here.
TEST(FactoryTextures, FiresCrackleAcrossTheSpectrumAtEveryAnchor) {
    for (int program : {3, 4, 5}) {
        for (int a = 0; a < 9; ++a) {
            const float x = 0.5f * static_cast<float>(a % 3), y = 0.5f * static_cast<float>(a / 3);
            SCOPED_TRACE("program " + std::to_string(program) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                         ")");
            const TextureStatistics t = textureStatistics(mono(render(program, x, y, 18.0)), kRate);
            EXPECT_GE(t.neighbourCorrelation, 0.40);
            EXPECT_NEAR(t.share3to7kDb, -16.7, 2.5);
        }
    }
}
