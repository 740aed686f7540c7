// Cost of the spectral-noise generator, 8 channels at 48 kHz in 512-sample
// blocks, as x real time (seconds of audio per second of CPU). The inverse
// FFTs alone are measured on the same schedule, so their share of the
// generator's cost is GeneratorProcess's ratio divided by theirs.
#include <benchmark/benchmark.h>
#include <kiss_fftr.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "generator/AmbienceGenerator.h"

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

void setRealTimeCounter(benchmark::State& state) {
    state.counters["xRealTime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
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
    setRealTimeCounter(state);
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
    setRealTimeCounter(state);
}
BENCHMARK(EnvelopeBuild);

void InverseFfts(benchmark::State& state) {
    std::unique_ptr<kiss_fftr_state, void (*)(void*)> plan(kiss_fftr_alloc(kFftSize, 1, nullptr, nullptr), std::free);
    std::vector<kiss_fft_cpx> spectrum(kNumBins, kiss_fft_cpx{0.25f, -0.5f});
    std::vector<float> frame(kFftSize);
    for (auto _ : state) {
        for (int i = 0; i < kBlock / kHop * kSourceChannels; ++i) kiss_fftri(plan.get(), spectrum.data(), frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    setRealTimeCounter(state);
}
BENCHMARK(InverseFfts);

} // namespace
