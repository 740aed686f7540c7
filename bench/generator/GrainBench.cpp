// Cost of one grain block (both grain streams and the reverb over 8 channels
// of 2048 samples) as x real time at a 48 kHz engine rate, for a typical and
// for the densest stream; plus the reverb alone and the one-off cost of a
// pack change.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/RealTime.h"
#include "generator/GrainReverb.h"
#include "generator/GrainStream.h"

using namespace kivander;

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 8;

GrainStreamParams streamParams(const char* pack, float rate) {
    GrainStreamParams p{};
    p.levelDb = 0.0f;
    p.pitchMin = 0.5f;
    p.pitchMax = 1.5f;
    p.evenness = 5.0f;
    p.rate = rate;
    p.densityMod = 0.5f;
    std::strncpy(p.packName, pack, kPackNameSize);
    return p;
}

struct GrainBlock {
    RandomSource random{1};
    std::unique_ptr<GrainStream[]> streams{new GrainStream[2]};
    GrainReverb reverb;
    std::vector<float> storage = std::vector<float>(kChannels * kGrainBlockSize);
    float* buffers[kChannels];

    GrainBlock(float rate) {
        for (int c = 0; c < kChannels; ++c) buffers[c] = storage.data() + c * kGrainBlockSize;
        streams[0].setParameters(streamParams("Drops03.gpack", rate));
        streams[1].setParameters(streamParams("Cracs09.gpack", rate));
        reverb.setParameters(44100.0f, 0.5f, 0.3f);
    }
    void run() {
        std::fill(storage.begin(), storage.end(), 0.0f);
        for (int s = 0; s < 2; ++s) streams[s].render(buffers, kChannels, 0.5f, 1.0f, random);
        reverb.process(buffers, kChannels, kGrainBlockSize);
    }
};

// rate 200: a busy preset; rate 5000: every one of the 2 x 250 voices playing.
void GrainBlockStreamsAndReverb(benchmark::State& state) {
    GrainBlock block(static_cast<float>(state.range(0)));
    for (int warm = 0; warm < 20; ++warm) block.run();
    for (auto _ : state) {
        block.run();
        benchmark::DoNotOptimize(block.storage.data());
    }
    bench::reportRealTime(state, kGrainBlockSize, kRate);
}
BENCHMARK(GrainBlockStreamsAndReverb)->Arg(200)->Arg(5000);

void GrainReverbBlock(benchmark::State& state) {
    GrainBlock block(0.0f);
    for (auto _ : state) {
        block.reverb.process(block.buffers, kChannels, kGrainBlockSize);
        benchmark::DoNotOptimize(block.storage.data());
    }
    bench::reportRealTime(state, kGrainBlockSize, kRate);
}
BENCHMARK(GrainReverbBlock);

// Clearing and refilling the 4,000,000-byte pool, in the block where a preset changes pack.
void GrainPackChange(benchmark::State& state) {
    GrainStream stream;
    const char* names[] = {"Cracs05.gpack", "Bubbles01.gpack"};
    int k = 0;
    for (auto _ : state) {
        stream.loadPack(names[k ^= 1]);
        benchmark::DoNotOptimize(stream.pool.get());
    }
}
BENCHMARK(GrainPackChange);

} // namespace
