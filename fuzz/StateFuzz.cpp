// Feeds arbitrary bytes to the plug-in as a saved state, as a host restoring
// a project would. Checked for every input:
// - a restore either leaves the saved state unchanged or is a fixed point:
//   saving, restoring the saved block into a fresh plug-in and saving again
//   gives the same bytes;
// - a few blocks afterwards are finite and free of denormals.
#include <cmath>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "processor/SylvixAudioProcessor.h"

using namespace kivander;
using kivander::fuzz::require;

namespace {

juce::MemoryBlock saveState(SylvixAudioProcessor& p) {
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void requirePlaysCleanly(SylvixAudioProcessor& p) {
    p.setPlayConfigDetails(2, 2, 48000.0, 512);
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block) {
        const juce::ScopedLock lock(p.getCallbackLock());
        p.processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i) {
                const float v = buffer.getSample(c, i);
                require(std::isfinite(v) && (v == 0.0f || std::fabs(v) >= 1.175494e-38f));
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const juce::ScopedJuceInitialiser_GUI juce;
    SylvixAudioProcessor restored(HostKind::other, 1);
    const juce::MemoryBlock fresh = saveState(restored);
    (void)restored.takeGuiUpdate();
    restored.setStateInformation(data, static_cast<int>(size));
    const juce::MemoryBlock saved = saveState(restored);
    if (!restored.isGuiUpdatePending()) require(saved == fresh); // refused: nothing changed

    SylvixAudioProcessor again(HostKind::other, 1);
    again.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    require(saveState(again) == saved);

    requirePlaysCleanly(restored);
    return 0;
}
