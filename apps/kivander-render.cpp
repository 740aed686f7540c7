// Renders a texture to a WAV file by hosting the plug-in the way a DAW does:
// restore state, choose program and parameters, prepare, then process blocks.
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "apps/RenderOptions.h"
#include "processor/SylvixAudioProcessor.h"

using namespace kivander;

namespace {

int bitsOf(SampleFormat f) { return f == SampleFormat::pcm16 ? 16 : f == SampleFormat::pcm24 ? 24 : 32; }

std::string configure(SylvixAudioProcessor& processor, const RenderOptions& o, int channels) {
    processor.setPlayConfigDetails(channels, channels, o.sampleRate, o.blockSize);
    if (!o.stateFile.empty()) {
        juce::MemoryBlock state;
        if (!juce::File::getCurrentWorkingDirectory().getChildFile(o.stateFile).loadFileAsData(state))
            return "--state " + o.stateFile + ": cannot read the file";
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    }
    if (!o.presetFile.empty()) {
        const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(o.presetFile);
        if (processor.getEngine().checkPresetFile(file.getFullPathName().toRawUTF8()) != 0)
            return "--preset " + o.presetFile + ": not a readable .texture preset (exactly 8660 bytes)";
        processor.setOtherPresetName(file.getFullPathName());
        processor.setCurrentProgram(kUserProgram);
    } else if (o.program) {
        processor.setCurrentProgram(*o.program);
    }
    for (int i = 0; i < kNumParameters; ++i)
        if (o.parameters[i]) processor.setParameterNotifyingHost(i, *o.parameters[i]);
    if (o.outputConfig && processor.idxOutputConfig.exchange(*o.outputConfig) != *o.outputConfig)
        processor.outputConfigChanged = true;
    if (o.walkType) {
        processor.randomWalkType = *o.walkType;
        processor.randomWalkSpeedCoef = static_cast<float>(o.walkSpeed - 1);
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
        juce::FileInputStream stream(juce::File::getCurrentWorkingDirectory().getChildFile(o.midiFile));
        juce::MidiFile file;
        if (!stream.openedOk() || !file.readFrom(stream))
            return "--midi " + o.midiFile + ": not a readable standard MIDI file";
        file.convertTimestampTicksToSeconds();
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* holder : *file.getTrack(t))
                if (holder->message.isController() || holder->message.isProgramChange())
                    events.addEvent(holder->message);
    }
    events.sort();
    return {};
}

void showProgress(double done, double total) {
    const int width = 40;
    const int filled = static_cast<int>(width * done / total);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(width - filled), ' ').c_str(),
                 static_cast<int>(100.0 * done / total));
}

} // namespace

int main(int argc, char* argv[]) {
    const ParseResult parsed = parseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::cerr << "kivander-render: " << parsed.error << " (see --help)\n";
        return 2;
    }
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
    if (const std::string error = configure(processor, o, channels); !error.empty()) {
        std::cerr << "kivander-render: " << error << "\n";
        return 2;
    }
    juce::MidiMessageSequence events;
    if (const std::string error = collectMidi(o, events); !error.empty()) {
        std::cerr << "kivander-render: " << error << "\n";
        return 2;
    }
    std::unique_ptr<juce::FileOutputStream> trace;
    if (!o.padTrace.empty()) {
        trace = juce::File::getCurrentWorkingDirectory().getChildFile(o.padTrace).createOutputStream();
        if (trace == nullptr || !trace->setPosition(0) || !trace->truncate().wasOk()) {
            std::cerr << "kivander-render: --pad-trace " << o.padTrace << ": cannot write the file\n";
            return 1;
        }
        trace->writeText("seconds,x,y\n", false, false, nullptr);
    }
    processor.prepareToPlay(o.sampleRate, o.blockSize);

    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(o.outPath);
    const juce::TemporaryFile partial(out); // renamed over `out` only when complete
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = partial.getFile().createOutputStream();
        if (stream == nullptr) {
            std::cerr << "kivander-render: --out " << o.outPath << ": cannot write the file\n";
            return 1;
        }
        juce::WavAudioFormat wav;
        writer.reset(wav.createWriterFor(stream.get(), std::round(o.sampleRate), static_cast<unsigned>(channels),
                                         bitsOf(o.format), {}, 0));
        if (writer == nullptr) {
            std::cerr << "kivander-render: cannot make a " << bitsOf(o.format) << "-bit WAV writer\n";
            return 1;
        }
        stream.release(); // the writer owns it now
    }

    const auto total = static_cast<juce::int64>(std::llround(o.seconds * o.sampleRate));
    const bool progress = isatty(STDERR_FILENO) && o.seconds * o.sampleRate > 10.0 * 48000.0;
    juce::AudioBuffer<float> buffer(channels, o.blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;
    for (juce::int64 done = 0; done < total;) {
        const int n = static_cast<int>(std::min<juce::int64>(o.blockSize, total - done));
        buffer.setSize(channels, n, false, false, true);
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
        if (!writer->writeFromAudioSampleBuffer(buffer, 0, n)) {
            std::cerr << "\nkivander-render: writing " << o.outPath << " failed\n";
            return 1;
        }
        done += n;
        if (trace != nullptr)
            trace->writeText(juce::String(static_cast<double>(done) / o.sampleRate, 4) + "," +
                                 juce::String(processor.getParameterValue(paramX), 5) + "," +
                                 juce::String(processor.getParameterValue(paramY), 5) + "\n",
                             false, false, nullptr);
        if (progress) showProgress(static_cast<double>(done), static_cast<double>(total));
    }
    if (progress) std::fprintf(stderr, "\n");
    writer.reset();
    if (!partial.overwriteTargetFileWithTemporary()) {
        std::cerr << "kivander-render: cannot move the render to " << o.outPath << "\n";
        return 1;
    }
    return 0;
}
