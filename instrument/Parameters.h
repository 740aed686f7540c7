#pragma once
// The seven parameters: what the host, the editor and the tools call them,
// their defaults, and how a normalised value maps to the units shown.
// Plain C++ so that command-line tools can share it.
#include <optional>
#include <string>

namespace kivander {

enum ParameterIndex { paramX, paramY, paramTune, paramAngle, paramWidth, paramGain, paramOn, kNumParameters };

// X..Gain can be driven by MIDI controllers; On never is.
constexpr int kNumLearnableParameters = paramOn;

struct ParameterInfo {
    const char* id;     // starts with a letter: some wrappers mangle leading digits
    const char* name;   // also the element name in the saved state
    float defaultValue; // normalised
    float displayMin;   // the units shown for 0 and 1; linear in between
    float displayMax;
    double displayStep;
    double displaySkew; // of the editor's knob
    const char* suffix; // of the shown value, UTF-8
};

constexpr ParameterInfo kParameterInfo[kNumParameters] = {
    {"x", "X", 0.0f, 0.0f, 1.0f, 0.01, 1.0, ""},
    {"y", "Y", 0.0f, 0.0f, 1.0f, 0.01, 1.0, ""},
    {"tune", "Tune", 0.33333f, 50.0f, 200.0f, 1.0, 0.63, "%"}, // playback speed of the sound
    {"angle", "Angle", 0.0f, 0.0f, 360.0f, 1.0, 1.0, "\xc2\xb0"},
    {"width", "Width", 0.5f, 0.0f, 100.0f, 1.0, 1.0, "%"},
    {"gain", "Gain", 0.9f, -90.0f, 10.0f, 1.0, 6.5, "dB"},
    {"on", "On", 1.0f, 0.0f, 1.0f, 1.0, 1.0, ""},
};

// How every instance drives the engine's input, and Gain's glide to a new
// value: per sample, the share of the old gain kept and of the new one taken.
constexpr float kEngineInputGain = 4.0f;
constexpr double kGainGlideKeep = 0.995, kGainGlideTake = 0.005;

// A normalised value in the parameter's display units, and back.
constexpr float toDisplayUnits(int index, float value) {
    const ParameterInfo& p = kParameterInfo[index];
    return value * (p.displayMax - p.displayMin) + p.displayMin;
}

constexpr double fromDisplayUnits(int index, double shown) {
    const ParameterInfo& p = kParameterInfo[index];
    return (shown - p.displayMin) / (static_cast<double>(p.displayMax) - p.displayMin);
}

// A normalised value as a person reads it, in the parameter's units
// ("120%", "-6dB", "90\xc2\xb0", "0.50"), and such a text back to a
// normalised value clamped to 0..1 (the unit may be left out).
std::string parameterText(int index, float value);
std::optional<float> parameterFromText(int index, const std::string& text);

} // namespace kivander
