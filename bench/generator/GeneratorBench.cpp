// Cost of the spectral-noise generator, 8 channels at 48 kHz in 512-sample
// blocks, as x real time. Its inverse transforms alone are measured on the
// same schedule (TransformFloor), so their share of the generator's cost is
// GeneratorProcess's ratio divided by theirs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/RealTime.h"
#include "generator/AmbienceGenerator.h"
#include "generator/RealFft.h"

using namespace kivander;

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;

// The densest envelope the presets reach: every band sounding and flickering,
// four peaks with the widest flat tops and slowest skirts.
void loadDenseEnvelope(SourceSet& s) {
    BandParams band;
    band.gainDb = 40.0f;
    for (float& d : band.bandDb) d = -60.0f;
    band.jitter = 1.0f;
    s.band.setParameters(band);
    for (int p = 0; p < kNumPeaks; ++p)
        s.peaks[p].setParameters({-20.0f, -20.0f, 600.0f + 1200.0f * p, 100.0f, 116.0f, 0.905f});
}

void GeneratorProcess(benchmark::State& state) {
    auto g = std::make_unique<AmbienceGenerator>(1);
    g->setSampleRate(kRate);
    loadDenseEnvelope(g->sources);
    std::vector<float> storage(kSourceChannels * kBlock);
    float* out[kSourceChannels];
    for (int c = 0; c < kSourceChannels; ++c) out[c] = storage.data() + c * kBlock;
    for (auto _ : state) {
        g->process(out, kSourceChannels, kBlock);
        benchmark::DoNotOptimize(storage.data());
    }
    bench::reportRealTime(state, kBlock, kRate);
}
BENCHMARK(GeneratorProcess);

void EnvelopeBuild(benchmark::State& state) {
    RandomSource random(1);
    SourceSet sources(random);
    sources.setSampleRate(kRate);
    loadDenseEnvelope(sources);
    float envelope[kNumBins];
    for (auto _ : state) {
        for (int hop = 0; hop < kBlock / kHop; ++hop) {
            std::fill(envelope, envelope + kNumBins, 0.0f);
            sources.buildEnvelope(envelope);
        }
        benchmark::DoNotOptimize(envelope);
    }
    bench::reportRealTime(state, kBlock, kRate);
}
BENCHMARK(EnvelopeBuild);

// The floor under the whole plug-in: eight inverse transforms of size 1024
// per 256-sample hop and nothing else. The transform uses its input as
// scratch, so each one starts by copying the spectrum in, as any caller must
// fill it.
void TransformFloor(benchmark::State& state) {
    RealFft fft(kFftSize);
    const std::vector<RealFft::Bin> source(static_cast<std::size_t>(kNumBins), RealFft::Bin{0.25f, -0.5f});
    alignas(RealFft::kAlignment) RealFft::Bin spectrum[kNumBins];
    alignas(RealFft::kAlignment) float frame[kFftSize];
    for (auto _ : state) {
        for (int i = 0; i < kBlock / kHop * kSourceChannels; ++i) {
            std::copy(source.begin(), source.end(), spectrum);
            fft.inverse(spectrum, frame);
        }
        benchmark::DoNotOptimize(frame);
    }
    bench::reportRealTime(state, kBlock, kRate);
}
BENCHMARK(TransformFloor);

} // namespace
