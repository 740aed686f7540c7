/*
 * A test host for one processor. The constructor sets the channel layout, rate and block size,
 * `prepare` sets the rate and block size again and calls `prepareToPlay`, and each `process` call
 * runs one block under the processor's callback lock with the shared `midi` buffer.
 */
#pragma once
#include <gtest/gtest.h>

#include "processor/SylvixAudioProcessor.h"

namespace kivander::test {

// A processor hosted as a DAW hosts it: channel layout, prepare, blocks
// under the callback lock.
struct HostedProcessor {
    // Declared before `processor`, so JUCE is initialised before the processor is built and shut
    // down after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    SylvixAudioProcessor processor;
    // `process` never clears it, so tests that want only new events clear it themselves.
    juce::MidiBuffer midi;

    explicit HostedProcessor(int hostChannels = 2, HostKind host = HostKind::other, double rate = 48000.0,
                             int block = 512)
        : processor(host, 7) {
        processor.setPlayConfigDetails(hostChannels, hostChannels, rate, block);
    }

    void prepare(double rate = 48000.0, int block = 512) {
        processor.setRateAndBufferSizeDetails(rate, block);
        processor.prepareToPlay(rate, block);
    }

    juce::AudioBuffer<float> process(int n, float fill = 0.0f) {
        // The buffer has one channel per output, and every sample is set to `fill` before the
        // block runs.
        juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), n);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), fill, n);
        process(buffer);
        return buffer;
    }

    void process(juce::AudioBuffer<float>& buffer) {
        const juce::ScopedLock lock(processor.getCallbackLock());
        processor.processBlock(buffer, midi);
    }
};

} // namespace kivander::test
