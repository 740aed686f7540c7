// The whole engine as the browser page plays it: "bonfire" at the pad's
// centre, binaural stereo at 48 kHz in 256-sample hops. bench/web/bench-web.py
// sets this figure beside the same engine compiled to WebAssembly.
#include <benchmark/benchmark.h>

#include "bench/RealTime.h"
#include "engine/AmbienceEngine.h"

using namespace kivander;

namespace {

constexpr int kRate = 48000;
constexpr int kHopSamples = 256;

void WholeEngineBonfire(benchmark::State& state) {
    AmbienceEngine engine(7);
    engine.setInputGain(4.0f);
    engine.setOutputLayout(1);
    engine.loadFactoryPreset(4);
    engine.setSampleRate(kRate);
    engine.setWidth(0.5f);
    engine.setXY(0.5f, 0.5f);
    float left[kHopSamples], right[kHopSamples];
    float* out[2] = {left, right};
    for (auto _ : state) {
        engine.renderBlock(out, 2, kHopSamples);
        benchmark::DoNotOptimize(left);
    }
    bench::reportRealTime(state, kHopSamples, kRate);
}
BENCHMARK(WholeEngineBonfire);

} // namespace
