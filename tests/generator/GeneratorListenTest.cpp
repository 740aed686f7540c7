// Renders a hand-made texture (a broad noise floor with two resonances) and
// checks in its short-time spectra that the resonances stand out and wander.
// The render is also written to generator_texture.wav in the working folder
// (the build tree under ctest) for listening and spectrograms:
//   sox generator_texture.wav -n spectrogram -o generator_texture.png
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "generator/AmbienceGenerator.h"
#include "generator/RealFft.h"

using namespace kivander;

namespace {

// kRate is both the rate written into the WAV header and the rate used to turn bins into hertz.
// kRate × kSeconds = 882000 is the least number of samples rendered.
constexpr int kRate = 44100;
constexpr int kSeconds = 20;

// Writes a stereo 32-bit float WAV with an 18-byte fmt chunk (format 3, no extension bytes) and
// then the samples interleaved left, right. The right channel must be at least as long as the
// left. If the file cannot be opened, ASSERT_NE fails and returns from this void function before
// anything is written.
void writeFloatWav(const char* path, const std::vector<float>& left, const std::vector<float>& right) {
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    auto u32 = [f](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    // Frames × 2 channels × 4 bytes. The 882176 rendered frames give 7057408 bytes.
    const std::uint32_t bytes = static_cast<std::uint32_t>(left.size() * 2 * sizeof(float));
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after this field: "WAVE" (4) + the fmt header (8) + the fmt
    // body (18) + the data header (8) = 38, plus the sample bytes.
    u32(38 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(18);
    u16(3); // IEEE float
    u16(2);
    u32(kRate);
    // Byte rate = rate × channels × bytes per sample = 44100 × 2 × 4 = 352800. The block align
    // below is 8 bytes per stereo frame.
    u32(kRate * 2 * sizeof(float));
    u16(2 * sizeof(float));
    u16(32);
    u16(0); // no extension
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (std::size_t i = 0; i < left.size(); ++i) {
        std::fwrite(&left[i], sizeof(float), 1, f);
        std::fwrite(&right[i], sizeof(float), 1, f);
    }
    std::fclose(f);
}

} // namespace

TEST(GeneratorListen, ResonancesStandOutOfTheFloorAndWander) {
    auto g = std::make_unique<AmbienceGenerator>(2024);
    BandParams band;
    band.gainDb = 20.0f;
    // Every band sits at -60 dB under a 20 dB gain, which is the broad floor the resonances must
    // rise above.
    for (float& d : band.bandDb) d = -60.0f;
    band.jitter = 0.3f;
    g->sources.band.setParameters(band);
    g->sources.peaks[0].setParameters({-40.0f, -46.0f, 700.0f, 300.0f, 1.0f, 0.6f});
    g->sources.peaks[1].setParameters({-46.0f, -50.0f, 2500.0f, 800.0f, 3.0f, 0.8f});
    // The remaining peaks get -140 dB levels and zero for every other field, leaving the two
    // resonances set above.
    for (int p = 2; p < kNumPeaks; ++p) g->sources.peaks[p].setParameters({-140.0f, -140.0f, 0, 0, 0, 0});

    std::vector<float> left, right;
    std::vector<float> block(2 * 512);
    // Both channel pointers point into one 1024-float buffer: channel 0 is its first half and
    // channel 1 its second.
    float* out[2] = {block.data(), block.data() + 512};
    // Whole 512-sample blocks run until 20 s is reached. The last block overshoots, so each
    // channel holds 1723 × 512 = 882176 samples.
    for (int done = 0; done < kRate * kSeconds; done += 512) {
        g->process(out, 2, 512);
        left.insert(left.end(), out[0], out[0] + 512);
        right.insert(right.end(), out[1], out[1] + 512);
    }
    writeFloatWav("generator_texture.wav", left, right);

    // Spectra of 2048 samples (21.5 Hz per bin), averaged over half seconds.
    constexpr int kSize = 2048;
    constexpr int kAverage = 10;
    RealFft fft(kSize);
    std::vector<RealFft::Bin> bins(kSize / 2 + 1);
    // Rounds a frequency to the nearest bin: 650 Hz → 30.2 + 0.5 → 30 and 1650 Hz → 76.6 + 0.5 →
    // 77. The floor band 4000..4500 Hz maps to bins 186..208 (23 bins, with 209 excluded).
    const auto binOf = [](float hz) { return static_cast<int>(hz / kRate * kSize + 0.5f); };
    std::vector<float> peakHz;
    double peakToFloorDb = 0.0;
    // 882176 / 2048 = 430 whole frames, which the loop groups into 43 half-second groups of 10.
    const int frames = static_cast<int>(left.size()) / kSize;
    for (int start = 0; start + kAverage <= frames; start += kAverage) {
        std::vector<double> power(kSize / 2 + 1, 0.0);
        for (int fr = start; fr < start + kAverage; ++fr) {
            // Frames do not overlap, no window is applied beyond what RealFft does, and only the
            // left channel is analysed.
            fft.forward(left.data() + static_cast<std::size_t>(fr) * kSize, bins.data());
            for (std::size_t k = 0; k < bins.size(); ++k) power[k] += bins[k].re * bins[k].re + bins[k].im * bins[k].im;
        }
        // Peak 0 lives between 700 Hz and 700 + 3 x 300 Hz.
        const int lo = binOf(650.0f), hi = binOf(1650.0f);
        // Searches bins lo..hi inclusive; the +1 makes hi part of the range.
        const int top = static_cast<int>(std::max_element(power.begin() + lo, power.begin() + hi + 1) - power.begin());
        // Converts the strongest bin back to hertz. For example, bin 33 × 44100 / 2048 ≈ 710.6 Hz.
        peakHz.push_back(static_cast<float>(top) * kRate / kSize);
        double floor = 0.0;
        for (int k = binOf(4000.0f); k < binOf(4500.0f); ++k) floor += power[k];
        floor /= binOf(4500.0f) - binOf(4000.0f);
        // Gives the peak bin's power over the mean floor power in dB, summed here and divided by
        // the 43 groups below.
        peakToFloorDb += 10.0 * std::log10(power[top] / floor);
    }
    peakToFloorDb /= static_cast<double>(peakHz.size());
    const auto [low, high] = std::minmax_element(peakHz.begin(), peakHz.end());
    EXPECT_GT(peakToFloorDb, 15.0);
    // 200 Hz is about 9.3 bins. The strongest bin must move at least that far between the quietest
    // and busiest group positions over the 20 s.
    EXPECT_GT(*high - *low, 200.0f) << "the resonance should wander";
}
