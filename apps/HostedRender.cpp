/*
 * Sets up one instrument instance from the parsed options and plays it block by block. checkInputs
 * reads and tests the state and preset files before anything else. renderHosted makes a seeded
 * instance, configures it through configure, then feeds it the timed MIDI, renders each block and
 * hands the block to the sink. configure always applies the saved state first, then the preset or
 * program, then single parameters, the output configuration and the random walk, and calls prepare
 * last. Each failure comes back as a string naming the option and the file; an empty string means
 * success.
 */
#include "apps/HostedRender.h"

#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "apps/common/ToolFiles.h"
#include "instrument/Denormals.h"
#include "instrument/Instrument.h"
#include "instrument/PresetCheck.h"

namespace kivander {

namespace {

// Puts the option and path in front of a read failure, as in "--state s.bin: " followed by the
// reason. It is empty when the read succeeds.
std::string readInput(const char* option, const std::string& path, std::string& bytes) {
    const std::string error = tools::readFile(path, bytes);
    return error.empty() ? "" : std::string(option) + " " + path + ": " + error;
}

// A preset the instrument would refuse is refused here, before any work.
std::string checkPreset(const RenderOptions& o, std::string& bytes) {
    if (std::string error = readInput("--preset", o.presetFile, bytes); !error.empty()) return error;
    if (std::string problem = presetProblem(bytes.data(), bytes.size()); !problem.empty())
        return "--preset " + o.presetFile + ": " + problem;
    return {};
}

std::string checkState(const RenderOptions& o, std::string& bytes) {
    if (std::string error = readInput("--state", o.stateFile, bytes); !error.empty()) return error;
    // A throwaway instance tests whether the bytes load, so a bad state is reported before the
    // real instance is touched.
    Instrument probe(0);
    if (!probe.loadState(bytes.data(), bytes.size())) return "--state " + o.stateFile + ": not a saved Kivander state";
    return {};
}

std::string configure(Instrument& instrument, const RenderOptions& o, int channels) {
    std::string bytes;
    if (!o.stateFile.empty()) {
        if (std::string error = checkState(o, bytes); !error.empty()) return error;
        // The state loads first so that the preset, program and single parameters after it
        // override what it holds. With a state but no --program or --preset, the state's own
        // program is kept.
        instrument.loadState(bytes.data(), bytes.size());
    }
    if (!o.presetFile.empty()) {
        if (std::string error = checkPreset(o, bytes); !error.empty()) return error;
        instrument.setUserPresetPath(
            juce::File::getCurrentWorkingDirectory().getChildFile(o.presetFile).getFullPathName().toStdString());
        instrument.setProgram(kUserProgram);
        // The instance can still reject the preset when it loads it by path, so its own report is
        // checked as well.
        if (!instrument.presetProblem().empty()) return "--preset " + o.presetFile + ": " + instrument.presetProblem();
    } else if (o.program || o.stateFile.empty()) {
        instrument.setProgram(o.program.value_or(0)); // program 0, as a new instance plays it
    }
    // Parameters are set after the program, so an explicit --x or --gain wins over the program's
    // value.
    for (int i = 0; i < kNumParameters; ++i)
        if (o.parameters[i]) instrument.setParameter(i, *o.parameters[i]);
    if (o.outputConfig) instrument.setOutputConfig(*o.outputConfig);
    if (o.walkType) {
        instrument.setRandomWalkType(*o.walkType);
        // Speeds 1..10 are passed as 0..9, so the default 5 is sent as 4.
        instrument.setRandomWalkSpeed(static_cast<float>(o.walkSpeed - 1));
        instrument.setRandomWalkOn(1.0f);
    }
    instrument.prepare(o.sampleRate, channels, false);
    return {};
}

} // namespace

std::string checkInputs(const RenderOptions& o) {
    std::string bytes;
    if (!o.stateFile.empty())
        if (std::string error = checkState(o, bytes); !error.empty()) return error;
    // Both checks share one buffer, and the preset read replaces the state's bytes.
    return o.presetFile.empty() ? "" : checkPreset(o, bytes);
}

std::string renderHosted(const RenderOptions& o, std::uint32_t seed, const juce::MidiMessageSequence& events,
                         std::int64_t frames, const BlockSink& sink, const std::atomic<bool>& cancel) {
    const int channels = kOutputConfigs[o.outputConfig.value_or(1)].channels;
    auto instrument = std::make_unique<Instrument>(seed);
    // After a configure error the loop below never runs, and that error is returned.
    std::string error = configure(*instrument, o, channels);
    std::vector<float> storage(static_cast<std::size_t>(channels) * static_cast<std::size_t>(o.blockSize));
    std::vector<float*> buffer(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        buffer[static_cast<std::size_t>(c)] = storage.data() + static_cast<std::size_t>(c) * o.blockSize;
    int nextEvent = 0;
    for (std::int64_t done = 0; error.empty() && done < frames;) {
        if (cancel) {
            error = "interrupted";
            break;
        }
        const int n = static_cast<int>(std::min<std::int64_t>(o.blockSize, frames - done));
        const ScopedFlushDenormals flush;
        instrument->beginBlock();
        // Every event stamped before the end of this block is sent before the block renders, so an
        // event takes effect at the start of its block. Example at 48000 Hz with 512-sample
        // blocks: an event at 0.5 s falls on frame 24000 and is sent with the block that starts at
        // 23552.
        for (; nextEvent < events.getNumEvents(); ++nextEvent) {
            const auto& message = events.getEventPointer(nextEvent)->message;
            const auto at = static_cast<std::int64_t>(std::llround(message.getTimeStamp() * o.sampleRate));
            if (at >= done + n) break;
            instrument->handleMidi(message.getRawData(), message.getRawDataSize());
        }
        instrument->render(buffer.data(), channels, channels, n);
        done += n;
        // A non-empty reply from the sink ends the loop, and that reply is returned.
        error = sink(buffer.data(), n, instrument->getParameter(paramX), instrument->getParameter(paramY));
    }
    return error;
}

} // namespace kivander
