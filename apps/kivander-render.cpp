// Renders a texture to a WAV file by hosting the plug-in the way a DAW does:
// restore state, choose program and parameters, prepare, then process blocks.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "apps/RenderOptions.h"
#include "apps/common/ToolFiles.h"
#include "preset/PresetImage.h"
#include "processor/SylvixAudioProcessor.h"

using namespace kivander;

namespace {

int bitsOf(SampleFormat f) { return f == SampleFormat::pcm16 ? 16 : f == SampleFormat::pcm24 ? 24 : 32; }

std::string readInput(const char* option, const std::string& path, std::string& bytes) {
    const std::string error = tools::readFile(path, bytes);
    return error.empty() ? "" : std::string(option) + " " + path + ": " + error;
}

std::string configure(SylvixAudioProcessor& processor, const RenderOptions& o, int channels) {
    processor.setPlayConfigDetails(channels, channels, o.sampleRate, o.blockSize);
    std::string bytes;
    if (!o.stateFile.empty()) {
        if (std::string error = readInput("--state", o.stateFile, bytes); !error.empty()) return error;
        processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    }
    if (!o.presetFile.empty()) {
        if (std::string error = readInput("--preset", o.presetFile, bytes); !error.empty()) return error;
        if (bytes.size() != static_cast<std::size_t>(kPresetImageSize))
            return "--preset " + o.presetFile + ": is " + std::to_string(bytes.size()) + " bytes; a .texture preset is exactly " +
                   std::to_string(kPresetImageSize);
        processor.setOtherPresetName(juce::File::getCurrentWorkingDirectory().getChildFile(o.presetFile).getFullPathName());
        processor.setCurrentProgram(kUserProgram);
    } else if (o.program || o.stateFile.empty()) {
        processor.setCurrentProgram(o.program.value_or(0)); // program 0, as a new instance plays it
    }
    for (int i = 0; i < kNumParameters; ++i)
        if (o.parameters[i]) processor.setParameterNotifyingHost(i, *o.parameters[i]);
    if (o.outputConfig) processor.setOutputConfig(*o.outputConfig);
    if (o.walkType) {
        processor.setRandomWalkType(*o.walkType);
        processor.setRandomWalkSpeed(static_cast<float>(o.walkSpeed - 1));
        processor.setRandomWalkOn(1.0f);
    }
    return {};
}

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
        if (std::string error = readInput("--midi", o.midiFile, bytes); !error.empty()) return error;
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
// do not each cost a system call. A failure's reason stays in the file.
class OutputFileStream : public juce::OutputStream {
public:
    explicit OutputFileStream(tools::OutputFile& f) : file(f) {}
    ~OutputFileStream() override { flush(); }
    void flush() override {
        if (!pending.empty() && file.write(pending)) pending.clear();
    }
    bool setPosition(juce::int64 position) override {
        flush();
        return pending.empty() && file.seek(position);
    }
    juce::int64 getPosition() override { return file.position() + static_cast<juce::int64>(pending.size()); }
    bool write(const void* data, size_t size) override {
        pending.append(static_cast<const char*>(data), size);
        if (pending.size() >= 1 << 16) flush();
        return pending.size() < 1 << 16;
    }

private:
    tools::OutputFile& file;
    std::string pending;
};

struct Outputs {
    tools::OutputFile wav, trace;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::string traceText; // written out in pieces as it grows
};

// Everything the output needs, settled before the render starts: the folder
// exists and takes a new file, and has room for the whole render.
std::string openOutputs(const RenderOptions& o, int channels, Outputs& out) {
    if (const std::string error = out.wav.open(o.outPath); !error.empty()) return "--out " + o.outPath + ": " + error;
    if (!o.padTrace.empty())
        if (const std::string error = out.trace.open(o.padTrace); !error.empty())
            return "--pad-trace " + o.padTrace + ": " + error;
    const double bytes = std::round(o.seconds * o.sampleRate) * channels * bitsOf(o.format) / 8 + 1024.0;
    const long long free = out.wav.freeSpace();
    if (free >= 0 && bytes > static_cast<double>(free))
        return "--out " + o.outPath + ": the render needs " + std::to_string(std::llround(bytes / 1e6)) + " MB, " +
               std::to_string(free / 1000000) + " MB are free there";
    auto stream = std::make_unique<OutputFileStream>(out.wav);
    juce::WavAudioFormat wav;
    out.writer.reset(wav.createWriterFor(stream.get(), o.sampleRate, static_cast<unsigned>(channels), bitsOf(o.format), {}, 0));
    if (out.writer == nullptr)
        return "--out " + o.outPath + ": " + (out.wav.error().empty() ? "cannot make the WAV writer" : out.wav.error());
    stream.release(); // the writer owns it now
    if (!o.padTrace.empty()) out.traceText = "seconds,x,y\n";
    return {};
}

// Shows how far the render is, on a terminal only and at most ten times a second.
class Progress {
public:
    void update(double done, double total) {
        const auto now = std::chrono::steady_clock::now();
        if (!terminal || now - lastDraw < std::chrono::milliseconds(100)) return;
        lastDraw = now;
        const int width = 40;
        const int filled = static_cast<int>(width * done / total);
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), static_cast<int>(100.0 * done / total));
        drawn = true;
    }
    void clear() {
        if (drawn) std::fprintf(stderr, "\r%*s\r", 48, "");
        drawn = false;
    }

private:
    const bool terminal = isatty(STDERR_FILENO) != 0;
    bool drawn = false;
    std::chrono::steady_clock::time_point lastDraw = std::chrono::steady_clock::now();
};

struct RenderResult {
    double seconds = 0.0;     // of audio
    double wallSeconds = 0.0; // taken
    float peak = 0.0f;
};

std::string flushTrace(Outputs& out) {
    if (!out.trace.write(out.traceText)) return "--pad-trace " + out.trace.path() + ": " + out.trace.error();
    out.traceText.clear();
    return {};
}

std::string render(SylvixAudioProcessor& processor, const RenderOptions& o, const juce::MidiMessageSequence& events,
                   int channels, Outputs& out, RenderResult& result) {
    processor.prepareToPlay(o.sampleRate, o.blockSize);
    const auto start = std::chrono::steady_clock::now();
    const auto total = static_cast<juce::int64>(std::llround(o.seconds * o.sampleRate));
    Progress progress;
    juce::AudioBuffer<float> buffer(channels, o.blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;
    for (juce::int64 done = 0; done < total;) {
        const int n = static_cast<int>(std::min<juce::int64>(o.blockSize, total - done));
        buffer.setSize(channels, n, false, false, true);
        midi.clear();
        for (; nextEvent < events.getNumEvents(); ++nextEvent) {
            const auto& message = events.getEventPointer(nextEvent)->message;
            const auto at = static_cast<juce::int64>(std::llround(message.getTimeStamp() * o.sampleRate));
            if (at >= done + n) break;
            midi.addEvent(message, static_cast<int>(std::max<juce::int64>(at - done, 0)));
        }
        {
            const juce::ScopedLock lock(processor.getCallbackLock());
            processor.processBlock(buffer, midi);
        }
        result.peak = std::max(result.peak, buffer.getMagnitude(0, n));
        if (!out.writer->writeFromAudioSampleBuffer(buffer, 0, n)) {
            progress.clear();
            return "--out " + o.outPath + ": " + out.wav.error();
        }
        done += n;
        if (!o.padTrace.empty()) {
            out.traceText += juce::String(static_cast<double>(done) / o.sampleRate, 4).toStdString() + "," +
                             juce::String(processor.getParameterValue(paramX), 5).toStdString() + "," +
                             juce::String(processor.getParameterValue(paramY), 5).toStdString() + "\n";
            if (out.traceText.size() >= 1 << 16)
                if (std::string error = flushTrace(out); !error.empty()) return error;
        }
        progress.update(static_cast<double>(done), static_cast<double>(total));
    }
    progress.clear();
    result.seconds = static_cast<double>(total) / o.sampleRate;
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {};
}

// Completes the files and moves them into place: the WAV's header, then the
// trace's last rows.
std::string finish(const RenderOptions& o, Outputs& out) {
    out.writer.reset();
    if (!out.wav.error().empty() || !out.wav.commit()) return "--out " + o.outPath + ": " + out.wav.error();
    if (o.padTrace.empty()) return {};
    if (std::string error = flushTrace(out); !error.empty()) return error;
    if (!out.trace.commit()) return "--pad-trace " + o.padTrace + ": " + out.trace.error();
    return {};
}

void printSummary(const RenderOptions& o, int config, const RenderResult& r) {
    char peak[64];
    if (r.peak > 0.0f)
        std::snprintf(peak, sizeof peak, "peak %+.1f dBFS%s", 20.0 * std::log10(r.peak),
                      r.peak > 1.0f && o.format != SampleFormat::float32 ? ", clipped" : "");
    else
        std::snprintf(peak, sizeof peak, "silent");
    std::fprintf(stderr, "kivander-render: wrote %s: %.1f s, %s, %.0f Hz, %.0fx real time, %s\n", o.outPath.c_str(), r.seconds,
                 kOutputConfigs[config].label, o.sampleRate, r.seconds / std::max(r.wallSeconds, 1e-6), peak);
}

int fail(int status, const std::string& message) {
    std::cerr << "kivander-render: " << message << "\n";
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    const ParseResult parsed = parseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) return fail(2, parsed.error + " (see --help)");
    const RenderOptions& o = parsed.options;
    if (o.help) {
        std::cout << renderUsage();
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    // The configuration decides the channel count; without one, the plug-in
    // chooses as it does in a stereo host.
    const int config = o.outputConfig.value_or(1);
    const int channels = kOutputConfigs[config].channels;
    SylvixAudioProcessor processor(HostKind::other, o.seed.value_or(RandomSource::timeSeed()));
    juce::MidiMessageSequence events;
    if (std::string error = configure(processor, o, channels); !error.empty()) return fail(2, error);
    if (std::string error = collectMidi(o, events); !error.empty()) return fail(2, error);
    Outputs out;
    if (std::string error = openOutputs(o, channels, out); !error.empty()) return fail(1, error);
    RenderResult result;
    if (std::string error = render(processor, o, events, channels, out, result); !error.empty()) return fail(1, error);
    if (std::string error = finish(o, out); !error.empty()) return fail(1, error);
    printSummary(o, config, result);
    return 0;
}
