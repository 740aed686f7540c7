/*
 * Keeps every sound unit in one heap-held EngineCore and routes each block through it. The
 * generator writes the source channels, the loop layers add onto the first two, and the
 * spatialiser renders to the speaker layout. It writes either straight to the outputs or, for
 * layouts that fold down, into internal speaker buffers that the binaural downmix turns into two
 * ears. Pad moves push the interpolated parameter block into every unit. Preset loads replace the
 * interpolator's image, reapply the stored pad position, and reload the layers' loops.
 */
#include "engine/AmbienceEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/FilePaths.h"
#include "engine/LoopFolder.h"
#include "resources/FactoryPresets.h"

namespace kivander {

namespace {

// Clears channels from..to-1, n samples each.
void zero(float* const* channels, int from, int to, int n) {
    for (int c = from; c < to; ++c) std::fill(channels[c], channels[c] + n, 0.0f);
}

// Clamps to [0, 1]; a coordinate that is not a number goes to 0 so a bad
// automation value cannot poison the interpolation.
float clampPad(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::min(std::max(v, 0.0f), 1.0f);
}

} // namespace

// Each storage vector holds kSourceChannels rows of kMaxBlock samples. The pointer arrays point at
// consecutive rows, so rendering never allocates.
EngineCore::EngineCore(std::uint32_t seed)
    : sourceStorage(static_cast<std::size_t>(kSourceChannels) * kMaxBlock),
      speakerStorage(static_cast<std::size_t>(kSourceChannels) * kMaxBlock),
      generator(seed) {
    for (int c = 0; c < kSourceChannels; ++c) {
        sourceBuffers[c] = sourceStorage.data() + static_cast<std::size_t>(c) * kMaxBlock;
        speakerBuffers[c] = speakerStorage.data() + static_cast<std::size_t>(c) * kMaxBlock;
    }
}

AmbienceEngine::AmbienceEngine(std::uint32_t seed) : core(std::make_unique<EngineCore>(seed)) {
    core->spatialiser.init(kSourceChannels);
    // The spatialiser reads the layout through this pointer, so later setLayout calls reach it
    // without being passed again.
    core->spatialiser.layout = &core->speakerLayout;
    // layoutCode starts at -1, so the same-code check never skips this first call, and layout 0 is
    // set up.
    setOutputLayout(0);
}

void AmbienceEngine::setXY(float newX, float newY) {
    // The clamped position is stored because the preset loads call setXY(x, y) again with it.
    x = clampPad(newX);
    y = clampPad(newY);
    EngineCore& c = *core;
    c.interpolator.interpolate(x, y);
    const ParameterBlock& block = c.interpolator.image.current;
    for (int l = 0; l < kNumLayers; ++l) c.layerBank.layers[l].setParams(block.layers[l]);
    SourceSet& sources = c.generator.sources;
    for (int s = 0; s < kNumStreams; ++s) sources.streams[s].setParameters(block.streams[s]);
    for (int p = 0; p < kNumPeaks; ++p) sources.peaks[p].setParameters(block.peaks[p]);
    sources.band.setParameters(block.band);
    // The gust unit takes the first stream's gust settings.
    sources.gust.setParameters(block.streams[0].gust);
}

void AmbienceEngine::setInputGain(float gain) { core->spatialiser.inputGain = gain; }

void AmbienceEngine::setAngle(float a) {
    angle = a;
    // The value is scaled by 360 before it reaches the spatialiser, so 0.25 arrives as 90.
    core->spatialiser.setAngle(a * 360.0f);
}

void AmbienceEngine::setWidth(float w) {
    width = std::min(std::max(w, 0.0f), 1.0f);
    core->spatialiser.setWidth(width);
}

void AmbienceEngine::setSampleRate(int rate) {
    // A rate of zero or below becomes 1, so the layers' fileRate/engineRate ratio stays finite.
    rate = std::max(rate, 1);
    core->generator.setSampleRate(rate);
    core->layerBank.setSampleRate(rate);
}

void AmbienceEngine::setOutputLayout(int code) {
    // Returns early for the current code, so the layout is not rebuilt needlessly.
    if (code == layoutCode) return;
    layoutCode = code;
    foldDown = layoutFoldsDown(code);
    core->speakerLayout.setLayout(code);
    core->renderChannels = core->speakerLayout.channelCount;
}

void AmbienceEngine::renderBlock(float* const* outputs, int numOutputs, int n) {
    EngineCore& c = *core;
    const int channels = c.renderChannels;
    // With fewer outputs than layout channels and no fold-down, nothing is written at all.
    if (numOutputs < channels && !foldDown) return;
    // Outputs beyond the layout's channels are silenced here, because the fold-down path writes
    // only the first one or two.
    if (numOutputs > channels) zero(outputs, channels, numOutputs, n);

    // The generator fills every source channel; the layers then add onto channels 0 and 1.
    c.generator.process(c.sourceBuffers, kSourceChannels, n);
    c.layerBank.process(c.sourceBuffers, n);

    if (!foldDown) {
        zero(outputs, 0, numOutputs, n);
        c.spatialiser.render(c.sourceBuffers, outputs, n);
        return;
    }
    zero(c.speakerBuffers, 0, channels, n);
    c.spatialiser.render(c.sourceBuffers, c.speakerBuffers, n);
    // With more than one output, the downmix writes the left and right ears to outputs 0 and 1.
    if (numOutputs != 1) {
        c.binaural.process(c.speakerBuffers, channels, outputs, n);
        return;
    }
    // For a single output, the ears are written back into the first two speaker buffers, which
    // process allows because it consumes input first. They are then averaged: left 0.4 and right
    // 0.2 give 0.3.
    c.binaural.process(c.speakerBuffers, channels, c.speakerBuffers, n);
    const float* left = c.speakerBuffers[0];
    const float* right = c.speakerBuffers[1];
    for (int i = 0; i < n; ++i) outputs[0][i] = 0.5f * left[i] + 0.5f * right[i];
}

void AmbienceEngine::clearLoadedLayers() {
    for (auto& layer : core->layerBank.layers) layer.clearFileBuffers();
}

void AmbienceEngine::loadLayerLoops() {
    const PresetImage& image = core->interpolator.image;
    for (int k = 0; k < kNumLayers; ++k) core->layerBank.layers[k].loadLoop(image.loopNames[k]);
}

void AmbienceEngine::loadFactoryPreset(std::int16_t index) {
    clearLoadedLayers();
    // An index outside 0..8 falls back to preset 0. If no bytes come back, the image is reset
    // instead.
    const unsigned char* bytes = data::factoryPreset(index >= 0 && index <= 8 ? index : 0);
    PresetImage& image = core->interpolator.image;
    if (bytes != nullptr)
        std::memcpy(&image, bytes, sizeof image);
    else
        image.reset();
    // Reapplying the stored pad position pushes the new image's parameters into every unit before
    // the loops load.
    setXY(x, y);
    loadLayerLoops();
}

int AmbienceEngine::loadPresetFile(const char* path) {
    // Layers are cleared before the file is checked, so after a failed load the file-read layers
    // stay silent.
    clearLoadedLayers();
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) return 1;
    // The file must be exactly one image long. The seek back to the start is part of the check, so
    // a failing seek rejects the file too.
    const bool rightSize = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == kPresetImageSize &&
                           std::fseek(file, 0, SEEK_SET) == 0;
    if (!rightSize) {
        std::fclose(file);
        return 1;
    }
    PresetImage& image = core->interpolator.image;
    const std::size_t got = std::fread(&image, 1, sizeof image, file);
    std::fclose(file);
    // A short read returns 1 without playing the image.
    if (got != sizeof image) return 1;
    playLoadedImage();
    return 0;
}

int AmbienceEngine::loadPresetBytes(const unsigned char* bytes, std::size_t size) {
    clearLoadedLayers();
    if (bytes == nullptr || size != static_cast<std::size_t>(kPresetImageSize)) return 1;
    std::memcpy(&core->interpolator.image, bytes, sizeof(PresetImage));
    playLoadedImage();
    return 0;
}

void AmbienceEngine::playLoadedImage() {
    const std::string folder = loopFolder();
    // Each loop name is resolved against the current loop folder, within its kLoopNameSize buffer,
    // before the layers read them.
    for (auto& name : core->interpolator.image.loopNames) resolveUserLoopName(name, kLoopNameSize, folder);
    setXY(x, y);
    loadLayerLoops();
}

int AmbienceEngine::checkPresetFile(const char* path) const {
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) return 1;
    // Only the length is checked; the contents are never read.
    const bool ok = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == kPresetImageSize;
    std::fclose(file);
    return ok ? 0 : 1;
}

} // namespace kivander
