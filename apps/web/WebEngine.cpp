// The engine for the browser: a few C functions that the page's AudioWorklet
// calls on its own instance of the wasm module. The engine is set up as the
// plug-in sets up a new instance, so that the same seed and parameters give
// the same sound: the parameters take effect before each hop, Gain glides
// sample by sample, and On fades over one hop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "instrument/PresetCheck.h"
#include "engine/AmbienceEngine.h"
#include "engine/LoopFolder.h"
#include "generator/Decibels.h"
#include "generator/SpectralUnits.h"
#include "instrument/Parameters.h"
#include "instrument/Programs.h"

using namespace kivander;

namespace {

constexpr int kMonoConfig = 0;
constexpr int kStereoConfig = 1;
constexpr int kFactoryPrograms = kUserProgram;

struct WebEngine {
    explicit WebEngine(std::uint32_t seed, int rate) : engine(seed), hostRate(rate) {
        for (int i = 0; i < kNumParameters; ++i) values[i] = kParameterInfo[i].defaultValue;
        engine.setXY(0.0f, 0.0f);
        engine.setInputGain(kEngineInputGain);
        engine.setOutputLayout(kStereoConfig);
        engine.loadFactoryPreset(0);
        applySettings();
        gainCurrent = gainTarget = gainOf(values[paramGain]);
    }

    static float gainOf(float value) {
        const float db = std::min(toDisplayUnits(paramGain, value), kMaxGainDb);
        return db > -100.0f ? std::pow(10.0f, db * 0.05f) : 0.0f;
    }

    // Tune plays the engine at another rate; Angle and Width move the sources.
    void applySettings() {
        const float ratio = toDisplayUnits(paramTune, values[paramTune]) / 100.0f;
        const double rate = hostRate / static_cast<double>(ratio);
        engine.setSampleRate(rate >= 1.0 && rate < 2147483647.0 ? static_cast<int>(rate) : 1);
        engine.setAngle(values[paramAngle]);
        engine.setWidth(values[paramWidth]);
        settingsChanged = false;
    }

    void render() {
        if (settingsChanged) applySettings();
        if (values[paramX] != padX || values[paramY] != padY) {
            padX = values[paramX];
            padY = values[paramY];
            engine.setXY(padX, padY);
        }
        float* channels[2] = {out[0], out[1]};
        engine.renderBlock(channels, outputs, kHop);
        if (outputs == 1) std::copy(out[0], out[0] + kHop, out[1]);
        for (int k = 0; k < kHop; ++k) {
            if (gainCurrent != gainTarget)
                gainCurrent = std::abs(static_cast<double>(gainCurrent - gainTarget)) > 0.000001
                                  ? static_cast<float>(gainCurrent * kGainGlideKeep + gainTarget * kGainGlideTake)
                                  : gainTarget;
            const bool on = values[paramOn] != 0.0f;
            const float fade = on == wasOn ? (on ? 1.0f : 0.0f)
                                           : (on ? static_cast<float>(k) / kHop : 1.0f - static_cast<float>(k) / kHop);
            out[0][k] *= gainCurrent * fade;
            out[1][k] *= gainCurrent * fade;
        }
        wasOn = values[paramOn] != 0.0f;
        for (int c = 0; c < 2; ++c) {
            float peak = 0.0f;
            for (int k = 0; k < kHop; ++k) peak = std::max(peak, std::abs(out[c][k]));
            const float db = peak > 0.0f ? std::clamp(20.0f * std::log10(peak), -70.0f, 0.0f) : -70.0f;
            meters[c] = (db / 70.0f + 1.0f) * 0.1f + meters[c] * 0.9f;
        }
    }

    AmbienceEngine engine;
    int hostRate;
    int outputs = 2;
    float values[kNumParameters];
    float padX = 0.0f, padY = 0.0f;
    bool settingsChanged = false;
    float gainCurrent = 1.0f, gainTarget = 1.0f;
    bool wasOn = true;
    float meters[2] = {};
    float out[2][kHop] = {};
};

WebEngine* instance = nullptr;
// A preset file's bytes as the page hands them over, and why the last one was refused.
unsigned char pageBytes[kPresetImageSize];
std::string message;

// Judges the bytes as the preset tool judges a user preset; "" if they play.
std::string presetProblem(int size) {
    if (size != kPresetImageSize)
        return "a preset file is exactly " + std::to_string(kPresetImageSize) + " bytes; this one is " +
               std::to_string(size);
    const auto report = checkPreset(
        std::string(reinterpret_cast<const char*>(pageBytes), kPresetImageSize), loopFolder());
    std::string problems;
    for (const std::string& p : report.problems) problems += (problems.empty() ? "" : "; ") + p;
    return problems;
}

} // namespace

extern "C" {

// 0, or 1 when this module instance already has its engine or the rate is not positive.
int kv_create(std::uint32_t seed, int sampleRate) {
    if (instance != nullptr || sampleRate <= 0) return 1;
    instance = new WebEngine(seed, sampleRate);
    return 0;
}

// Samples per kv_render call, the engine's spectral hop: the worklet's FIFO
// turns them into render quanta.
int kv_hop() { return kHop; }

// What the page shows: the factory programs and the parameters, by index.
int kv_program_count() { return kFactoryPrograms; }
const char* kv_program_name(int index) { return index >= 0 && index < kFactoryPrograms ? programName(index) : ""; }
int kv_parameter_count() { return kNumParameters; }
const char* kv_parameter_name(int index) {
    return index >= 0 && index < kNumParameters ? kParameterInfo[index].name : "";
}
float kv_parameter_default(int index) {
    return index >= 0 && index < kNumParameters ? kParameterInfo[index].defaultValue : 0.0f;
}
// A value in the units shown beside the control, and their suffix.
float kv_parameter_shown(int index, float value) {
    return index >= 0 && index < kNumParameters ? toDisplayUnits(index, value) : 0.0f;
}
const char* kv_parameter_suffix(int index) {
    return index >= 0 && index < kNumParameters ? kParameterInfo[index].suffix : "";
}

// 0, or 1 for an index outside the nine factory programs.
int kv_program(int index) {
    if (index < 0 || index >= kFactoryPrograms) return 1;
    instance->engine.loadFactoryPreset(static_cast<std::int16_t>(index));
    return 0;
}

// Where the page writes a preset file's bytes before kv_check_preset or kv_load_preset.
unsigned char* kv_preset_buffer() { return pageBytes; }
int kv_preset_size() { return kPresetImageSize; }

// 0 when the `size` bytes in the buffer make a preset that plays as its
// author meant, else 1 and kv_message says why. Needs no kv_create.
int kv_check_preset(int size) {
    message = presetProblem(size);
    return message.empty() ? 0 : 1;
}

// Checks, then plays the preset: 0, or 1 and the playing sound stays.
int kv_load_preset(int size) {
    if (kv_check_preset(size) != 0) return 1;
    return instance->engine.loadPresetBytes(pageBytes, kPresetImageSize);
}

const char* kv_message() { return message.c_str(); }

// 0, or 1 for an unknown index or a value outside 0..1: the old value stays.
int kv_set_parameter(int index, float value) {
    if (index < 0 || index >= kNumParameters || !(value >= 0.0f && value <= 1.0f)) return 1;
    WebEngine& w = *instance;
    w.values[index] = value;
    if (index == paramTune || index == paramAngle || index == paramWidth) w.settingsChanged = true;
    if (index == paramGain) w.gainTarget = WebEngine::gainOf(value);
    return 0;
}

// 1 for the mono fold-down (the same signal on both outputs), 0 for binaural stereo.
void kv_set_mono(int mono) {
    instance->outputs = mono != 0 ? 1 : 2;
    instance->engine.setOutputLayout(mono != 0 ? kMonoConfig : kStereoConfig);
}

// Renders one hop into the two output buffers.
void kv_render() { instance->render(); }
float* kv_output(int channel) { return instance->out[channel != 0 ? 1 : 0]; }

// The meter of a channel, 0 (-70 dBFS or less) to 1 (0 dBFS), smoothed over hops.
float kv_meter(int channel) { return instance->meters[channel != 0 ? 1 : 0]; }

} // extern "C"
