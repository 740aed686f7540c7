// Cost of the loop layers: nine layers playing at once, as x real time at
// 44.1 kHz in 512-sample blocks.
// Fractional steps take the interpolating path on every sample; speed 1
// takes the contiguous path.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/RealTime.h"
#include "engine/LayerBank.h"

using namespace kivander;

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 512;

void runLayers(benchmark::State& state, bool fractional) {
    auto bank = std::make_unique<LayerBank>();
    for (int k = 0; k < kNumLayers; ++k) {
        LoopLayer& layer = bank->layers[k];
        layer.loadLoop(k % 2 == 0 ? "Fire/Flame.wav" : "Fire/Ashes.wav");
        layer.setParams({-12.0f, fractional ? 0.55f + 0.13f * static_cast<float>(k) : 1.0f});
    }
    std::vector<float> storage(2 * kBlock, 0.0f);
    float* sources[2] = {storage.data(), storage.data() + kBlock};
    for (auto _ : state) {
        bank->process(sources, kBlock);
        benchmark::DoNotOptimize(storage.data());
        benchmark::ClobberMemory();
    }
    bench::reportRealTime(state, kBlock, kRate);
}

void NineLayersFractionalSteps(benchmark::State& state) { runLayers(state, true); }
void NineLayersSpeedOne(benchmark::State& state) { runLayers(state, false); }

} // namespace

BENCHMARK(NineLayersFractionalSteps);
BENCHMARK(NineLayersSpeedOne);
