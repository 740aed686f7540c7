// The whole plug-in's processBlock as x real time, with the densest factory
// preset (bonfire at the pad centre): every output configuration at 48 kHz
// in 512-sample blocks, and Stereo and 7.1 also at 96 and 192 kHz and in
// 32-sample blocks. After the tables come, from the same run, each of those
// against the transform floor (TransformFloor: the generator's inverse
// transforms alone) and the peak resident memory of one instance.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/RealTime.h"
#include "processor/SylvixAudioProcessor.h"

using namespace kivander;

namespace {

constexpr int kBonfire = 4;
constexpr int kStereo = 1;
constexpr int k71 = 5;

struct Player {
    SylvixAudioProcessor processor{HostKind::other, 7};
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    Player(int config, double rate, int block) : buffer(kOutputConfigs[config].channels, block) {
        const int channels = kOutputConfigs[config].channels;
        processor.setPlayConfigDetails(channels, channels, rate, block);
        processor.setOutputConfig(config);
        processor.setCurrentProgram(kBonfire);
        processor.setParameter(paramX, 0.5f);
        processor.setParameter(paramY, 0.5f);
        processor.prepareToPlay(rate, block);
    }
    void play() { processor.processBlock(buffer, midi); }
};

void processBlock(benchmark::State& state) {
    const int config = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    juce::ScopedJuceInitialiser_GUI juce;
    Player player(config, rate, block);
    for (auto _ : state) {
        player.play();
        benchmark::DoNotOptimize(player.buffer.getReadPointer(0));
    }
    state.SetLabel(kOutputConfigs[config].label);
    bench::reportRealTime(state, block, rate);
}
BENCHMARK(processBlock)
    ->ArgNames({"config", "rate", "block"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, kNumOutputConfigs - 1, 1), {48000}, {512}})
    ->ArgsProduct({{kStereo, k71}, {96000, 192000}, {512}})
    ->ArgsProduct({{kStereo, k71}, {48000}, {32}})
    ->Unit(benchmark::kMicrosecond);

// Peak resident set of this process in MB.
double peakResidentMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// Measured before any benchmark has run, so the peak is that of a process
// holding one instance that has played ten seconds.
struct Memory {
    double process = 0.0;
    double instance = 0.0;
};

Memory measureOneInstance() {
    juce::ScopedJuceInitialiser_GUI juce;
    const double before = peakResidentMb();
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    Player player(kStereo, rate, block);
    for (int done = 0; done < 10 * static_cast<int>(rate); done += block) player.play();
    const double after = peakResidentMb();
    return {after, after - before};
}

// Prints the tables as usual and keeps each run's x real time for the
// summary at the end.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    explicit SummaryReporter(Memory m) : memory(m) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto counter = run.counters.find("x_real_time");
            if (run.run_type != Run::RT_Iteration || counter == run.counters.end()) continue;
            // With repetitions, the best one: the least disturbed by other work on the machine.
            const auto known = ratios.find(run.benchmark_name());
            if (known == ratios.end()) {
                ratios[run.benchmark_name()] = {counter->second.value, run.report_label};
                order.push_back(run.benchmark_name());
            } else if (counter->second.value > known->second.value) {
                known->second.value = counter->second.value;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::FILE* out = stdout;
        const auto floor = ratios.find("TransformFloor");
        if (floor != ratios.end()) {
            const double floor48 = floor->second.value;
            std::fprintf(out,
                         "\nTransform floor at 48 kHz: %.0fx real time. Cost against the floor at the same rate:\n",
                         floor48);
            for (const std::string& run : order) {
                const Ratio& r = ratios[run];
                int config = 0, rate = 0, block = 0;
                if (std::sscanf(run.c_str(), "processBlock/config:%d/rate:%d/block:%d", &config, &rate, &block) != 3)
                    continue;
                const double floorAtRate = floor48 * 48000.0 / rate;
                std::fprintf(out, "  %-27s %6d Hz %4d samples %7.0fx real time  plug-in : floor = %5.2f\n",
                             r.label.c_str(), rate, block, r.value, floorAtRate / r.value);
            }
            const auto generator = ratios.find("GeneratorProcess");
            if (generator != ratios.end())
                std::fprintf(out, "  %-27s  48000 Hz  512 samples %7.0fx real time  generator : floor = %5.2f\n",
                             "generator alone", generator->second.value, floor48 / generator->second.value);
        }
        for (int config : {kStereo, k71}) {
            const auto small = ratios.find(name(config, 48000, 32));
            const auto large = ratios.find(name(config, 48000, 512));
            if (small != ratios.end() && large != ratios.end())
                std::fprintf(out, "%s: 32-sample blocks cost %.2fx as much per sample as 512-sample blocks\n",
                             kOutputConfigs[config].label, large->second.value / small->second.value);
        }
        std::fprintf(
            out,
            "Peak resident memory with one instance (Stereo, 10 s played): %.1f MB, %.1f MB of it for the instance\n",
            memory.process, memory.instance);
    }

private:
    struct Ratio {
        double value;
        std::string label;
    };
    static std::string name(int config, int rate, int block) {
        return "processBlock/config:" + std::to_string(config) + "/rate:" + std::to_string(rate) +
               "/block:" + std::to_string(block);
    }
    Memory memory;
    std::map<std::string, Ratio> ratios;
    std::vector<std::string> order; // as the runs came
};

} // namespace

int main(int argc, char** argv) {
    const Memory memory = measureOneInstance();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter(memory);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
