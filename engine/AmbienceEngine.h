#pragma once
// The sound engine as its owner sees it. Every operation is a method here;
// none may run while renderBlock runs (the owner serialises them).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/BinauralDownmix.h"
#include "engine/LayerBank.h"
#include "preset/PresetImage.h"
#include "engine/Spatialiser.h"
#include "engine/SpeakerLayout.h"
#include "generator/AmbienceGenerator.h"

namespace kivander {

// One heap object holding every sound unit and the engine's buffers.
struct EngineCore {
    int renderChannels = 8;
    int sourceChannelCount = kSourceChannels;
    std::vector<float> sourceStorage;
    std::vector<float> speakerStorage;
    float* sourceBuffers[kSourceChannels];
    float* speakerBuffers[kSourceChannels];
    AmbienceGenerator generator;
    LayerBank layerBank;
    XYInterpolator interpolator;
    BinauralDownmix binaural;
    SpeakerLayout speakerLayout;
    Spatialiser spatialiser;

    explicit EngineCore(std::uint32_t seed);
};

struct AmbienceEngine {
    float x = 0.0f;
    float y = 0.0f;
    float angle = 0.0f;
    float width = 1.0f;
    bool foldDown = false;
    std::unique_ptr<EngineCore> core;
    int layoutCode = -1;

    // The seed drives every random choice of the sound units.
    explicit AmbienceEngine(std::uint32_t seed = RandomSource::timeSeed());

    void setXY(float newX, float newY);
    void setAngle(float a);
    void setWidth(float w);
    void setSampleRate(int rate);
    void setOutputLayout(int code);
    // The level of the sources going into the spatialiser.
    void setInputGain(float gain);
    // The generator's random source, for owners whose own choices share its sequence.
    RandomSource& random() { return core->generator.random; }
    // At most 8192 samples per call.
    void renderBlock(float* const* outputs, int numOutputs, int numSamples);

    void loadFactoryPreset(std::int16_t index);
    // 0 on success, 1 on failure.
    int loadPresetFile(const char* path);
    // The same for a preset image already in memory: 1 unless `size` is exactly one image.
    int loadPresetBytes(const unsigned char* bytes, std::size_t size);
    // 0 when the file opens and is exactly one preset image long, else 1.
    int checkPresetFile(const char* path) const;

    const PresetImage& presetImage() const { return core->interpolator.image; }

private:
    void clearLoadedLayers();
    void loadLayerLoops();
    // Resolves the user loop names of the image just read, then plays it.
    void playLoadedImage();
};

} // namespace kivander
