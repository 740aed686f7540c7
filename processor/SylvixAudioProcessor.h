#pragma once
// The plug-in as the host sees it: the instrument (instrument/Instrument.h)
// behind JUCE's processor, with its parameters, buses, saved state and
// window.
//
// Threading: the instrument's settings are atomics. Program loads and state
// restores from other threads hold the framework's callback lock, which the
// host wrappers hold around every processBlock.
#include <array>
#include <cstdint>

#include <juce_audio_processors/juce_audio_processors.h>

#include "instrument/Instrument.h"
#include "processor/ProcessorParameter.h"

namespace kivander {

class SylvixAudioProcessor : public juce::AudioProcessor, private Instrument::Listener {
public:
    // The seed drives every random choice of the sound (the time by default).
    explicit SylvixAudioProcessor(HostKind host = detectHost(), std::uint32_t seed = RandomSource::timeSeed());
    ~SylvixAudioProcessor() override;

    static HostKind detectHost();
    // The seed a plug-in format gives a new instance: $KIVANDER_SEED or the time.
    static std::uint32_t seedFromEnvironment();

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
    int getCurrentProgram() override { return instrument.getProgram(); }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override { return programName(index); }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    // The same, telling whether the bytes were a saved state (nothing changes
    // when they were not).
    bool restoreState(const void* data, int sizeInBytes);

    // Parameters by index, as the host, the editor and MIDI reach them.
    float getParameterValue(int index) const { return instrument.getParameter(index); }
    juce::String getParameterTextValue(int index) const;
    void setParameter(int index, float value) { instrument.setParameter(index, value); }
    void setParameterNotifyingHost(int index, float value);
    void beginParameterChangeGesture(int index);
    void endParameterChangeGesture(int index);

    // Output configuration (an index into kOutputConfigs, -1 before the first
    // prepare): a choice takes effect at the start of the next block.
    void setOutputConfig(int index) { instrument.setOutputConfig(index); }
    int getOutputConfig() const { return instrument.getOutputConfig(); }
    int getLayoutChannels() const { return instrument.getLayoutChannels(); }
    bool isOutputConfigPending() const { return instrument.isOutputConfigPending(); }
    // Switches now; callers are the audio callback or hold the callback lock.
    void applyOutputConfig() { instrument.applyOutputConfig(); }

    void reblendPad() { instrument.reblendPad(); }
    bool isPadReblendPending() const { return instrument.isPadReblendPending(); }

    // MIDI learn, as the editor drives it.
    void setMidiLearn(bool on) { instrument.setMidiLearn(on); }
    bool isMidiLearnOn() const { return instrument.isMidiLearnOn(); }
    void setMidiLearnTarget(int parameterIndex) { instrument.setMidiLearnTarget(parameterIndex); }
    int getMidiLearnTarget() const { return instrument.getMidiLearnTarget(); }
    int getMidiController(int parameterIndex) const { return instrument.getMidiController(parameterIndex); }
    void setMidiController(int parameterIndex, int controller) {
        instrument.setMidiController(parameterIndex, controller);
    }
    void unlearnAll() { instrument.unlearnAll(); }
    int getMidiChannel() const { return instrument.getMidiChannel(); }
    void setMidiChannel(int channel) { instrument.setMidiChannel(channel); }

    // The pad's random walk.
    void setRandomWalkOn(float on) { instrument.setRandomWalkOn(on); }
    float getRandomWalkOn() const { return instrument.getRandomWalkOn(); }
    bool isRandomWalkOn() const { return instrument.isRandomWalkOn(); }
    void setRandomWalkType(float type) { instrument.setRandomWalkType(type); }
    float getRandomWalkType() const { return instrument.getRandomWalkType(); }
    void setRandomWalkSpeed(float speed) { instrument.setRandomWalkSpeed(speed); }
    float getRandomWalkSpeed() const { return instrument.getRandomWalkSpeed(); }
    bool takeRandomWalkRearm() { return instrument.takeRandomWalkRearm(); }
    float getRandomWalkDirectionX() const { return instrument.getRandomWalkDirectionX(); }

    float getMeterLevel(int channel) const { return instrument.getMeterLevel(channel); }

    void requestGuiUpdate() { instrument.requestGuiUpdate(); }
    bool isGuiUpdatePending() const { return instrument.isGuiUpdatePending(); }
    bool takeGuiUpdate() { return instrument.takeGuiUpdate(); }

    juce::String getOtherPresetName() const;
    void setOtherPresetName(const juce::String& path);
    // Why the user preset did not play, "" when it did.
    juce::String getPresetProblem() const;

    const AmbienceEngine& getEngine() const { return instrument.getEngine(); }
    HostKind getHostKind() const { return instrument.hostKind(); }

    // The audio thread's working values, readable by tests between blocks.
    float getGainTarget() const { return instrument.getGainTarget(); }
    float getGainCurrent() const { return instrument.getGainCurrent(); }
    float getOnFadeState() const { return instrument.getOnFadeState(); }

private:
    static BusesProperties busesForWrapper();
    ProcessorParameter& parameter(int index) const { return *parameters[static_cast<std::size_t>(index)]; }
    int outputChannelsInUse() const;
    // Instrument::Listener: the walk and MIDI moved a parameter.
    void instrumentChangedParameter(int index, float value) override;
    void instrumentGesture(int index, bool starting) override;

    Instrument instrument;
    std::array<ProcessorParameter*, kNumParameters> parameters{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SylvixAudioProcessor)
};

} // namespace kivander
