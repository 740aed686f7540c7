// Spatial output per 512-sample block at 48 kHz, reported as x real time.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/RealTime.h"
#include "engine/BinauralDownmix.h"
#include "engine/Spatialiser.h"

using namespace kivander;

namespace {

// Each iteration renders 512 samples, so at 48 kHz it counts as 512 / 48000 ≈ 10.7 ms of audio
// toward x_real_time.
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// Owns `channels` blocks of kBlock samples of seeded noise, plus the float* array that render and
// process take. The fixed seed gives every run the same input. The inner vectors are sized once in
// the initialiser, so the pointers taken afterwards stay valid.
struct Buffers {
    std::vector<std::vector<float>> data;
    std::vector<float*> ptrs;
    explicit Buffers(int channels) : data(static_cast<std::size_t>(channels), std::vector<float>(kBlock)) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (auto& ch : data) {
            for (float& v : ch) v = noise(rng);
            ptrs.push_back(ch.data());
        }
    }
};

// Eight sources into the 7.1 ring at the plug-in's input gain, Width 0.3.
struct Ring71 {
    // Declared before spatialiser, because the spatialiser is given a pointer to this member.
    SpeakerLayout layout;
    Spatialiser spatialiser;
    Ring71() {
        layout.setLayout(5);
        spatialiser.init(8);
        spatialiser.layout = &layout;
        spatialiser.inputGain = 4.0f;
        spatialiser.setWidth(0.3f);
    }
    // No copies: spatialiser.layout points at this object's own layout, and a copy would still
    // point at the original's.
    Ring71(const Ring71&) = delete;
};

// Eight sources into the 7.1 ring with Angle turning every block, so every
// gain keeps gliding.
void SpatialiserMovingGains(benchmark::State& state) {
    Ring71 ring;
    Spatialiser& spatialiser = ring.spatialiser;
    Buffers sources(8);
    Buffers speakers(8);
    float angle = 0.0f;
    for (auto _ : state) {
        // Grows by 7 every block, so each render starts with a new target.
        angle += 7.0f;
        spatialiser.setAngle(angle);
        spatialiser.render(sources.ptrs.data(), speakers.ptrs.data(), kBlock);
        benchmark::DoNotOptimize(speakers.data[0].data());
    }
    bench::reportRealTime(state, kBlock, kRate);
}
BENCHMARK(SpatialiserMovingGains);

// Settled gains: the pan only multiplies and adds.
void SpatialiserSettled(benchmark::State& state) {
    Ring71 ring;
    Spatialiser& spatialiser = ring.spatialiser;
    spatialiser.setAngle(40.0f);
    Buffers sources(8);
    Buffers speakers(8);
    // Forty untimed blocks (40 × 512 = 20480 samples) let the gains reach the 40-degree targets
    // before timing starts.
    for (int i = 0; i < 40; ++i) spatialiser.render(sources.ptrs.data(), speakers.ptrs.data(), kBlock);
    for (auto _ : state) {
        spatialiser.render(sources.ptrs.data(), speakers.ptrs.data(), kBlock);
        benchmark::DoNotOptimize(speakers.data[0].data());
    }
    bench::reportRealTime(state, kBlock, kRate);
}
BENCHMARK(SpatialiserSettled);

void BinauralFoldDown(benchmark::State& state) {
    auto fold = std::make_unique<BinauralDownmix>();
    Buffers speakers(8);
    Buffers ears(2);
    for (auto _ : state) {
        // Folds the eight speaker channels to two ears, from the same noise on every iteration.
        fold->process(speakers.ptrs.data(), 8, ears.ptrs.data(), kBlock);
        benchmark::DoNotOptimize(ears.data[0].data());
    }
    bench::reportRealTime(state, kBlock, kRate);
}
BENCHMARK(BinauralFoldDown);

} // namespace
