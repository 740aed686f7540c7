// Files per minute of kivander-render's batches: variations of 10 s of
// stereo at 48 kHz, with one worker and with two, and how the second scales.
// The tool runs as a user runs it, so the figures include its start, the
// plug-in's instances, the report and the writes; wall-clock time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Seconds of wall clock to render `files` variations with `jobs` workers.
double renderBatch(int files, int jobs, const std::filesystem::path& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string command = std::string(KIVANDER_RENDER_BINARY) + " --program bonfire --seconds 10 --rate 48000 --seed 1" +
                                " --variations " + std::to_string(files) + " --jobs " + std::to_string(jobs) + " --out '" +
                                folder.string() + "/v{n:03}.wav' 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// KIVANDER_BATCH_FILES sets the batch's size (default 8; the figure is 100).
void BM_BatchVariations(benchmark::State& state) {
    const char* files = std::getenv("KIVANDER_BATCH_FILES");
    const int count = files != nullptr ? std::atoi(files) : 8;
    const auto folder = std::filesystem::temp_directory_path() / "kivander-batch-bench";
    for (auto _ : state) {
        const double one = renderBatch(count, 1, folder), two = renderBatch(count, 2, folder);
        if (one <= 0.0 || two <= 0.0) {
            state.SkipWithError("kivander-render failed");
            break;
        }
        state.SetIterationTime(one + two);
        state.counters["files"] = count;
        state.counters["files_per_minute_jobs1"] = 60.0 * count / one;
        state.counters["files_per_minute_jobs2"] = 60.0 * count / two;
        state.counters["scaling_jobs2_over_jobs1"] = one / two;
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BatchVariations)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
