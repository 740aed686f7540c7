#pragma once
// The instrument every front end plays: the engine with its seven
// parameters, ten programs, output configurations, random walk, MIDI
// controller map, meters and saved state. Plug-in formats, tools, the page
// and the C interface are adapters over this class.
//
// Threading: parameters, the configuration choice and the walk settings are
// atomics that any thread may set; the audio callback picks them up at the
// start of its next block. Program loads, preset loads and state restores
// rewrite engine data: their callers serialise them with the audio callback
// (the plug-in holds its callback lock). beginBlock, handleMidi and render
// are the audio callback.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/AmbienceEngine.h"
#include "instrument/LevelGuard.h"
#include "instrument/OutputConfigs.h"
#include "instrument/Parameters.h"
#include "instrument/Programs.h"

namespace kivander {

// The random walk steps once per block that completes this many samples.
constexpr int kRandomWalkStepSamples = 2048;

class Instrument {
public:
    // What the instrument changes by itself (the walk, MIDI controllers),
    // told on the thread that changed it, so that a host can hear of it.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void instrumentChangedParameter(int index, float value) = 0;
        // The walk holds X and Y in a change gesture while it runs.
        virtual void instrumentGesture(int index, bool starting) = 0;
    };

    // The seed drives every random choice of the sound.
    explicit Instrument(std::uint32_t seed, HostKind host = HostKind::other);

    void setListener(Listener* l) { listener = l; }
    HostKind hostKind() const { return host; }

    // ---- playing ---------------------------------------------------------
    // The host's sample rate; Tune plays the engine at this rate / ratio.
    void setSampleRate(double rate) { sampleRate = rate; }
    double getSampleRate() const { return sampleRate; }
    // A host prepares to play with `hostChannels` outputs. A configuration the
    // host chose (not the user) follows the host's new width.
    void prepare(double rate, int hostChannels, bool ambisonicBus);
    // The audio callback, in this order: beginBlock, handleMidi for each
    // event, render. `buffer` has bufferChannels channels of numSamples; the
    // host takes the first hostChannels; channels beyond the configuration's
    // are silenced.
    void beginBlock();
    void handleMidi(const unsigned char* bytes, int size);
    void render(float* const* buffer, int bufferChannels, int hostChannels, int numSamples);

    // ---- parameters (normalised, stored as received) ----------------------
    float getParameter(int index) const;
    void setParameter(int index, float value);
    // "%g" of the stored value, as hosts have always shown it.
    static std::string formatValue(float value);

    // ---- programs and presets --------------------------------------------
    int getProgram() const { return currentProgram.load(); }
    // Factory programs by index; the user program plays the user preset file.
    void setProgram(int index);
    std::string getUserPresetPath() const { return userPresetPath; }
    void setUserPresetPath(const std::string& path) { userPresetPath = path; }
    // Why the last user preset did not play ("" when it did).
    const std::string& presetProblem() const { return lastPresetProblem; }
    // Plays preset bytes as the user program when they pass the preset
    // check; otherwise returns why and the current sound stays.
    std::string loadPresetBytes(const unsigned char* bytes, std::size_t size);

    // ---- output configuration --------------------------------------------
    // An index into kOutputConfigs, -1 before the first prepare; a choice
    // takes effect at the start of the next block.
    void setOutputConfig(int index);
    int getOutputConfig() const { return idxOutputConfig.load(); }
    int getLayoutChannels() const { return numLayoutChannels.load(); }
    bool isOutputConfigPending() const { return outputConfigChanged.load(); }
    void applyOutputConfig();

    // The next block hands X and Y to the engine even if they are unchanged.
    void reblendPad();
    bool isPadReblendPending() const { return lastPadX.load() == -1.0f; }

    // ---- MIDI learn ------------------------------------------------------
    void setMidiLearn(bool on);
    bool isMidiLearnOn() const { return midiLearnOn.load(); }
    void setMidiLearnTarget(int parameterIndex);
    int getMidiLearnTarget() const { return midiLearnTarget.load(); }
    int getMidiController(int parameterIndex) const;
    void setMidiController(int parameterIndex, int controller);
    void unlearnAll();
    // 0: every channel, 1..16: that channel only.
    int getMidiChannel() const { return idxMidiChannel.load(); }
    void setMidiChannel(int channel) { idxMidiChannel = channel; }

    // ---- random walk: on (non-zero), type (0 brownian, 1 mixed, 2 linear),
    // speed (0..9, one less than the step scale) ----------------------------
    void setRandomWalkOn(float on);
    float getRandomWalkOn() const { return randomWalkOn.load(); }
    bool isRandomWalkOn() const { return randomWalkOn.load() != 0.0f; }
    void setRandomWalkType(float type) { randomWalkType = type; }
    float getRandomWalkType() const { return randomWalkType.load(); }
    void setRandomWalkSpeed(float speed) { randomWalkSpeedCoef = speed; }
    float getRandomWalkSpeed() const { return randomWalkSpeedCoef.load(); }
    bool takeRandomWalkRearm() { return randomWalkRearm.exchange(0.0f) != 0.0f; }
    float getRandomWalkDirectionX() const { return randomWalkDirX; }

    // An output channel's level for its meter, 0..1 (0 beyond 16 channels).
    float getMeterLevel(int channel) const;
    void clearMeters();

    // Something a window shows has changed; it refreshes once per request.
    void requestGuiUpdate() { guiNeedsUpdate = true; }
    bool isGuiUpdatePending() const { return guiNeedsUpdate.load(); }
    bool takeGuiUpdate() { return guiNeedsUpdate.exchange(false); }

    // ---- saved state -----------------------------------------------------
    std::string saveState() const;
    // False, and nothing changed, when the bytes are not a saved state.
    // Parameters restored are set without telling the listener: the caller
    // announces them (it knows its host's thread rules).
    bool loadState(const void* data, std::size_t size);

    const AmbienceEngine& getEngine() const { return engine; }
    float getGainTarget() const { return gainTarget.load(); }
    float getGainCurrent() const { return gainCurrent; }
    float getOnFadeState() const { return onFadeState; }
    // Below 1 while a preset plays above the level bound.
    float getLevelGuardGain() const { return levelGuard.gain(); }

private:
    void parameterSideEffects(int index, float value);
    void changeParameter(int index, float value); // and tell the listener
    void storeOutputConfig(int index);
    void applyEngineSettings();
    void loadProgram(int index);
    void advanceRandomWalk(int numSamples);
    void applyGain(float* const* buffer, int channels, int n);
    void applyOnSwitch(float* const* buffer, int channels, int n);
    void updateMeters(const float* const* buffer, int channels, int n);

    AmbienceEngine engine;
    const HostKind host;
    Listener* listener = nullptr;
    double sampleRate = 0.0;
    std::array<std::atomic<float>, kNumParameters> values;
    std::atomic<int> currentProgram{0};
    std::string userPresetPath; // serialised with program loads by the caller
    std::string lastPresetProblem;
    std::atomic<bool> engineSettingsChanged{true};

    std::atomic<float> lastPadX{0.0f}, lastPadY{0.0f};
    std::atomic<int> numLayoutChannels{2};
    std::atomic<int> idxOutputConfig{-1};
    std::atomic<bool> outputConfigChanged{true};
    // The configuration was picked from the host's bus, not by a person.
    std::atomic<bool> outputConfigFromHost{false};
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
    LevelGuard levelGuard;
    int randomWalkCounter = 0;
    float randomWalkDirX = 1.0f, randomWalkDirY = 1.0f;
    float gainCurrent = 1.0f;
    float onFadeState = 1.0f;
};

} // namespace kivander
