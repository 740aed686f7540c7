#pragma once
// The yardstick every benchmark here reports: "x_real_time", seconds of
// audio rendered per second of CPU time on one core.
#include <benchmark/benchmark.h>

namespace kivander::bench {

// Each iteration renders `samples` samples at `rate` Hz.
inline void reportRealTime(benchmark::State& state, double samples, double rate) {
    state.counters["x_real_time"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace kivander::bench
