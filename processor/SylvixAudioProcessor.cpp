#include "processor/SylvixAudioProcessor.h"

#include "editor/SylvixAudioProcessorEditor.h"

#include <cstdlib>

namespace kivander {

HostKind SylvixAudioProcessor::detectHost() {
    const juce::PluginHostType host;
    if (host.isProTools()) return HostKind::proTools;
    if (host.isAbletonLive()) return HostKind::abletonLive;
    if (host.isReaper()) return HostKind::reaper;
    if (host.isCubase()) return HostKind::cubase;
    return HostKind::other;
}

// Hosts get an input bus to pair with the output, as some expect; the
// Standalone gets none, so it never opens a microphone.
juce::AudioProcessor::BusesProperties SylvixAudioProcessor::busesForWrapper() {
    const auto output = BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true);
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone) return output;
    return output.withInput("Input", juce::AudioChannelSet::stereo(), true);
}

SylvixAudioProcessor::SylvixAudioProcessor(HostKind host, std::uint32_t seed)
    : AudioProcessor(busesForWrapper()), instrument(seed, host) {
    for (int i = 0; i < kNumParameters; ++i) {
        auto p = std::make_unique<ProcessorParameter>(instrument, i);
        parameters[static_cast<std::size_t>(i)] = p.get();
        addParameter(p.release());
    }
    instrument.setListener(this);
}

SylvixAudioProcessor::~SylvixAudioProcessor() {
    if (instrument.isRandomWalkOn()) {
        endParameterChangeGesture(paramX);
        endParameterChangeGesture(paramY);
    }
    instrument.setListener(nullptr);
}

// ---- parameters ------------------------------------------------------------

juce::String SylvixAudioProcessor::getParameterTextValue(int index) const {
    return index >= 0 && index < kNumParameters ? ProcessorParameter::format(getParameterValue(index)) : juce::String();
}

void SylvixAudioProcessor::setParameterNotifyingHost(int index, float value) {
    if (index >= 0 && index < kNumParameters) parameter(index).setValueNotifyingHost(value);
}

void SylvixAudioProcessor::beginParameterChangeGesture(int index) {
    if (index >= 0 && index < kNumParameters) parameter(index).beginChangeGesture();
}

void SylvixAudioProcessor::endParameterChangeGesture(int index) {
    if (index >= 0 && index < kNumParameters) parameter(index).endChangeGesture();
}

void SylvixAudioProcessor::instrumentChangedParameter(int index, float value) {
    parameter(index).sendValueChangedMessageToListeners(value);
}

void SylvixAudioProcessor::instrumentGesture(int index, bool starting) {
    if (starting)
        beginParameterChangeGesture(index);
    else
        endParameterChangeGesture(index);
}

// ---- configuration -----------------------------------------------------------

void SylvixAudioProcessor::prepareToPlay(double sampleRate, int) {
    const juce::ScopedLock lock(getCallbackLock());
    const bool ambisonicBus = getChannelLayoutOfBus(false, 0).getAmbisonicOrder() > 0;
    instrument.prepare(sampleRate, outputChannelsInUse(), ambisonicBus);
}

// The VST 2.4 wrapper opens every instance with its widest layout, the 16
// channels of third-order AmbiX, and hosts that support speaker arrangements
// replace it. With Debian's interface headers, which name no surround
// arrangement, a negotiated width arrives as discrete channels, so the widest
// itself means nobody negotiated: such a host takes the first outputs of a
// track, and gets the stereo fold-down there.
int SylvixAudioProcessor::outputChannelsInUse() const {
    const bool negotiated = wrapperType != wrapperType_VST || getTotalNumOutputChannels() < kMaxOutputChannels;
    return negotiated ? getTotalNumOutputChannels() : 2;
}

// Every width some configuration fills; a sound field's width may come as
// JUCE's ambisonic set of that order or as discrete channels.
bool SylvixAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const int out = layouts.getMainOutputChannels();
    const int in = layouts.getMainInputChannels();
    return isConfigWidth(out) && (in == 0 || in == out);
}

// ---- audio callback ----------------------------------------------------------

void SylvixAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    const juce::ScopedNoDenormals noDenormals;
    instrument.setSampleRate(getSampleRate());
    instrument.beginBlock();
    // Raw bytes: a MidiMessage copy of a long (SysEx) event would allocate.
    for (const auto metadata : midi) instrument.handleMidi(metadata.data, metadata.numBytes);
    const int hostChannels = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());
    instrument.render(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), hostChannels, buffer.getNumSamples());
    midi.clear();
}

// ---- programs ----------------------------------------------------------------

void SylvixAudioProcessor::setCurrentProgram(int index) {
    const juce::ScopedLock lock(getCallbackLock());
    instrument.setProgram(index);
}

juce::String SylvixAudioProcessor::getOtherPresetName() const {
    const juce::ScopedLock lock(getCallbackLock());
    return juce::String::fromUTF8(instrument.getUserPresetPath().c_str());
}

void SylvixAudioProcessor::setOtherPresetName(const juce::String& path) {
    const juce::ScopedLock lock(getCallbackLock());
    instrument.setUserPresetPath(path.toStdString());
}

juce::String SylvixAudioProcessor::getPresetProblem() const {
    const juce::ScopedLock lock(getCallbackLock());
    return juce::String::fromUTF8(instrument.presetProblem().c_str());
}

// ---- state -------------------------------------------------------------------

void SylvixAudioProcessor::getStateInformation(juce::MemoryBlock& destData) {
    const std::string state = [this] {
        const juce::ScopedLock lock(getCallbackLock());
        return instrument.saveState();
    }();
    destData.replaceAll(state.data(), state.size());
}

// Every value a restore sets is announced, so that hosts which learn of
// parameters only through change messages (LV2's) show and save them.
void SylvixAudioProcessor::setStateInformation(const void* data, int sizeInBytes) {
    (void)restoreState(data, sizeInBytes);
}

bool SylvixAudioProcessor::restoreState(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes <= 0) return false;
    {
        const juce::ScopedLock lock(getCallbackLock());
        if (!instrument.loadState(data, static_cast<std::size_t>(sizeInBytes))) return false;
    }
    for (int i = 0; i < kNumParameters; ++i) parameter(i).sendValueChangedMessageToListeners(getParameterValue(i));
    return true;
}

juce::AudioProcessorEditor* SylvixAudioProcessor::createEditor() {
    instrument.requestGuiUpdate();
    return new SylvixAudioProcessorEditor(*this);
}

} // namespace kivander

// KIVANDER_SEED in the environment seeds every new instance alike, so a
// host's render can be repeated sample for sample; otherwise the time does.
std::uint32_t kivander::SylvixAudioProcessor::seedFromEnvironment() {
    const char* text = std::getenv("KIVANDER_SEED");
    char* end = nullptr;
    const unsigned long seed = text != nullptr ? std::strtoul(text, &end, 10) : 0;
    return text != nullptr && *text != '\0' && *end == '\0' ? static_cast<std::uint32_t>(seed)
                                                            : RandomSource::timeSeed();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() {
    return new kivander::SylvixAudioProcessor(kivander::SylvixAudioProcessor::detectHost(),
                                              kivander::SylvixAudioProcessor::seedFromEnvironment());
}
