/*
 * Wraps the spectral engine as a host instrument. Parameters live in atomics; setting one records
 * its side effect, either a gain target or a flag. At the start of each render the audio callback
 * applies engine settings, output layout changes and the X/Y position. It then renders, guards the
 * level, glides the gain, fades the on switch and updates the meters, in that order. Programs are
 * factory presets or one user file that is checked before it reaches the engine. State is saved as
 * named text elements, which loading matches without regard to case.
 */
#include "instrument/Instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/FilePaths.h"
#include "instrument/Denormals.h"
#include "generator/Decibels.h"
#include "instrument/PresetCheck.h"
#include "instrument/RandomWalk.h"
#include "instrument/StateDocument.h"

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

// One saved element beyond the parameters. For midiMap entries, parameter picks the slot;
// otherwise it is -1.
struct StateField {
    const char* name;
    StateKey key;
    int parameter; // for midiMap entries
};

constexpr StateField kStateFields[] = {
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

// The state's number readers: the leading number of the text, 0 when there
// is none (so "0.5abc" reads 0.5 and "12.7" reads 12 as an integer).
float leadingFloat(const std::string& text) { return static_cast<float>(std::strtod(text.c_str(), nullptr)); }

// Values beyond the range of int saturate at its limits instead of wrapping.
int leadingInt(const std::string& text) {
    const long v = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Compares byte by byte after tolower, and both strings must end together. So "preset" matches
// "Preset" but "Presets" does not.
bool equalsIgnoreCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return i == a.size() && b[i] == '\0';
}

float gainOf(float value) {
    // Far above the +10 dB of the control's range the level is held at
    // +40 dB, so no value can make the output infinite.
    const float db = std::min(toDisplayUnits(paramGain, value), kMaxGainDb);
    // At or below -100 dB the gain is exactly 0; -6 dB gives 10^-0.3, about 0.501.
    return db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f;
}

// Multiplies a channel as a host's buffer does: nothing at unity, zeros at 0.
void scale(float* samples, int n, float gain) {
    if (gain == 1.0f) return;
    if (gain == 0.0f) {
        std::fill(samples, samples + n, 0.0f);
        return;
    }
    for (int k = 0; k < n; ++k) samples[k] *= gain;
}

// The gain starts at from and moves by (to - from) / n per sample, so it does not reach to within
// the block. From 1 to 0 over 4 samples gives 1, 0.75, 0.5 and 0.25.
void ramp(float* samples, int n, float from, float to) {
    if (from == to) {
        scale(samples, n, from);
        return;
    }
    const float increment = (to - from) / static_cast<float>(n);
    for (int k = 0; k < n; ++k) {
        samples[k] *= from;
        from += increment;
    }
}

} // namespace

// Every parameter starts at its default, with no controller mapped (-1) and the meters at 0.
Instrument::Instrument(std::uint32_t seed, HostKind hostKind) : engine(seed), host(hostKind) {
    for (int i = 0; i < kNumParameters; ++i) values[static_cast<std::size_t>(i)].store(kParameterInfo[i].defaultValue);
    for (auto& m : midiMap) m.store(-1);
    for (auto& m : meterLevels) m.store(0.0f);
    engine.setXY(0.0f, 0.0f);
    engine.setAngle(0.0f);
    engine.setWidth(0.5f);
    engine.setOutputLayout(0);
    engine.setInputGain(kEngineInputGain);
    // The engine defaults go in directly, so the flag is cleared here; prepare raises it again
    // once the host rate is known.
    engineSettingsChanged = false;
    // A host shows program 0 on a new instance, so that is what it plays
    // until a state restore or a program choice replaces it.
    loadProgram(0);
}

// ---- parameters ------------------------------------------------------------

float Instrument::getParameter(int index) const {
    // Indices out of range read as 0.
    return index >= 0 && index < kNumParameters ? values[static_cast<std::size_t>(index)].load() : 0.0f;
}

void Instrument::setParameter(int index, float value) {
    if (index < 0 || index >= kNumParameters) return;
    values[static_cast<std::size_t>(index)].store(value);
    // This only stores the value and records its side effect; no listener is told, unlike
    // changeParameter.
    parameterSideEffects(index, value);
}

void Instrument::changeParameter(int index, float value) {
    setParameter(index, value);
    // MIDI input and the random walk change parameters through here, so the listener hears of
    // their changes.
    if (listener != nullptr) listener->instrumentChangedParameter(index, value);
}

std::string Instrument::formatValue(float value) {
    char text[32];
    // %g keeps six significant digits, so 0.123456789 is saved as 0.123457.
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

void Instrument::parameterSideEffects(int index, float value) {
    switch (index) {
    case paramTune:
    case paramAngle:
    // These parameters only set a flag; applyEngineSettings hands them to the engine later.
    case paramWidth: engineSettingsChanged = true; break;
    // Gain is turned into its target at once; applyGain glides toward it sample by sample.
    case paramGain: gainTarget = gainOf(value); break;
    default: break; // X, Y and On are read by the audio callback
    }
    guiNeedsUpdate = true;
}

// Hands Tune, Angle and Width to the engine; never runs during a render.
void Instrument::applyEngineSettings() {
    // exchange clears the flag and reads it in one step. A change made while the settings are
    // being applied raises the flag again for the next call.
    if (!engineSettingsChanged.exchange(false)) return;
    levelGuard.setSampleRate(sampleRate);
    const float ratio = toDisplayUnits(paramTune, getParameter(paramTune)) / 100.0f;
    // A Tune display value of 200 gives a ratio of 2, so a 44,100 Hz host runs the engine at
    // 22,050 Hz.
    const double rate = sampleRate / static_cast<double>(ratio);
    // Ratios of 0 or below and rates beyond int give the engine's floor rate.
    const int engineRate = rate >= 1.0 && rate < 2147483647.0 ? static_cast<int>(rate) : 1;
    engine.setSampleRate(engineRate);
    engine.setAngle(getParameter(paramAngle));
    engine.setWidth(getParameter(paramWidth));
}

// ---- configuration -----------------------------------------------------------

void Instrument::prepare(double rate, int hostChannels, bool ambisonicBus) {
    sampleRate = rate;
    // Setting Tune to its own value raises the settings flag, so the new rate reaches the engine
    // even when no parameter changed.
    setParameter(paramTune, getParameter(paramTune));
    applyEngineSettings();
    // The host's channel count picks the layout when none is stored, always for one host kind, and
    // when the current layout was itself picked by the host. Otherwise a layout chosen by the user
    // or restored from state is kept.
    if (idxOutputConfig.load() == -1 || host == HostKind::cubase || outputConfigFromHost.load()) {
        storeOutputConfig(chooseOutputConfig(hostChannels, host, ambisonicBus));
        outputConfigFromHost = true;
        applyOutputConfig();
    }
    randomWalkRearm = 1.0f;
}

void Instrument::storeOutputConfig(int index) {
    // Only a real change raises the flag. The layout is then applied at the next beginBlock, or at
    // once by prepare.
    if (idxOutputConfig.exchange(index) != index) outputConfigChanged = true;
}

void Instrument::setOutputConfig(int index) {
    outputConfigFromHost = false;
    storeOutputConfig(index);
    guiNeedsUpdate = true;
}

void Instrument::applyOutputConfig() {
    const int index = idxOutputConfig.load();
    const bool known = isKnownOutputConfig(index);
    // An unknown index plays one channel on layout 0, but the stored index stays as it is.
    numLayoutChannels = known ? kOutputConfigs[index].channels : 1;
    engine.setOutputLayout(known ? index : 0);
    clearMeters();
    outputConfigChanged = false;
    guiNeedsUpdate = true;
}

void Instrument::reblendPad() {
    // The -1 values make the next render see a changed position and resend X and Y, unless X and Y
    // really are -1.
    lastPadX = -1.0f;
    lastPadY = -1.0f;
}

// ---- audio callback ----------------------------------------------------------

void Instrument::beginBlock() {
    if (outputConfigChanged.load()) applyOutputConfig();
}

// Reads raw bytes: program changes and the controllers mapped or learnt.
void Instrument::handleMidi(const unsigned char* bytes, int size) {
    // Messages shorter than two bytes are ignored; controller messages need three.
    if (bytes == nullptr || size < 2) return;
    const int status = bytes[0] & 0xf0;
    if (status == 0xb0 && size >= 3) {
        const int channelFilter = idxMidiChannel.load();
        // A filter of 0 accepts every channel. A filter of 1 to 16 must equal the status nibble
        // plus one, so 1 means the lowest channel. Program changes bypass this filter.
        if (channelFilter != 0 && channelFilter != (bytes[0] & 0x0f) + 1) return;
        const int controller = bytes[1];
        // Controller values 0..127 map to 0..1, so 64 gives about 0.504. Every parameter mapped to
        // this controller follows it.
        const float value = static_cast<float>(bytes[2]) / 127.0f;
        for (int i = 0; i < kNumParameters; ++i)
            if (midiMap[static_cast<std::size_t>(i)].load() == controller) changeParameter(i, value);
        const int target = midiLearnTarget.load();
        // While learn is on and a target is set, each arriving controller takes over that target
        // and replaces its earlier mapping. This goes on until learn is turned off or the target
        // changes.
        if (midiLearnOn.load() && target >= 0 && target < kNumLearnableParameters) {
            midiMap[static_cast<std::size_t>(target)] = controller;
            changeParameter(target, value);
        }
    } else if (status == 0xc0) {
        // The program number goes straight to loadProgram, which caps it at the last program.
        loadProgram(bytes[1]);
    }
}

void Instrument::render(float* const* buffer, int bufferChannels, int hostChannels, int n) {
    const ScopedFlushDenormals flush;
    // The host cannot use more channels than the buffer holds.
    hostChannels = std::min(hostChannels, bufferChannels);
    // A host with fewer channels than the layout drops back to output config 0 at once, within
    // this callback.
    if (hostChannels < numLayoutChannels.load()) {
        numLayoutChannels = 1;
        storeOutputConfig(0);
        applyOutputConfig();
    }
    // The walk steps before the settings and X/Y are read, so a step taken in this block is heard
    // in this block.
    if (randomWalkOn.load() != 0.0f) advanceRandomWalk(n);
    applyEngineSettings();

    const float x = getParameter(paramX);
    const float y = getParameter(paramY);
    // The engine gets a new position only when X or Y has changed.
    if (x != lastPadX.load() || y != lastPadY.load()) {
        lastPadX = x;
        lastPadY = y;
        engine.setXY(x, y);
    }

    const int layoutChannels = numLayoutChannels.load();
    if (hostChannels >= layoutChannels) {
        // In pieces of at most the engine's largest block.
        std::array<float*, kMaxOutputChannels> channels{};
        // Each piece is at most kMaxBlock samples long. A block of two and a half times that makes
        // three engine calls, the last of half a block.
        for (int offset = 0; offset < n; offset += kMaxBlock) {
            for (int c = 0; c < layoutChannels; ++c) channels[static_cast<std::size_t>(c)] = buffer[c] + offset;
            engine.renderBlock(channels.data(), layoutChannels, std::min(kMaxBlock, n - offset));
        }
        // The level guard runs once over the whole block, after all the pieces.
        levelGuard.process(buffer, layoutChannels, n);
    } else {
        for (int c = 0; c < bufferChannels; ++c) std::fill(buffer[c], buffer[c] + n, 0.0f); // never pass input through
    }
    // The order is gain, then the on switch, then the meters, so the meters read what the host
    // receives.
    applyGain(buffer, bufferChannels, n);
    applyOnSwitch(buffer, bufferChannels, n);
    updateMeters(buffer, bufferChannels, n);
    // Channels beyond the layout are zeroed last, whatever the earlier steps left in them.
    for (int c = layoutChannels; c < bufferChannels; ++c) std::fill(buffer[c], buffer[c] + n, 0.0f);
}

void Instrument::advanceRandomWalk(int numSamples) {
    randomWalkCounter += numSamples;
    if (randomWalkCounter < kRandomWalkStepSamples) return;
    // Resetting the counter to 0 instead of subtracting the step drops the excess samples. A block
    // many steps long still makes only one step.
    randomWalkCounter = 0; // at most one step per block

    RandomSource& random = engine.random();
    const float type = randomWalkType.load();
    float r1 = 0.0f, r2 = 0.0f;
    // Random numbers are drawn only for walk types that use them; the other types leave the source
    // untouched.
    if (walkDrawsRandom(type)) {
        r1 = random.unit();
        r2 = random.unit();
    }
    const WalkOffset offset =
        walkOffset(type, randomWalkSpeedCoef.load() + 1.0f, r1, r2, randomWalkDirX, randomWalkDirY);
    const auto step = [this](int index, float delta, float& direction) {
        float v = getParameter(index) + delta;
        // A coordinate or a speed that is not a number: back to 0, where the
        // engine plays it, rather than stalling on it for good.
        if (std::isnan(v)) v = 0.0f;
        // A value outside 0..1 is pinned to the edge and that axis reverses, so 0.98 plus 0.05
        // becomes 1 and the walk turns back.
        if (v < 0.0f || v > 1.0f) {
            v = v < 0.0f ? 0.0f : 1.0f;
            direction = -direction;
        }
        changeParameter(index, v);
    };
    step(paramX, offset.dx, randomWalkDirX);
    step(paramY, offset.dy, randomWalkDirY);
}

void Instrument::applyGain(float* const* buffer, int channels, int n) {
    const float target = gainTarget.load();
    // When the gain is more than 1e-6 from the target, each sample moves it one glide step closer
    // and scales every channel by the same value. gainCurrent carries the glide on into the next
    // block.
    if (std::abs(static_cast<double>(gainCurrent - target)) > 0.000001) {
        for (int k = 0; k < n; ++k) {
            gainCurrent = static_cast<float>(gainCurrent * kGainGlideKeep + target * kGainGlideTake);
            for (int c = 0; c < channels; ++c) buffer[c][k] *= gainCurrent;
        }
    } else {
        // Once close enough, the gain snaps to the target and whole channels are scaled.
        gainCurrent = target;
        for (int c = 0; c < channels; ++c) scale(buffer[c], n, gainCurrent);
    }
}

void Instrument::applyOnSwitch(float* const* buffer, int channels, int n) {
    const bool on = getParameter(paramOn) != 0.0f;
    // onFadeState 1 means sounding. Switching off fades the current block to 0, and later blocks
    // are zeroed. Switching on fades in over one block, after which blocks pass through unchanged.
    if (!on && onFadeState == 1.0f) {
        onFadeState = 0.0f;
        for (int c = 0; c < channels; ++c) ramp(buffer[c], n, 1.0f, 0.0f);
    } else if (!on) {
        for (int c = 0; c < channels; ++c) scale(buffer[c], n, 0.0f);
    } else if (onFadeState == 0.0f) {
        onFadeState = 1.0f;
        for (int c = 0; c < channels; ++c) ramp(buffer[c], n, 0.0f, 1.0f);
    }
}

float Instrument::getMeterLevel(int channel) const {
    return channel >= 0 && channel < static_cast<int>(meterLevels.size())
               ? meterLevels[static_cast<std::size_t>(channel)].load()
               : 0.0f;
}

void Instrument::clearMeters() {
    for (auto& m : meterLevels) m.store(0.0f);
}

void Instrument::updateMeters(const float* const* buffer, int bufferChannels, int n) {
    const int channels = numLayoutChannels.load();
    for (int i = 0; i < static_cast<int>(meterLevels.size()); ++i) {
        // Meters beyond the layout or the buffer read 0.
        if (i >= channels || i >= bufferChannels) {
            meterLevels[static_cast<std::size_t>(i)] = 0.0f;
            continue;
        }
        float lowest = 0.0f, highest = 0.0f;
        if (n > 0) lowest = highest = buffer[i][0];
        for (int k = 1; k < n; ++k) {
            lowest = std::min(lowest, buffer[i][k]);
            highest = std::max(highest, buffer[i][k]);
        }
        // Takes the peak magnitude in dB, holds it to -70..0 and maps it to 0..1, so -70 dB gives
        // 0 and 0 dB gives 1. The result is mixed 10% into the last reading. A peak of 0.5 is
        // about -6 dB, which maps to 0.914.
        const float m = std::max(-lowest, highest);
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

void Instrument::setProgram(int index) { loadProgram(index); }

// Callers serialise this with the audio callback, or are the audio callback.
void Instrument::loadProgram(int index) {
    // Indices past the last program play the last one.
    index = std::min(index, kNumPrograms - 1);
    currentProgram = index;
    if (index < kUserProgram) {
        engine.loadFactoryPreset(static_cast<std::int16_t>(index));
    } else {
        // A file that is missing, the wrong size or fails the check plays
        // factory program 0 under the user program's number.
        std::string bytes;
        if (std::FILE* file = openFile(userPresetPath.c_str(), "rb")) {
            char chunk[4096];
            // Appending stops once more than the image size is held. An oversized file is
            // therefore read only a chunk past the size, and it still reaches the check too long.
            for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0 &&
                                  bytes.size() <= static_cast<std::size_t>(kPresetImageSize);)
                bytes.append(chunk, got);
            std::fclose(file);
            lastPresetProblem = loadPresetBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        } else {
            lastPresetProblem = userPresetPath.empty() ? "no preset file chosen" : "cannot open the preset file";
        }
        // On success loadPresetBytes sets the number to kUserProgram, so the requested index is
        // put back.
        currentProgram = index;
        if (!lastPresetProblem.empty()) engine.loadFactoryPreset(0);
    }
    guiNeedsUpdate = true;
}

std::string Instrument::loadPresetBytes(const unsigned char* bytes, std::size_t size) {
    // Nothing reaches the engine unless the check passes. A null pointer is checked with size 0.
    // An empty string means success.
    if (std::string problem = kivander::presetProblem(bytes, bytes == nullptr ? 0 : size); !problem.empty())
        return problem;
    engine.loadPresetBytes(bytes, size);
    currentProgram = kUserProgram;
    guiNeedsUpdate = true;
    return {};
}

// ---- MIDI learn ----------------------------------------------------------------

void Instrument::setMidiLearn(bool on) {
    // Turning learn off also clears the target, so the target must be chosen again after learn is
    // turned back on.
    if (!on) midiLearnTarget = -1;
    midiLearnOn = on;
}

void Instrument::setMidiLearnTarget(int parameterIndex) {
    // Learn targets are limited to the first kNumLearnableParameters, while setMidiController
    // accepts any parameter.
    midiLearnTarget = parameterIndex >= 0 && parameterIndex < kNumLearnableParameters ? parameterIndex : -1;
}

int Instrument::getMidiController(int parameterIndex) const {
    return parameterIndex >= 0 && parameterIndex < kNumParameters
               ? midiMap[static_cast<std::size_t>(parameterIndex)].load()
               : -1;
}

void Instrument::setMidiController(int parameterIndex, int controller) {
    if (parameterIndex >= 0 && parameterIndex < kNumParameters)
        midiMap[static_cast<std::size_t>(parameterIndex)] = controller;
}

void Instrument::unlearnAll() {
    for (auto& m : midiMap) m = -1;
}

// The X/Y change gestures stay open while the walk runs, so a host in
// automation-write mode records the movement. A change between two running
// values closes and reopens them, keeping begin and end paired for the host.
void Instrument::setRandomWalkOn(float on) {
    const float previous = randomWalkOn.exchange(on);
    if (listener == nullptr) return;
    // Going from 1 to 0 closes the gestures, 0 to 1 opens them, and 1 to 2 closes and reopens
    // them. An unchanged value does nothing.
    if (previous != 0.0f && on != previous) {
        listener->instrumentGesture(paramX, false);
        listener->instrumentGesture(paramY, false);
    }
    if (on != 0.0f && on != previous) {
        listener->instrumentGesture(paramX, true);
        listener->instrumentGesture(paramY, true);
    }
}

// ---- state -------------------------------------------------------------------

std::string Instrument::saveState() const {
    // The parameters come first under their own names, then the fields in table order. Floats are
    // written with formatValue and integers with to_string.
    std::vector<StateElement> elements;
    for (int i = 0; i < kNumParameters; ++i)
        elements.emplace_back(kParameterInfo[i].name, formatValue(getParameter(i)));
    for (const StateField& f : kStateFields) {
        std::string text;
        switch (f.key) {
        case StateKey::otherPresetName: text = userPresetPath; break;
        case StateKey::preset: text = std::to_string(getProgram()); break;
        case StateKey::idxOutputConfig: text = std::to_string(idxOutputConfig.load()); break;
        case StateKey::idxMidiChannel: text = std::to_string(idxMidiChannel.load()); break;
        case StateKey::midiMap: text = std::to_string(midiMap[static_cast<std::size_t>(f.parameter)].load()); break;
        case StateKey::randomWalkOn: text = formatValue(randomWalkOn.load()); break;
        case StateKey::randomWalkType: text = formatValue(randomWalkType.load()); break;
        case StateKey::randomWalkSpeedCoef: text = formatValue(randomWalkSpeedCoef.load()); break;
        }
        elements.emplace_back(f.name, std::move(text));
    }
    return writeStateBlock(elements);
}

bool Instrument::loadState(const void* data, std::size_t size) {
    std::vector<StateElement> elements;
    // A block that does not parse changes nothing and returns false.
    if (!readStateBlock(data, size, elements)) return false;
    // Elements are applied in the order they were saved, each matched without regard to case.
    // Unknown names are skipped, and a repeated name applies again, so the last one wins.
    // Parameters go through setParameter, so no listener hears of them.
    for (const auto& [name, text] : elements) {
        for (int i = 0; i < kNumParameters; ++i)
            if (equalsIgnoreCase(name, kParameterInfo[i].name)) setParameter(i, leadingFloat(text));
        for (const StateField& f : kStateFields) {
            if (!equalsIgnoreCase(name, f.name)) continue;
            switch (f.key) {
            case StateKey::otherPresetName: userPresetPath = text; break;
            // The program loads at once and reads userPresetPath as it has already been restored.
            case StateKey::preset: loadProgram(leadingInt(text)); break;
            case StateKey::idxOutputConfig:
                // A restored layout counts as the user's choice, so prepare keeps it except for
                // one host kind. It is applied at the next beginBlock.
                outputConfigFromHost = false;
                storeOutputConfig(leadingInt(text));
                break;
            case StateKey::idxMidiChannel: idxMidiChannel = leadingInt(text); break;
            case StateKey::midiMap: midiMap[static_cast<std::size_t>(f.parameter)] = leadingInt(text); break;
            case StateKey::randomWalkOn: setRandomWalkOn(leadingFloat(text)); break;
            case StateKey::randomWalkType: randomWalkType = leadingFloat(text); break;
            case StateKey::randomWalkSpeedCoef: randomWalkSpeedCoef = leadingFloat(text); break;
            }
        }
    }
    guiNeedsUpdate = true;
    return true;
}

} // namespace kivander
