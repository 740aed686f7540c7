// processBlock cost per output configuration at 48 kHz in 512-sample blocks,
// reported as "x real time" (seconds of audio rendered per second of CPU).
#include <benchmark/benchmark.h>

#include "processor/SylvixAudioProcessor.h"

using namespace kivander;

static void processBlock(benchmark::State& state) {
    const int config = static_cast<int>(state.range(0));
    const int channels = kOutputConfigs[config].channels;
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    juce::ScopedJuceInitialiser_GUI juce;
    SylvixAudioProcessor processor(HostKind::other, 7);
    processor.setPlayConfigDetails(channels, channels, rate, block);
    processor.idxOutputConfig = config;
    processor.setCurrentProgram(4);
    processor.setParameter(paramX, 0.5f);
    processor.setParameter(paramY, 0.5f);
    processor.prepareToPlay(rate, block);
    juce::AudioBuffer<float> buffer(channels, block);
    juce::MidiBuffer midi;
    for (auto _ : state) {
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    state.SetLabel(kOutputConfigs[config].label);
    state.counters["x_real_time"] = benchmark::Counter(block / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(processBlock)->DenseRange(0, kNumOutputConfigs - 1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
