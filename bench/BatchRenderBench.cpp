// What a file of a kivander-render batch costs beyond its audio: CPU time of
// batches of 10 s files (bonfire at the pad centre, stereo, 48 kHz) against
// one render as long as the whole batch, in the same run; the share of
// --loudness and --loop; FLAC and Ogg Vorbis batches against the encoder
// libraries alone on the same samples; files per minute with two workers
// against one; and each run's peak memory. The tool runs as a user runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>

#include "apps/analyse/WavFile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
    double wall = -1.0, cpu = 0.0; // seconds; wall < 0 when the tool failed
    double peakMb = 0.0;           // resident
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

// One run of the tool with its own CPU time and peak memory.
Run runTool(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{KIVANDER_RENDER_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return {};
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

std::vector<std::string> batch(const fs::path& folder, int files, const std::string& extension, int jobs,
                               std::vector<std::string> extra = {}) {
    fs::remove_all(folder);
    fs::create_directory(folder);
    std::vector<std::string> a{"--program",    "bonfire",
                               "--seconds",    "10",
                               "--rate",       "48000",
                               "--seed",       "1",
                               "--variations", std::to_string(files),
                               "--jobs",       std::to_string(jobs),
                               "--out",        (folder / ("v{n:03}." + extension)).string()};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

double processCpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The batch's WAV files, read back: the very samples the encoders get.
bool readTakes(const fs::path& folder, int files, std::vector<kivander::analyse::Audio>& takes) {
    takes.resize(static_cast<std::size_t>(files));
    for (int n = 1; n <= files; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "v%03d.wav", n);
        if (!kivander::analyse::readWav((folder / name).string(), takes[static_cast<std::size_t>(n - 1)]).empty())
            return false;
    }
    return true;
}

FLAC__StreamEncoderWriteStatus discard(const FLAC__StreamEncoder*, const FLAC__byte[], size_t, uint32_t, uint32_t,
                                       void*) {
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// CPU time of libFLAC alone at level 5 on the takes as 24-bit integers,
// converted beforehand.
double flacAlone(const std::vector<kivander::analyse::Audio>& takes) {
    std::vector<std::vector<std::vector<FLAC__int32>>> integers;
    for (const auto& take : takes) {
        integers.emplace_back();
        for (const auto& channel : take.channels) {
            integers.back().emplace_back(channel.size());
            for (std::size_t i = 0; i < channel.size(); ++i)
                integers.back().back()[i] = static_cast<FLAC__int32>(std::lround(channel[i] * 8388607.0));
        }
    }
    const double start = processCpu();
    for (const auto& take : integers) {
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(encoder, static_cast<uint32_t>(take.size()));
        FLAC__stream_encoder_set_bits_per_sample(encoder, 24);
        FLAC__stream_encoder_set_sample_rate(encoder, 48000);
        FLAC__stream_encoder_set_compression_level(encoder, 5);
        FLAC__stream_encoder_init_stream(encoder, discard, nullptr, nullptr, nullptr, nullptr);
        std::vector<const FLAC__int32*> planes;
        for (const auto& channel : take) planes.push_back(channel.data());
        FLAC__stream_encoder_process(encoder, planes.data(), static_cast<uint32_t>(take.front().size()));
        FLAC__stream_encoder_finish(encoder);
        FLAC__stream_encoder_delete(encoder);
    }
    return processCpu() - start;
}

// CPU time of libvorbisenc alone at quality 6 on the takes, packets dropped.
double oggAlone(const std::vector<kivander::analyse::Audio>& takes) {
    const double start = processCpu();
    for (const auto& take : takes) {
        vorbis_info info;
        vorbis_info_init(&info);
        vorbis_encode_init_vbr(&info, static_cast<int>(take.channels.size()), 48000, 0.6f);
        vorbis_dsp_state dsp;
        vorbis_block block;
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        auto drain = [&] {
            ogg_packet packet;
            while (vorbis_analysis_blockout(&dsp, &block) == 1) {
                vorbis_analysis(&block, nullptr);
                vorbis_bitrate_addblock(&block);
                while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {}
            }
        };
        for (std::size_t at = 0; at < take.frames(); at += 1 << 14) {
            const int n = static_cast<int>(std::min<std::size_t>(1 << 14, take.frames() - at));
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            for (std::size_t c = 0; c < take.channels.size(); ++c)
                std::copy(take.channels[c].data() + at, take.channels[c].data() + at + n, buffer[c]);
            vorbis_analysis_wrote(&dsp, n);
            drain();
        }
        vorbis_analysis_wrote(&dsp, 0);
        drain();
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_info_clear(&info);
    }
    return processCpu() - start;
}

// KIVANDER_BATCH_FILES sets the batch's size (default 30). Ratios are of CPU
// time within this run, so a busy machine shifts them less than wall time;
// cores_used_* (CPU over wall time) shows what each --jobs run actually had.
void BM_BatchOverhead(benchmark::State& state) {
    const char* env = std::getenv("KIVANDER_BATCH_FILES");
    const int files = env != nullptr ? std::max(1, std::atoi(env)) : 30;
    const fs::path folder = fs::temp_directory_path() / "kivander-batch-bench";
    const fs::path wavs = folder / "wav", other = folder / "other";
    fs::remove_all(folder); // what an interrupted run left
    fs::create_directories(folder);
    for (auto _ : state) {
        const Run one = runTool({"--program", "bonfire", "--seconds", std::to_string(10 * files), "--rate", "48000",
                                 "--seed", "1", "--out", (folder / "long.wav").string()});
        const Run loud = runTool(batch(other, files, "wav", 1, {"--loudness", "-23"}));
        const Run loop = runTool(batch(other, files, "wav", 1, {"--loop"}));
        const Run flac = runTool(batch(other, files, "flac", 1));
        const Run ogg = runTool(batch(other, files, "ogg", 1));
        const Run two = runTool(batch(other, files, "wav", 2));
        const Run wav = runTool(batch(wavs, files, "wav", 1)); // kept for the encoders alone
        std::vector<kivander::analyse::Audio> takes;
        if (one.wall < 0 || loud.wall < 0 || loop.wall < 0 || flac.wall < 0 || ogg.wall < 0 || two.wall < 0 ||
            wav.wall < 0 || !readTakes(wavs, files, takes)) {
            state.SkipWithError("kivander-render failed");
            break;
        }
        const double flacLibrary = flacAlone(takes), oggLibrary = oggAlone(takes);
        state.SetIterationTime(one.wall + loud.wall + loop.wall + flac.wall + ogg.wall + two.wall + wav.wall);
        auto& c = state.counters;
        c["files"] = files;
        c["cpu_long_s"] = one.cpu;
        c["cpu_batch_s"] = wav.cpu;
        c["batch_over_long"] = wav.cpu / one.cpu;
        c["loudness_over_batch"] = loud.cpu / wav.cpu;
        c["loop_over_batch"] = loop.cpu / wav.cpu;
        // Above 1: the compressed batch costs more than the WAV batch plus
        // the encoder library's own work.
        c["flac_extra_over_library"] = (flac.cpu - wav.cpu) / flacLibrary;
        c["ogg_extra_over_library"] = (ogg.cpu - wav.cpu) / oggLibrary;
        c["cpu_flac_library_s"] = flacLibrary;
        c["cpu_ogg_library_s"] = oggLibrary;
        c["cpu_flac_batch_s"] = flac.cpu;
        c["cpu_ogg_batch_s"] = ogg.cpu;
        c["scaling_jobs2_over_jobs1"] = wav.wall / two.wall;
        c["cores_used_jobs1"] = wav.cpu / wav.wall;
        c["cores_used_jobs2"] = two.cpu / two.wall;
        c["peak_mb_long"] = one.peakMb;
        c["peak_mb_jobs1"] = wav.peakMb;
        c["peak_mb_jobs2"] = two.peakMb;
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_BatchOverhead)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
