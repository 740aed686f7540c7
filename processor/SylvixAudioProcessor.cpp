#include "processor/SylvixAudioProcessor.h"

#include "editor/SylvixAudioProcessorEditor.h"
#include "generator/Decibels.h"
#include "processor/RandomWalk.h"

#include <algorithm>
#include <cmath>

namespace kivander {

namespace {

// Saved-state elements of the members other than the seven parameters, in
// writing order after them. "OtherPresetName" must precede "Preset" so a
// restored user program reads the restored file.
enum class StateKey {
    otherPresetName,
    preset,
    idxOutputConfig,
    idxMidiChannel,
    midiMap,
    randomWalkOn,
    randomWalkType,
    randomWalkSpeedCoef
};

struct StateElement {
    const char* name;
    StateKey key;
    int parameter; // for midiMap entries
};

constexpr StateElement kStateElements[] = {
    {"OtherPresetName", StateKey::otherPresetName, -1},
    {"Preset", StateKey::preset, -1},
    {"idxOutputConfig", StateKey::idxOutputConfig, -1},
    {"idxMidiChannel", StateKey::idxMidiChannel, -1},
    {"midiMapX", StateKey::midiMap, paramX},
    {"midiMapY", StateKey::midiMap, paramY},
    {"midiMapTune", StateKey::midiMap, paramTune},
    {"midiMapGain", StateKey::midiMap, paramGain},
    {"midiMapAngle", StateKey::midiMap, paramAngle},
    {"midiMapWidth", StateKey::midiMap, paramWidth},
    {"randomWalkOn", StateKey::randomWalkOn, -1},
    {"randomWalkType", StateKey::randomWalkType, -1},
    {"randomWalkSpeedCoef", StateKey::randomWalkSpeedCoef, -1},
};

// The state's own number readers: the leading number of the text, 0 when
// there is none (so "0.5abc" reads 0.5 and "12.7" reads 12 as an integer).
float leadingFloat(const juce::String& text) { return static_cast<float>(std::strtod(text.toRawUTF8(), nullptr)); }

int leadingInt(const juce::String& text) {
    const long v = std::strtol(text.toRawUTF8(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The framework's state container (magic number, text length, text, zero
// byte) holding the document on one line without an XML declaration.
constexpr juce::uint32 kStateMagic = 0x21324356;

void writeStateBlock(const juce::XmlElement& root, juce::MemoryBlock& destData) {
    const juce::String text = root.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const size_t length = text.getNumBytesAsUTF8();
    destData.reset();
    juce::MemoryOutputStream out(destData, false);
    out.writeInt(static_cast<int>(kStateMagic));
    out.writeInt(static_cast<int>(length));
    out.write(text.toRawUTF8(), length);
    out.writeByte(0);
}

// Reads the framework's state container as getXmlFromBinary does, with two
// guards. JUCE 7's XML reader never returns from a processing instruction
// followed by text inside an element ("<a><?x?>b</a>"), which would hang the
// host: our documents hold none past an opening declaration, so a text with
// one further on is refused, checked as the reader decodes it (an invalid
// UTF-8 byte may read as '?'). And that decoding may step up to three bytes
// past the end, so it reads a copy padded with zeros.
std::unique_ptr<juce::XmlElement> readStateDocument(const void* data, int size) {
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt(data) != kStateMagic) return nullptr;
    const char* bytes = static_cast<const char*>(data);
    const int length = std::min(size - 8, static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4)));
    if (length <= 0) return nullptr;
    juce::MemoryBlock padded(bytes + 8, static_cast<size_t>(length));
    padded.setSize(static_cast<size_t>(length) + 4, true);
    const juce::String text = juce::String::fromUTF8(static_cast<const char*>(padded.getData()), length);
    juce::juce_wchar previous = 0;
    int index = 0;
    for (auto c = text.getCharPointer(); !c.isEmpty(); ++c, ++index) {
        if (previous == '<' && *c == '?' && index > 1) return nullptr;
        previous = *c;
    }
    return juce::parseXML(text);
}

} // namespace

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
    : AudioProcessor(busesForWrapper()), engine(seed), hostType(host) {
    for (auto& m : midiMap) m.store(-1);
    for (auto& m : meterLevels) m.store(0.0f);
    for (int i = 0; i < kNumParameters; ++i) {
        const ParameterInfo& info = kParameterInfo[i];
        auto p = std::make_unique<ProcessorParameter>(info.id, info.name, info.defaultValue,
                                                      [this, i](float v) { parameterChanged(i, v); });
        parameters[static_cast<std::size_t>(i)] = p.get();
        addParameter(p.release());
    }
    engine.setXY(0.0f, 0.0f);
    engine.setAngle(0.0f);
    engine.setWidth(0.5f);
    engine.setOutputLayout(0);
    engine.setInputGain(kEngineInputGain);
    engineSettingsChanged = false;
    // A host shows program 0 on a new instance, so that is what it plays
    // until a state restore or a program choice replaces it.
    loadProgram(0);
}

SylvixAudioProcessor::~SylvixAudioProcessor() {
    if (randomWalkOn.load() != 0.0f) {
        endParameterChangeGesture(paramX);
        endParameterChangeGesture(paramY);
    }
}

// ---- parameters ------------------------------------------------------------

float SylvixAudioProcessor::getParameterValue(int index) const {
    return index >= 0 && index < kNumParameters ? parameter(index).getValue() : 0.0f;
}

juce::String SylvixAudioProcessor::getParameterTextValue(int index) const {
    return index >= 0 && index < kNumParameters ? ProcessorParameter::format(parameter(index).getValue())
                                                : juce::String();
}

void SylvixAudioProcessor::setParameter(int index, float value) {
    if (index >= 0 && index < kNumParameters) parameter(index).setValue(value);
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

void SylvixAudioProcessor::parameterChanged(int index, float value) {
    switch (index) {
    case paramTune:
    case paramAngle:
    case paramWidth: engineSettingsChanged = true; break;
    case paramGain: {
        // Far above the +10 dB of the control's range the level is held at
        // +40 dB, so no value can make the output infinite.
        const float db = std::min(toDisplayUnits(paramGain, value), kMaxGainDb);
        gainTarget = db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f;
        break;
    }
    default: break; // X, Y and On are read by the audio callback
    }
    guiNeedsUpdate = true;
}

// Hands Tune, Angle and Width to the engine; never runs during a render.
void SylvixAudioProcessor::applyEngineSettings() {
    if (!engineSettingsChanged.exchange(false)) return;
    const float ratio = toDisplayUnits(paramTune, getParameterValue(paramTune)) / 100.0f;
    const double rate = getSampleRate() / static_cast<double>(ratio);
    // Ratios of 0 or below and rates beyond int give the engine's floor rate.
    const int engineRate = rate >= 1.0 && rate < 2147483647.0 ? static_cast<int>(rate) : 1;
    engine.setSampleRate(engineRate);
    engine.setAngle(getParameterValue(paramAngle));
    engine.setWidth(getParameterValue(paramWidth));
}

// ---- configuration -----------------------------------------------------------

void SylvixAudioProcessor::prepareToPlay(double, int) {
    const juce::ScopedLock lock(getCallbackLock());
    setParameter(paramTune, getParameterValue(paramTune));
    applyEngineSettings();
    if (idxOutputConfig.load() == -1 || hostType == HostKind::cubase) {
        const bool ambisonicBus = getChannelLayoutOfBus(false, 0).getAmbisonicOrder() > 0;
        storeOutputConfig(chooseOutputConfig(outputChannelsInUse(), hostType, ambisonicBus));
        applyOutputConfig();
    }
    randomWalkRearm = 1.0f;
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
    bool knownWidth = false;
    for (const OutputConfig& config : kOutputConfigs) knownWidth = knownWidth || config.channels == out;
    return knownWidth && (in == 0 || in == out);
}

void SylvixAudioProcessor::storeOutputConfig(int index) {
    if (idxOutputConfig.exchange(index) != index) outputConfigChanged = true;
}

void SylvixAudioProcessor::setOutputConfig(int index) {
    storeOutputConfig(index);
    guiNeedsUpdate = true;
}

void SylvixAudioProcessor::applyOutputConfig() {
    const int index = idxOutputConfig.load();
    const bool known = isKnownOutputConfig(index);
    numLayoutChannels = known ? kOutputConfigs[index].channels : 1;
    engine.setOutputLayout(known ? index : 0);
    for (auto& m : meterLevels) m.store(0.0f);
    outputConfigChanged = false;
    guiNeedsUpdate = true;
}

// ---- audio callback ----------------------------------------------------------

void SylvixAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int hostChannels = std::min(getTotalNumOutputChannels(), buffer.getNumChannels());

    if (outputConfigChanged.load()) applyOutputConfig();
    handleMidi(midi);
    if (hostChannels < numLayoutChannels.load()) {
        numLayoutChannels = 1;
        storeOutputConfig(0);
        applyOutputConfig();
    }
    if (randomWalkOn.load() != 0.0f) advanceRandomWalk(n);
    applyEngineSettings();

    const float x = getParameterValue(paramX);
    const float y = getParameterValue(paramY);
    if (x != lastPadX.load() || y != lastPadY.load()) {
        lastPadX = x;
        lastPadY = y;
        engine.setXY(x, y);
    }

    const int layoutChannels = numLayoutChannels.load();
    if (hostChannels >= layoutChannels)
        renderEngine(buffer, layoutChannels, n);
    else
        buffer.clear(); // a host without outputs: never pass its input through
    applyGain(buffer, n);
    applyOnSwitch(buffer, n);
    updateMeters(buffer, n);
    for (int c = layoutChannels; c < buffer.getNumChannels(); ++c) buffer.clear(c, 0, n);
    midi.clear();
}

// Reads the raw bytes: a MidiMessage copy of a long (SysEx) event would
// allocate on the audio thread.
void SylvixAudioProcessor::handleMidi(const juce::MidiBuffer& midi) {
    for (const auto metadata : midi) {
        if (metadata.numBytes < 2) continue;
        const juce::uint8* bytes = metadata.data;
        const int status = bytes[0] & 0xf0;
        if (status == 0xb0 && metadata.numBytes >= 3) {
            const int channelFilter = idxMidiChannel.load();
            if (channelFilter != 0 && channelFilter != (bytes[0] & 0x0f) + 1) continue;
            const int controller = bytes[1];
            const float value = static_cast<float>(bytes[2]) / 127.0f;
            for (int i = 0; i < kNumParameters; ++i)
                if (midiMap[static_cast<std::size_t>(i)].load() == controller) setParameterNotifyingHost(i, value);
            const int target = midiLearnTarget.load();
            if (midiLearnOn.load() && target >= 0 && target < kNumLearnableParameters) {
                midiMap[static_cast<std::size_t>(target)] = controller;
                setParameterNotifyingHost(target, value);
            }
        } else if (status == 0xc0) {
            loadProgram(bytes[1]);
        }
    }
}

void SylvixAudioProcessor::advanceRandomWalk(int numSamples) {
    randomWalkCounter += numSamples;
    if (randomWalkCounter < kRandomWalkStepSamples) return;
    randomWalkCounter = 0; // at most one step per block

    RandomSource& random = engine.random();
    const float type = randomWalkType.load();
    float r1 = 0.0f, r2 = 0.0f;
    if (walkDrawsRandom(type)) {
        r1 = random.unit();
        r2 = random.unit();
    }
    const WalkOffset offset =
        walkOffset(type, randomWalkSpeedCoef.load() + 1.0f, r1, r2, randomWalkDirX, randomWalkDirY);
    const auto step = [this](int index, float delta, float& direction) {
        float v = getParameterValue(index) + delta;
        // A coordinate or a speed that is not a number: back to 0, where the
        // engine plays it, rather than stalling on it for good.
        if (std::isnan(v)) v = 0.0f;
        if (v < 0.0f || v > 1.0f) {
            v = v < 0.0f ? 0.0f : 1.0f;
            direction = -direction;
        }
        setParameterNotifyingHost(index, v);
    };
    step(paramX, offset.dx, randomWalkDirX);
    step(paramY, offset.dy, randomWalkDirY);
}

// Renders in pieces of at most the engine's largest block.
void SylvixAudioProcessor::renderEngine(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) {
    std::array<float*, kMaxOutputChannels> channels{};
    for (int offset = 0; offset < numSamples; offset += kMaxBlock) {
        for (int c = 0; c < numChannels; ++c) channels[static_cast<std::size_t>(c)] = buffer.getWritePointer(c, offset);
        engine.renderBlock(channels.data(), numChannels, std::min(kMaxBlock, numSamples - offset));
    }
}

void SylvixAudioProcessor::applyGain(juce::AudioBuffer<float>& buffer, int n) {
    const float target = gainTarget.load();
    if (std::abs(static_cast<double>(gainCurrent - target)) > 0.000001) {
        for (int k = 0; k < n; ++k) {
            gainCurrent = static_cast<float>(gainCurrent * kGainGlideKeep + target * kGainGlideTake);
            for (int c = 0; c < buffer.getNumChannels(); ++c) buffer.getWritePointer(c)[k] *= gainCurrent;
        }
    } else {
        gainCurrent = target;
        buffer.applyGain(0, n, gainCurrent);
    }
}

void SylvixAudioProcessor::applyOnSwitch(juce::AudioBuffer<float>& buffer, int n) {
    const bool on = getParameterValue(paramOn) != 0.0f;
    if (!on && onFadeState == 1.0f) {
        onFadeState = 0.0f;
        buffer.applyGainRamp(0, n, 1.0f, 0.0f);
    } else if (!on) {
        buffer.applyGain(0, n, 0.0f);
    } else if (onFadeState == 0.0f) {
        onFadeState = 1.0f;
        buffer.applyGainRamp(0, n, 0.0f, 1.0f);
    }
}

float SylvixAudioProcessor::getMeterLevel(int channel) const {
    return channel >= 0 && channel < static_cast<int>(meterLevels.size())
               ? meterLevels[static_cast<std::size_t>(channel)].load()
               : 0.0f;
}

void SylvixAudioProcessor::updateMeters(const juce::AudioBuffer<float>& buffer, int n) {
    const int channels = numLayoutChannels.load();
    for (int i = 0; i < static_cast<int>(meterLevels.size()); ++i) {
        if (i >= channels || i >= buffer.getNumChannels()) {
            meterLevels[static_cast<std::size_t>(i)] = 0.0f;
            continue;
        }
        const float m = buffer.getMagnitude(i, 0, n);
        float level = -70.0f;
        if (m > 0.0f) {
            level = 20.0f * std::log10(m);
            level = level <= -100.0f ? -70.0f : std::clamp(level, -70.0f, 0.0f);
        }
        auto& meter = meterLevels[static_cast<std::size_t>(i)];
        meter = static_cast<float>((level / 70.0f + 1.0f) * 0.1 + meter.load() * 0.9);
    }
}

// ---- programs ----------------------------------------------------------------

const juce::String SylvixAudioProcessor::getProgramName(int index) {
    return index >= 0 && index < kUserProgram ? kProgramNames[index] : kProgramNames[kUserProgram];
}

void SylvixAudioProcessor::setCurrentProgram(int index) {
    const juce::ScopedLock lock(getCallbackLock());
    loadProgram(index);
}

// Callers hold the callback lock or are the audio callback itself.
void SylvixAudioProcessor::loadProgram(int index) {
    index = std::min(index, kNumPrograms - 1);
    currentProgram = index;
    if (index < kUserProgram) {
        engine.loadFactoryPreset(static_cast<std::int16_t>(index));
    } else if (engine.loadPresetFile(otherPresetName.toRawUTF8()) != 0) {
        engine.loadFactoryPreset(0);
    }
    guiNeedsUpdate = true;
}

juce::String SylvixAudioProcessor::getOtherPresetName() const {
    const juce::ScopedLock lock(getCallbackLock());
    return otherPresetName;
}

void SylvixAudioProcessor::setOtherPresetName(const juce::String& path) {
    const juce::ScopedLock lock(getCallbackLock());
    otherPresetName = path;
}

void SylvixAudioProcessor::setMidiLearn(bool on) {
    if (!on) midiLearnTarget = -1;
    midiLearnOn = on;
}

void SylvixAudioProcessor::setMidiLearnTarget(int parameterIndex) {
    midiLearnTarget = parameterIndex >= 0 && parameterIndex < kNumLearnableParameters ? parameterIndex : -1;
}

void SylvixAudioProcessor::reblendPad() {
    lastPadX = -1.0f;
    lastPadY = -1.0f;
}

int SylvixAudioProcessor::getMidiController(int parameterIndex) const {
    return parameterIndex >= 0 && parameterIndex < kNumParameters
               ? midiMap[static_cast<std::size_t>(parameterIndex)].load()
               : -1;
}

void SylvixAudioProcessor::setMidiController(int parameterIndex, int controller) {
    if (parameterIndex >= 0 && parameterIndex < kNumParameters)
        midiMap[static_cast<std::size_t>(parameterIndex)] = controller;
}

void SylvixAudioProcessor::unlearnAll() {
    for (auto& m : midiMap) m = -1;
}

// The X/Y change gestures stay open while the walk runs, so a host in
// automation-write mode records the movement. A change between two running
// values closes and reopens them, keeping begin and end paired for the host.
void SylvixAudioProcessor::setRandomWalkOn(float on) {
    const float previous = randomWalkOn.exchange(on);
    if (previous != 0.0f && on != previous) {
        endParameterChangeGesture(paramX);
        endParameterChangeGesture(paramY);
    }
    if (on != 0.0f && on != previous) {
        beginParameterChangeGesture(paramX);
        beginParameterChangeGesture(paramY);
    }
}

// ---- state -------------------------------------------------------------------

void SylvixAudioProcessor::getStateInformation(juce::MemoryBlock& destData) {
    juce::XmlElement root("Root");
    const auto addFloat = [&root](const char* name, float v) {
        root.createNewChildElement(name)->addTextElement(ProcessorParameter::format(v));
    };
    const auto addInt = [&root](const char* name, int v) {
        root.createNewChildElement(name)->addTextElement(juce::String(v));
    };
    for (int i = 0; i < kNumParameters; ++i) addFloat(kParameterInfo[i].name, getParameterValue(i));
    for (const StateElement& e : kStateElements) {
        switch (e.key) {
        case StateKey::otherPresetName: root.createNewChildElement(e.name)->addTextElement(getOtherPresetName()); break;
        case StateKey::preset: addInt(e.name, getCurrentProgram()); break;
        case StateKey::idxOutputConfig: addInt(e.name, idxOutputConfig.load()); break;
        case StateKey::idxMidiChannel: addInt(e.name, idxMidiChannel.load()); break;
        case StateKey::midiMap: addInt(e.name, midiMap[static_cast<std::size_t>(e.parameter)].load()); break;
        case StateKey::randomWalkOn: addFloat(e.name, randomWalkOn.load()); break;
        case StateKey::randomWalkType: addFloat(e.name, randomWalkType.load()); break;
        case StateKey::randomWalkSpeedCoef: addFloat(e.name, randomWalkSpeedCoef.load()); break;
        }
    }
    writeStateBlock(root, destData);
}

void SylvixAudioProcessor::setStateInformation(const void* data, int sizeInBytes) {
    const std::unique_ptr<juce::XmlElement> root = readStateDocument(data, sizeInBytes);
    if (root == nullptr) return;
    for (const juce::XmlElement* child : root->getChildIterator()) {
        const juce::String name = child->getTagName();
        const juce::String text = child->getAllSubText();
        for (int i = 0; i < kNumParameters; ++i)
            if (name.equalsIgnoreCase(kParameterInfo[i].name)) setParameter(i, leadingFloat(text));
        for (const StateElement& e : kStateElements) {
            if (!name.equalsIgnoreCase(e.name)) continue;
            switch (e.key) {
            case StateKey::otherPresetName: setOtherPresetName(text); break;
            case StateKey::preset: setCurrentProgram(leadingInt(text)); break;
            case StateKey::idxOutputConfig: storeOutputConfig(leadingInt(text)); break;
            case StateKey::idxMidiChannel: idxMidiChannel = leadingInt(text); break;
            case StateKey::midiMap: midiMap[static_cast<std::size_t>(e.parameter)] = leadingInt(text); break;
            case StateKey::randomWalkOn: setRandomWalkOn(leadingFloat(text)); break;
            case StateKey::randomWalkType: randomWalkType = leadingFloat(text); break;
            case StateKey::randomWalkSpeedCoef: randomWalkSpeedCoef = leadingFloat(text); break;
            }
        }
    }
    guiNeedsUpdate = true;
}

juce::AudioProcessorEditor* SylvixAudioProcessor::createEditor() {
    guiNeedsUpdate = true;
    return new SylvixAudioProcessorEditor(*this);
}

} // namespace kivander

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new kivander::SylvixAudioProcessor(); }
