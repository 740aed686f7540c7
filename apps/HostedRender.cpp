#include "apps/HostedRender.h"

#include <memory>
#include <mutex>

#include "apps/common/ToolFiles.h"
#include "preset/PresetImage.h"
#include "processor/SylvixAudioProcessor.h"

namespace kivander {

namespace {

// Instances are made, set up and dropped one at a time: that code was
// written for a host's message thread, not for several threads at once.
std::mutex lifetimeLock;

std::string readInput(const char* option, const std::string& path, std::string& bytes) {
    const std::string error = tools::readFile(path, bytes);
    return error.empty() ? "" : std::string(option) + " " + path + ": " + error;
}

std::string checkPreset(const RenderOptions& o) {
    std::string bytes;
    if (std::string error = readInput("--preset", o.presetFile, bytes); !error.empty()) return error;
    if (bytes.size() != static_cast<std::size_t>(kPresetImageSize))
        return "--preset " + o.presetFile + ": is " + std::to_string(bytes.size()) +
               " bytes; a .texture preset is exactly " + std::to_string(kPresetImageSize);
    return {};
}

std::string configure(SylvixAudioProcessor& processor, const RenderOptions& o, int channels) {
    processor.setPlayConfigDetails(channels, channels, o.sampleRate, o.blockSize);
    std::string bytes;
    if (!o.stateFile.empty()) {
        if (std::string error = readInput("--state", o.stateFile, bytes); !error.empty()) return error;
        processor.setStateInformation(bytes.data(), static_cast<int>(bytes.size()));
    }
    if (!o.presetFile.empty()) {
        if (std::string error = checkPreset(o); !error.empty()) return error;
        processor.setOtherPresetName(
            juce::File::getCurrentWorkingDirectory().getChildFile(o.presetFile).getFullPathName());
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

} // namespace

std::string checkInputs(const RenderOptions& o) {
    std::string bytes;
    if (!o.stateFile.empty())
        if (std::string error = readInput("--state", o.stateFile, bytes); !error.empty()) return error;
    return o.presetFile.empty() ? "" : checkPreset(o);
}

std::string renderHosted(const RenderOptions& o, std::uint32_t seed, const juce::MidiMessageSequence& events,
                         std::int64_t frames, const BlockSink& sink, const std::atomic<bool>& cancel) {
    const int channels = kOutputConfigs[o.outputConfig.value_or(1)].channels;
    std::unique_ptr<SylvixAudioProcessor> processor;
    std::string error;
    {
        const std::lock_guard<std::mutex> hold(lifetimeLock);
        processor = std::make_unique<SylvixAudioProcessor>(HostKind::other, seed);
        error = configure(*processor, o, channels);
        if (error.empty()) processor->prepareToPlay(o.sampleRate, o.blockSize);
    }
    juce::AudioBuffer<float> buffer(channels, o.blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;
    for (std::int64_t done = 0; error.empty() && done < frames;) {
        if (cancel) {
            error = "interrupted";
            break;
        }
        const int n = static_cast<int>(std::min<std::int64_t>(o.blockSize, frames - done));
        buffer.setSize(channels, n, false, false, true);
        midi.clear();
        for (; nextEvent < events.getNumEvents(); ++nextEvent) {
            const auto& message = events.getEventPointer(nextEvent)->message;
            const auto at = static_cast<std::int64_t>(std::llround(message.getTimeStamp() * o.sampleRate));
            if (at >= done + n) break;
            midi.addEvent(message, static_cast<int>(std::max<std::int64_t>(at - done, 0)));
        }
        {
            const juce::ScopedLock lock(processor->getCallbackLock());
            processor->processBlock(buffer, midi);
        }
        done += n;
        error = sink(buffer.getArrayOfWritePointers(), n, processor->getParameterValue(paramX),
                     processor->getParameterValue(paramY));
    }
    const std::lock_guard<std::mutex> hold(lifetimeLock);
    processor.reset();
    return error;
}

} // namespace kivander
