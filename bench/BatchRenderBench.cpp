// Files per minute of kivander-render's batches: variations of 10 s of
// stereo at 48 kHz, with one worker and with two, and how the second scales.
// The tool runs as a user runs it, so the figures include its start, the
// plug-in's instances, the report and the writes; wall-clock time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct Timing {
    double wall = -1.0, cpu = 0.0; // seconds
};

// Wall clock and CPU time to render `files` variations with `jobs` workers.
Timing renderBatch(int files, int jobs, const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string command = std::string(KIVANDER_RENDER_BINARY) +
                                " --program bonfire --seconds 10 --rate 48000 --seed 1" + " --variations " +
                                std::to_string(files) + " --jobs " + std::to_string(jobs) + " --out '" +
                                folder.string() + "/v{n:03}.wav' 2>/dev/null";
    const double cpu = childCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return {};
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), childCpuSeconds() - cpu};
}

// KIVANDER_BATCH_FILES sets the batch's size (default 8; the figure is
// 100). cores_used_* (CPU time over wall time) shows how much of the machine
// each run had: on a busy machine two workers cannot scale past what it gives.
void BM_BatchVariations(benchmark::State& state) {
    const char* files = std::getenv("KIVANDER_BATCH_FILES");
    const int count = files != nullptr ? std::atoi(files) : 8;
    const auto folder = std::filesystem::temp_directory_path() / "kivander-batch-bench";
    for (auto _ : state) {
        const Timing one = renderBatch(count, 1, folder), two = renderBatch(count, 2, folder);
        if (one.wall <= 0.0 || two.wall <= 0.0) {
            state.SkipWithError("kivander-render failed");
            break;
        }
        state.SetIterationTime(one.wall + two.wall);
        state.counters["files"] = count;
        state.counters["files_per_minute_jobs1"] = 60.0 * count / one.wall;
        state.counters["files_per_minute_jobs2"] = 60.0 * count / two.wall;
        state.counters["scaling_jobs2_over_jobs1"] = one.wall / two.wall;
        state.counters["cores_used_jobs1"] = one.cpu / one.wall;
        state.counters["cores_used_jobs2"] = two.cpu / two.wall;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BatchVariations)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
