#pragma once
// The plug-in as the host sees it: seven parameters, ten programs, the audio
// callback, output configuration, saved state and the MIDI controller map.
//
// Threading: settings shared with the editor and host threads are atomics.
// Anything that rewrites engine data (program loads, state restores, layout
// switches, Tune/Angle/Width) never overlaps a render: parameter changes are
// picked up by the audio callback at the start of the next render, layout
// changes are deferred through outputConfigChanged, and program loads and
// restores from other threads hold the framework's callback lock, which the
// host wrappers hold around every processBlock.
#include <array>
#include <atomic>
#include <cstdint>

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/AmbienceEngine.h"
#include "processor/OutputConfigs.h"
#include "processor/Parameters.h"
#include "processor/Programs.h"
#include "processor/ProcessorParameter.h"

namespace kivander {

// The random walk steps once per block that completes this many samples.
constexpr int kRandomWalkStepSamples = 2048;

class SylvixAudioProcessor : public juce::AudioProcessor {
public:
    // The seed drives every random choice of the sound (the time by default).
    explicit SylvixAudioProcessor(HostKind host = detectHost(), std::uint32_t seed = RandomSource::timeSeed());
    ~SylvixAudioProcessor() override;

    static HostKind detectHost();

    // juce::AudioProcessor
    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    const juce::String getInputChannelName(int channelIndex) const override { return juce::String(channelIndex + 1); }
    const juce::String getOutputChannelName(int channelIndex) const override { return juce::String(channelIndex + 1); }
    bool isInputChannelStereoPair(int) const override { return true; }
    bool isOutputChannelStereoPair(int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return kNumPrograms; }
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // Parameters by index, as the host, the editor and MIDI reach them.
    float getParameterValue(int index) const;
    juce::String getParameterTextValue(int index) const;
    void setParameter(int index, float value);
    void setParameterNotifyingHost(int index, float value);
    void beginParameterChangeGesture(int index);
    void endParameterChangeGesture(int index);

    // Output configuration (an index into kOutputConfigs, -1 before the first
    // prepare): a choice takes effect at the start of the next block.
    void setOutputConfig(int index);
    int getOutputConfig() const { return idxOutputConfig.load(); }
    int getLayoutChannels() const { return numLayoutChannels.load(); }
    bool isOutputConfigPending() const { return outputConfigChanged.load(); }
    // Switches now; callers are the audio callback or hold the callback lock.
    void applyOutputConfig();

    // The next block hands X and Y to the engine even if they are unchanged,
    // re-blending the pad after a program load.
    void reblendPad();
    bool isPadReblendPending() const { return lastPadX.load() == -1.0f; }

    // MIDI learn, as the editor drives it: switching learn mode off drops the
    // target; the target is the learnable slider under the pointer (-1: none).
    void setMidiLearn(bool on);
    bool isMidiLearnOn() const { return midiLearnOn.load(); }
    void setMidiLearnTarget(int parameterIndex);
    int getMidiLearnTarget() const { return midiLearnTarget.load(); }
    // The controller number driving a parameter, -1 for none.
    int getMidiController(int parameterIndex) const;
    void setMidiController(int parameterIndex, int controller);
    void unlearnAll();
    // 0: every channel, 1..16: that channel only.
    int getMidiChannel() const { return idxMidiChannel.load(); }
    void setMidiChannel(int channel) { idxMidiChannel = channel; }

    // The pad's random walk: on (non-zero), type (0 brownian, 1 mixed,
    // 2 linear) and speed (0..9, one less than the step scale).
    void setRandomWalkOn(float on);
    float getRandomWalkOn() const { return randomWalkOn.load(); }
    bool isRandomWalkOn() const { return randomWalkOn.load() != 0.0f; }
    void setRandomWalkType(float type) { randomWalkType = type; }
    float getRandomWalkType() const { return randomWalkType.load(); }
    void setRandomWalkSpeed(float speed) { randomWalkSpeedCoef = speed; }
    float getRandomWalkSpeed() const { return randomWalkSpeedCoef.load(); }
    // True once after each prepare: the editor then reopens the walk's gestures.
    bool takeRandomWalkRearm() { return randomWalkRearm.exchange(0.0f) != 0.0f; }
    // The direction of the walk on X (1 or -1), as the next step moves.
    float getRandomWalkDirectionX() const { return randomWalkDirX; }

    // An output channel's level for its meter, 0..1 (0 for channels beyond 16).
    float getMeterLevel(int channel) const;

    // Something the editor shows has changed; it refreshes once per request.
    void requestGuiUpdate() { guiNeedsUpdate = true; }
    bool isGuiUpdatePending() const { return guiNeedsUpdate.load(); }
    bool takeGuiUpdate() { return guiNeedsUpdate.exchange(false); }

    juce::String getOtherPresetName() const;
    void setOtherPresetName(const juce::String& path);

    const AmbienceEngine& getEngine() const { return engine; }
    HostKind getHostKind() const { return hostType; }

    // The audio thread's working values, readable by tests between blocks.
    float getGainTarget() const { return gainTarget.load(); }
    float getGainCurrent() const { return gainCurrent; }
    float getOnFadeState() const { return onFadeState; }

private:
    static BusesProperties busesForWrapper();
    ProcessorParameter& parameter(int index) const { return *parameters[static_cast<std::size_t>(index)]; }
    void parameterChanged(int index, float value);
    // Records a configuration for the next block to apply.
    void storeOutputConfig(int index);
    void applyEngineSettings();
    int outputChannelsInUse() const;
    void loadProgram(int index);
    void handleMidi(const juce::MidiBuffer& midi);
    void advanceRandomWalk(int numSamples);
    void renderEngine(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);
    void applyGain(juce::AudioBuffer<float>& buffer, int numSamples);
    void applyOnSwitch(juce::AudioBuffer<float>& buffer, int numSamples);
    void updateMeters(const juce::AudioBuffer<float>& buffer, int numSamples);

    AmbienceEngine engine;
    const HostKind hostType;
    std::array<ProcessorParameter*, kNumParameters> parameters{};
    std::atomic<int> currentProgram{0};
    juce::String otherPresetName; // guarded by the callback lock
    // Tune, Angle or Width changed: the engine picks them up before the next render.
    std::atomic<bool> engineSettingsChanged{true};

    // Shared between the audio thread, the editor and the host's threads.
    std::atomic<float> lastPadX{0.0f}, lastPadY{0.0f};
    std::atomic<int> numLayoutChannels{2};
    std::atomic<int> idxOutputConfig{-1};
    std::atomic<bool> outputConfigChanged{true};
    std::atomic<bool> midiLearnOn{false};
    std::atomic<int> midiLearnTarget{-1};
    std::array<std::atomic<int>, kNumParameters> midiMap;
    std::atomic<int> idxMidiChannel{0};
    std::atomic<float> randomWalkOn{0.0f};
    std::atomic<float> randomWalkType{1.0f};
    std::atomic<float> randomWalkSpeedCoef{4.0f};
    std::atomic<float> randomWalkRearm{1.0f};
    std::atomic<bool> guiNeedsUpdate{true};
    std::array<std::atomic<float>, kMaxOutputChannels> meterLevels;
    std::atomic<float> gainTarget{1.0f};

    // Audio thread only.
    int randomWalkCounter = 0;
    float randomWalkDirX = 1.0f, randomWalkDirY = 1.0f;
    float gainCurrent = 1.0f;
    float onFadeState = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SylvixAudioProcessor)
};

} // namespace kivander
