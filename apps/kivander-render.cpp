// Renders textures to files by hosting the plug-in the way a DAW does: one
// file per call, or a batch of variations or manifest rows on worker threads.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include "apps/HostedRender.h"
#include "apps/render/BatchPlan.h"
#include "apps/render/BatchReport.h"
#include "apps/render/Delivery.h"
#include "apps/render/Encoders.h"
#include "apps/common/CommandLine.h"
#include "apps/common/ToolFiles.h"
#include "apps/common/ToolText.h"
#include "generator/RandomSource.h"
#include "instrument/OutputConfigs.h"

using namespace kivander;

namespace {

int bitsOf(SampleFormat f) { return f == SampleFormat::pcm16 ? 16 : f == SampleFormat::pcm24 ? 24 : 32; }
int channelsOf(const RenderOptions& o) { return kOutputConfigs[o.outputConfig.value_or(1)].channels; }

juce::MidiMessage toMessage(const TimedEvent& e) {
    return e.kind == TimedEvent::Kind::controller ? juce::MidiMessage::controllerEvent(e.channel, e.number, e.value)
                                                  : juce::MidiMessage::programChange(e.channel, e.number);
}

// The command line's events and a MIDI file's controllers and program
// changes, timed in seconds and sorted; an error text if the file is unusable.
std::string collectMidi(const RenderOptions& o, juce::MidiMessageSequence& events) {
    for (const TimedEvent& e : o.events) events.addEvent(toMessage(e), e.seconds);
    if (!o.midiFile.empty()) {
        std::string bytes;
        if (std::string error = tools::readFile(o.midiFile, bytes); !error.empty())
            return "--midi " + o.midiFile + ": " + error;
        juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
        juce::MidiFile file;
        if (!file.readFrom(stream)) return "--midi " + o.midiFile + ": not a standard MIDI file";
        file.convertTimestampTicksToSeconds();
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* holder : *file.getTrack(t))
                if (holder->message.isController() || holder->message.isProgramChange())
                    events.addEvent(holder->message);
    }
    events.sort();
    return {};
}

// The WAV writer's stream into an output file, buffered so that small blocks
// do not each cost a system call. A failure's reason stays in the file. The
// header, written first and again at the end, is made WAVE_FORMAT_EXTENSIBLE
// when the shape needs it. A stream cannot go back to finish the header, so
// its header is written with the sizes the render will have.
class OutputFileStream : public juce::OutputStream {
public:
    OutputFileStream(tools::OutputFile& f, std::uint64_t bytes, std::optional<std::uint32_t> mask)
        : file(f), dataBytes(bytes), extensibleMask(mask) {}
    ~OutputFileStream() override { flush(); }
    void flush() override {
        if (file.position() == 0 && !pending.empty()) {
            if (extensibleMask) makeWavExtensible(pending, *extensibleMask);
            if (!file.seekable()) setSizes();
        }
        if (!pending.empty() && file.write(pending)) pending.clear();
    }
    bool setPosition(juce::int64 position) override {
        flush();
        return pending.empty() && file.seekable() && file.seek(position);
    }
    juce::int64 getPosition() override { return file.position() + static_cast<juce::int64>(pending.size()); }
    bool write(const void* data, size_t size) override {
        pending.append(static_cast<const char*>(data), size);
        if (pending.size() >= 1 << 16) flush();
        return pending.size() < 1 << 16;
    }

private:
    // The RIFF and data chunk sizes in the header at the front of `pending`.
    void setSizes() {
        const auto put = [this](std::size_t at, std::uint64_t value) {
            for (int i = 0; i < 4; ++i) pending[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        };
        for (std::size_t at = 12; at + 8 <= pending.size();) {
            std::uint32_t size = 0;
            std::memcpy(&size, &pending[at + 4], 4);
            if (pending.compare(at, 4, "data") == 0) {
                put(at + 4, dataBytes);
                put(4, at + 8 + dataBytes + (dataBytes & 1) - 8);
                return;
            }
            at += 8 + size + (size & 1);
        }
    }

    tools::OutputFile& file;
    const std::uint64_t dataBytes;
    const std::optional<std::uint32_t> extensibleMask;
    std::string pending;
};

// WAV through JUCE's writer, which also switches to RF64 past 4 GB. JUCE
// is given plain channels; the stream then writes the header as
// WAVE_FORMAT_EXTENSIBLE with the configuration's own channel mask (none for
// a sound field) where more than 2 channels or 16 bits call for it.
class WavEncoder : public Encoder {
public:
    WavEncoder(tools::OutputFile& f, double rate, int config, int bits, std::uint64_t dataBytes) : file(f) {
        const int channels = kOutputConfigs[config].channels;
        const auto mask =
            wavIsExtensible(channels, bits) ? std::optional<std::uint32_t>(wavChannelMask(config)) : std::nullopt;
        auto stream = std::make_unique<OutputFileStream>(file, dataBytes, mask);
        juce::WavAudioFormat wav;
        writer.reset(
            wav.createWriterFor(stream.get(), rate, juce::AudioChannelSet::discreteChannels(channels), bits, {}, 0));
        if (writer != nullptr)
            stream.release(); // the writer owns it now
        else
            reason = file.error().empty() ? "cannot make the WAV writer" : file.error();
    }
    bool write(const float* const* channels, int frames) override {
        return writer->writeFromFloatArrays(channels, static_cast<int>(writer->getNumChannels()), frames) || failed();
    }
    bool finish() override {
        writer.reset(); // writes the header
        return file.error().empty() || failed();
    }

private:
    bool failed() {
        reason = file.error();
        return false;
    }
    tools::OutputFile& file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

struct Output {
    tools::OutputFile file, trace;
    std::unique_ptr<Encoder> encoder;
    std::string traceText; // written out in pieces as it grows
};

std::unique_ptr<Encoder> makeEncoder(const RenderOptions& o, std::uint32_t seed, tools::OutputFile& file,
                                     std::string& error) {
    const int rate = static_cast<int>(o.sampleRate), channels = channelsOf(o);
    switch (containerOf(o.outPath).value_or(Container::wav)) {
    case Container::flac: return makeFlacEncoder(file, rate, channels, bitsOf(o.format), error);
    case Container::ogg: return makeOggEncoder(file, rate, channels, o.quality, seed, error);
    case Container::wav: break;
    }
    const auto dataBytes = static_cast<std::uint64_t>(std::llround(o.seconds * o.sampleRate)) *
                           static_cast<std::uint64_t>(channels * bitsOf(o.format) / 8);
    if (!file.seekable() && dataBytes >= 0xFFFFFFFFu - 1024) {
        error = "a WAV stream holds at most 4 GB; write a file, or FLAC or Ogg Vorbis";
        return nullptr;
    }
    auto wav =
        std::make_unique<WavEncoder>(file, o.sampleRate, o.outputConfig.value_or(1), bitsOf(o.format), dataBytes);
    if ((error = wav->error()).empty()) return wav;
    return nullptr;
}

// Everything the output needs, settled before the render starts: the folder
// exists and takes a new file, has room for the whole render, and the
// encoder takes the shape.
std::string openOutput(const RenderOptions& o, std::uint32_t seed, Output& out) {
    if (const std::string error = out.file.open(o.outPath); !error.empty()) return "--out " + o.outPath + ": " + error;
    if (!o.padTrace.empty())
        if (const std::string error = out.trace.open(o.padTrace); !error.empty())
            return "--pad-trace " + o.padTrace + ": " + error;
    const double bytes = expectedBytes(o);
    const long long free = out.file.freeSpace();
    if (free >= 0 && bytes > static_cast<double>(free))
        return "--out " + o.outPath + ": the file needs about " + sizeText(bytes) + ", " +
               sizeText(static_cast<double>(free)) + " are free there";
    std::string error;
    out.encoder = makeEncoder(o, seed, out.file, error);
    if (!error.empty()) return "--out " + o.outPath + ": " + error;
    if (!o.padTrace.empty()) out.traceText = "seconds,x,y\n";
    return {};
}

std::string flushTrace(Output& out) {
    if (!out.trace.write(out.traceText)) return "--pad-trace " + out.trace.path() + ": " + out.trace.error();
    out.traceText.clear();
    return {};
}

// Completes every file before any is moved into place, so that a run
// commits all of its outputs or none: a trace that cannot be written (a full
// disk, /dev/full) fails before the audio file appears.
std::string finish(const RenderOptions& o, Output& out) {
    if (!out.encoder->finish() || !out.file.complete())
        return "--out " + o.outPath + ": " + (out.encoder->error().empty() ? out.file.error() : out.encoder->error());
    if (!o.padTrace.empty()) {
        if (std::string error = flushTrace(out); !error.empty()) return error;
        if (!out.trace.complete()) return "--pad-trace " + o.padTrace + ": " + out.trace.error();
    }
    if (!out.file.commit()) return "--out " + o.outPath + ": " + out.file.error();
    if (!o.padTrace.empty() && !out.trace.commit()) return "--pad-trace " + o.padTrace + ": " + out.trace.error();
    return {};
}

// A progress bar on a terminal only, at most ten times a second, with the
// expected size of the file and, once a render has run for a few seconds,
// the time it still needs.
class Progress {
public:
    explicit Progress(double expectedBytes = 0.0) : bytes(expectedBytes) {}
    void update(double done, double total, const std::string& label = "") {
        const auto now = std::chrono::steady_clock::now();
        if (!terminal || now - lastDraw < std::chrono::milliseconds(100)) return;
        lastDraw = now;
        const int width = 30;
        const int filled = static_cast<int>(width * done / total);
        std::string extra = label;
        if (bytes > 0.0) extra += "  " + sizeText(bytes);
        const double elapsed = std::chrono::duration<double>(now - start).count();
        if (elapsed >= 3.0 && done > 0.0 && done < total)
            extra += "  " + clock(elapsed * (total - done) / done) + " left";
        std::fprintf(stderr, "\r[%s%s] %3d%%%s\033[K", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(),
                     static_cast<int>(100.0 * done / total), extra.c_str());
        drawn = true;
    }
    void clear() {
        if (drawn) std::fputs("\r\033[K", stderr);
        drawn = false;
    }
    bool onTerminal() const { return terminal; }

private:
    // "42 s", "3:07", "2:05:09".
    static std::string clock(double seconds) {
        const long s = std::lround(seconds);
        char text[32];
        if (s < 60)
            std::snprintf(text, sizeof text, "%ld s", s);
        else if (s < 3600)
            std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
        else
            std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
        return text;
    }

    const bool terminal = isatty(STDERR_FILENO) != 0;
    const double bytes;
    bool drawn = false;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw = start;
};

struct JobRun {
    const juce::MidiMessageSequence& events;
    const std::atomic<bool>& cancel;
    Progress* progress;   // per block, for a single file; or null
    analyse::Audio& take; // a worker's, kept from file to file: its pages are already mapped
};

// Holds the whole take when the file needs all of it before the first sample
// can be written: a loop, a loudness target, or a batch's report.
bool needsWholeTake(const RenderOptions& o) { return o.loop || o.loudness || o.isBatch(); }

std::string writeTake(Output& out, analyse::Audio& take, const std::string& path) {
    std::vector<const float*> planes(take.channels.size());
    for (std::size_t at = 0; at < take.frames(); at += 1 << 14) {
        const int n = static_cast<int>(std::min<std::size_t>(1 << 14, take.frames() - at));
        for (std::size_t c = 0; c < planes.size(); ++c) planes[c] = take.channels[c].data() + at;
        if (!out.encoder->write(planes.data(), n)) return "--out " + path + ": " + out.encoder->error();
    }
    return {};
}

float peakOf(const analyse::Audio& take) {
    float peak = 0.0f;
    for (const auto& channel : take.channels)
        for (const float x : channel) peak = std::max(peak, std::abs(x));
    return peak;
}

struct Rendered {
    FileResult result;
    float peak = 0.0f;
    double wallSeconds = 0.0;
};

// Where each block of a render goes: into the take when the file needs all
// of it first, else through the fades into the encoder; and the pad trace.
class BlockWriter {
public:
    BlockWriter(const RenderOptions& options, Output& output, const JobRun& run, std::int64_t total)
        : o(options), out(output), progress(run.progress), frames(total), take(run.take) {
        take.rate = o.sampleRate;
        take.channels.resize(static_cast<std::size_t>(channelsOf(o)));
        for (auto& channel : take.channels) {
            channel.clear();
            if (whole) channel.reserve(static_cast<std::size_t>(total));
        }
    }

    std::string operator()(float* const* channels, int n, float x, float y) {
        if (whole) {
            for (std::size_t c = 0; c < take.channels.size(); ++c)
                take.channels[c].insert(take.channels[c].end(), channels[c], channels[c] + n);
        } else {
            for (int i = 0; i < n; ++i) {
                const float gain = fadeGain(done + i, frames, fadeIn, fadeOut);
                for (std::size_t c = 0; c < take.channels.size(); ++c)
                    peak = std::max(peak, std::abs(channels[c][i] *= gain));
            }
            if (!out.encoder->write(channels, n)) return "--out " + o.outPath + ": " + out.encoder->error();
        }
        done += n;
        if (!o.padTrace.empty()) {
            out.traceText += juce::String(static_cast<double>(done) / o.sampleRate, 4).toStdString() + "," +
                             juce::String(x, 5).toStdString() + "," + juce::String(y, 5).toStdString() + "\n";
            if (out.traceText.size() >= 1 << 16)
                if (std::string error = flushTrace(out); !error.empty()) return error;
        }
        if (progress != nullptr) progress->update(static_cast<double>(done), static_cast<double>(frames));
        return {};
    }

    // A held take made into the file: folded into a loop, faded, brought to
    // its loudness, encoded.
    std::string deliver(std::int64_t length, FileResult& result) {
        if (!whole) return {};
        if (o.loop) foldLoop(take, length);
        applyFades(take, fadeIn, fadeOut);
        result.level = normalise(take, o.loudness, o.peakCeiling);
        peak = peakOf(take);
        return writeTake(out, take, o.outPath);
    }

    float peak = 0.0f;

private:
    const RenderOptions& o;
    Output& out;
    Progress* const progress;
    const std::int64_t frames;
    const bool whole = needsWholeTake(o);
    const std::int64_t fadeIn = std::llround(o.fadeIn * o.sampleRate), fadeOut = std::llround(o.fadeOut * o.sampleRate);
    analyse::Audio& take;
    std::int64_t done = 0;
};

// Renders one file from start to its place on disk, or leaves nothing.
Rendered runJob(const Job& job, const JobRun& run) {
    const RenderOptions& o = job.options;
    const std::uint32_t seed = o.seed.value_or(RandomSource::timeSeed());
    Rendered r{{job, false, {}, 0.0, {}}, 0.0f, 0.0};
    Output out;
    if ((r.result.error = openOutput(o, seed, out)).empty()) {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t length = std::llround(o.seconds * o.sampleRate);
        const std::int64_t frames = length + (o.loop ? crossfadeFrames(o.crossfade, o.seconds, o.sampleRate) : 0);
        BlockWriter writer(o, out, run, frames);
        r.result.error = renderHosted(o, seed, run.events, frames, std::ref(writer), run.cancel);
        if (r.result.error.empty()) r.result.error = writer.deliver(length, r.result);
        if (r.result.error.empty()) r.result.error = finish(o, out);
        r.peak = writer.peak;
        r.result.seconds = static_cast<double>(length) / o.sampleRate;
        r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    r.result.written = r.result.error.empty();
    return r;
}

int fail(int status, const std::string& message) {
    std::cerr << "kivander-render: " << message << "\n";
    return status;
}

int renderSingle(const Job& job, const juce::MidiMessageSequence& events) {
    const RenderOptions& o = job.options;
    const std::atomic<bool> never{false};
    Progress progress(tools::isStream(o.outPath) ? 0.0 : expectedBytes(o));
    // A stop signal ends the program where it is: its last word clears the
    // progress line, so that the prompt starts on a line of its own.
    tools::setInterruptNote(std::string(progress.onTerminal() ? "\r\033[K" : "") + "kivander-render: interrupted; " +
                            (tools::isStream(o.outPath) ? "the stream stops here\n" : "nothing written\n"));
    analyse::Audio take;
    const Rendered r = runJob(job, {events, never, &progress, take});
    progress.clear();
    if (!r.result.written) return fail(1, r.result.error);
    char peak[64];
    if (r.peak > 0.0f)
        std::snprintf(peak, sizeof peak, "peak %+.1f dBFS%s", 20.0 * std::log10(r.peak),
                      r.peak > 1.0f && o.format != SampleFormat::float32 ? ", clipped" : "");
    else
        std::snprintf(peak, sizeof peak, "silent");
    std::string level;
    if (o.loudness && std::isfinite(r.result.level.loudness))
        level = juce::String::formatted(", %.1f LUFS, %.1f dBTP%s", r.result.level.loudness, r.result.level.truePeak,
                                        r.result.level.peakLimited ? " (held by the ceiling)" : "")
                    .toStdString();
    std::fprintf(stderr, "kivander-render: wrote %s: %.1f s, %s, %.0f Hz, %.0fx real time, %s%s\n", o.outPath.c_str(),
                 r.result.seconds, kOutputConfigs[o.outputConfig.value_or(1)].label, o.sampleRate,
                 r.result.seconds / std::max(r.wallSeconds, 1e-6), peak, level.c_str());
    return 0;
}

#ifdef _WIN32
// Windows has no signal masks: a handler notes the stop and the main thread
// looks for it between progress updates.
std::atomic<int> stopNoted{0};
extern "C" void noteStop(int s) { stopNoted = s; }
struct StopSignals {
    void hold() const {
        for (const int s : {SIGINT, SIGTERM}) std::signal(s, noteStop);
    }
    int await(std::chrono::milliseconds tick) const {
        std::this_thread::sleep_for(tick);
        return stopNoted;
    }
    void release() const {}
};
#else
// The signals that end a batch early; those ignored (as under nohup) stay so.
// Held in every thread, then awaited by the main one.
struct StopSignals {
    sigset_t set;
    StopSignals() {
        sigemptyset(&set);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction current {};
            sigaction(s, nullptr, &current);
            if (current.sa_handler != SIG_IGN) sigaddset(&set, s);
        }
    }
    void hold() const { pthread_sigmask(SIG_BLOCK, &set, nullptr); }
    int await(std::chrono::milliseconds tick) const {
        const timespec wait{0, static_cast<long>(tick.count()) * 1000000};
        return std::max(0, sigtimedwait(&set, nullptr, &wait));
    }
    void release() const { pthread_sigmask(SIG_UNBLOCK, &set, nullptr); }
};
#endif

// Each output's folder takes new files, each existing output may be
// replaced, and every folder has room for all of the batch's files there:
// checked before any rendering. Every folder and file at fault is named.
std::string checkFolders(const std::vector<Job>& jobs) {
    std::map<std::string, double> needed;
    std::string faults, refused;
    for (const Job& job : jobs) {
        const std::string& path = job.options.outPath;
        if (tools::isStream(path)) continue;
        const std::string folder = tools::folderOf(path);
        if (needed.count(folder) == 0)
            if (const std::string problem = tools::folderProblem(folder); !problem.empty())
                faults += (faults.empty() ? "" : ", ") + folder + " (" + problem + ")";
        if (const std::string problem = tools::outputProblem(path); !problem.empty())
            refused += (refused.empty() ? "" : ", ") + path + " (" + problem + ")";
        needed[folder] += expectedBytes(job.options);
    }
    if (!faults.empty()) return "--out: cannot write into " + faults;
    if (!refused.empty()) return "--out: cannot replace " + refused;
    for (const auto& [folder, bytes] : needed) {
        const double free = static_cast<double>(tools::folderFreeSpace(folder));
        if (free >= 0.0 && bytes > free)
            return "--out: the batch needs about " + sizeText(bytes) + " in " + folder + ", " + sizeText(free) +
                   " are free there";
    }
    return {};
}

struct Batch {
    std::vector<Job> jobs; // this shard's
    std::string reportPath;
    std::uint32_t seed = 0;
    int workers = 1;
};

// Runs the jobs on the workers with one progress line; returns the stop
// signal that ended the batch early, or 0.
int runWorkers(const Batch& batch, const juce::MidiMessageSequence& events, const StopSignals& stops,
               std::vector<Rendered>& results) {
    std::atomic<bool> cancel{false};
    std::atomic<std::size_t> next{0}, finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < std::min<int>(batch.workers, static_cast<int>(batch.jobs.size())); ++w)
        workers.emplace_back([&] {
            analyse::Audio take;
            for (std::size_t i; !cancel && (i = next++) < batch.jobs.size(); ++finished)
                results[i] = runJob(batch.jobs[i], {events, cancel, nullptr, take});
        });
    double bytes = 0.0;
    for (const Job& job : batch.jobs) bytes += expectedBytes(job.options);
    Progress progress(bytes);
    int stoppedBy = 0;
    while (!cancel && finished < batch.jobs.size()) {
        progress.update(static_cast<double>(finished), static_cast<double>(batch.jobs.size()),
                        "  " + std::to_string(finished) + "/" + std::to_string(batch.jobs.size()) + " files");
        if (const int s = stops.await(std::chrono::milliseconds(100)); s > 0) {
            stoppedBy = s;
            cancel = true;
        }
    }
    for (std::thread& w : workers) w.join();
    progress.clear();
    return stoppedBy;
}

int renderBatch(const Batch& batch, const juce::MidiMessageSequence& events, const StopSignals& stops) {
    if (std::string error = checkFolders(batch.jobs); !error.empty()) return fail(1, error);
    auto report = std::make_unique<tools::OutputFile>();
    if (std::string error = report->open(batch.reportPath); !error.empty())
        return fail(1, "--report " + batch.reportPath + ": " + error);

    const auto start = std::chrono::steady_clock::now();
    std::vector<Rendered> results;
    for (const Job& job : batch.jobs) results.push_back({{job, false, "interrupted", 0.0, {}}, 0.0f, 0.0});
    const int stoppedBy = runWorkers(batch, events, stops, results);

    std::vector<FileResult> files;
    std::string notWritten;
    double audioSeconds = 0.0;
    for (const Rendered& r : results) {
        const FileResult& f = r.result;
        if (!f.written && !stoppedBy) fail(1, f.job.where + f.error);
        if (!f.written) notWritten += (notWritten.empty() ? "" : ", ") + f.job.options.outPath;
        audioSeconds += f.written ? f.seconds : 0.0;
        files.push_back(f);
    }
    // An interrupted batch still reports what it finished; the rest is
    // marked not written.
    if (!report->write(reportText(batch.reportPath, batch.seed, files)) || !report->commit())
        return fail(1, "--report " + batch.reportPath + ": " + report->error());
    if (stoppedBy) {
        fail(1, "interrupted; report " + batch.reportPath + "; not written: " + notWritten);
        std::signal(stoppedBy, SIG_DFL);
        stops.release();
        std::raise(stoppedBy); // ends the program as the signal would have
        return 128 + stoppedBy;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto written = std::count_if(files.begin(), files.end(), [](const FileResult& f) { return f.written; });
    const int workers = std::min<int>(batch.workers, static_cast<int>(files.size()));
    std::fprintf(stderr,
                 "kivander-render: wrote %ld of %zu files, %.1f s of audio in %.1f s (%.0fx real time, %d worker%s), "
                 "report %s%s%s\n",
                 static_cast<long>(written), files.size(), audioSeconds, wall, audioSeconds / std::max(wall, 1e-6),
                 workers, workers == 1 ? "" : "s", batch.reportPath.c_str(),
                 notWritten.empty() ? "" : "; not written: ", notWritten.c_str());
    return notWritten.empty() ? 0 : 1;
}

// The files this call renders: the whole batch planned, then this shard's
// slice. Errors name the option or the manifest's file and line.
std::string planJobs(const RenderOptions& o, std::uint32_t seed, std::vector<Job>& all) {
    Plan plan;
    if (o.variations > 0) {
        plan = planVariations(o, seed);
    } else if (!o.manifest.empty()) {
        std::string text;
        if (std::string error = tools::readFile(o.manifest, text); !error.empty())
            return "--manifest " + o.manifest + ": " + error;
        plan = planManifest(o, text, o.manifest, seed);
    } else {
        plan.jobs.push_back({1, "", o});
    }
    all = std::move(plan.jobs);
    if (!plan.error.empty()) return plan.error;
    for (const Job& job : all)
        if (std::string error = checkInputs(job.options); !error.empty()) return job.where + error;
    return {};
}

// Every file the call reads and writes, so that no output is an input or
// another output: checked before anything is rendered.
std::string checkFileUse(const RenderOptions& o, const std::vector<Job>& jobs, const std::string& reportPath) {
    std::vector<tools::NamedFile> files;
    std::set<std::pair<std::string, std::string>> inputs; // each listed once, however many jobs read it
    const auto input = [&](const std::string& label, const std::string& path) {
        if (!path.empty() && inputs.emplace(label, path).second) files.push_back({label, path, false});
    };
    input("--manifest", o.manifest);
    input("--midi", o.midiFile);
    for (const Job& job : jobs) {
        input("--preset", job.options.presetFile);
        input("--state", job.options.stateFile);
    }
    for (const Job& job : jobs) {
        if (o.isBatch() && job.options.outPath == "-")
            return job.where + "--out -: a batch writes files, not standard output";
        files.push_back({job.where + "--out", job.options.outPath, true});
    }
    if (!o.padTrace.empty()) files.push_back({"--pad-trace", o.padTrace, true});
    if (o.isBatch()) files.push_back({"--report", reportPath, true});
    return tools::checkFiles(files);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 1) {
        std::cerr << renderUsage();
        return 2;
    }
    const ParseResult parsed = parseRenderOptions(tools::commandLineArguments(argc, argv));
    if (!parsed.error.empty()) return fail(2, parsed.error + " (see --help)");
    const RenderOptions& o = parsed.options;
    if (o.help) {
        std::cout << renderUsage();
        return 0;
    }
    if (o.version) {
        std::cout << tools::versionText("kivander-render");
        return 0;
    }
    // A batch takes its stop signals itself, so that it can say what was not
    // written.
    const StopSignals stops;
    if (o.isBatch()) {
        stops.hold();
#ifdef M_MMAP_THRESHOLD
        // Every file's new instance takes the small memory the last one gave
        // back, while its big zeroed buffers (loops a program may never load)
        // are mapped fresh: on the heap, calloc would clear all of them for
        // every file, where fresh pages cost only when they are used. The
        // take, which every file fills, stays with its worker.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    }

    const std::uint32_t seed = o.seed.value_or(RandomSource::timeSeed());
    std::vector<Job> all;
    if (std::string error = planJobs(o, seed, all); !error.empty()) return fail(2, error);
    const std::string reportPath = !o.isBatch()       ? ""
                                   : o.report.empty() ? defaultReportPath(o, all.front().options.outPath)
                                                      : o.report;
    if (std::string error = checkFileUse(o, all, reportPath); !error.empty()) return fail(2, error);
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::MidiMessageSequence events;
    if (std::string error = collectMidi(o, events); !error.empty()) return fail(2, error);
    if (!o.isBatch()) return renderSingle(all.front(), events);

    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const Batch batch{shardOf(all, o.shardIndex, o.shardCount), reportPath, seed,
                      o.jobs > 0 ? o.jobs : std::max(1, std::min(kMaxJobs, cores))};
    if (batch.jobs.empty()) { // more shards than files: nothing to do here
        std::fprintf(stderr, "kivander-render: shard %d/%d of a batch of %zu files has none to render\n", o.shardIndex,
                     o.shardCount, all.size());
        return 0;
    }
    return renderBatch(batch, events, stops);
}
