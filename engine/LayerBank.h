#pragma once
// Looped recordings added onto source channels 0 and 1. Each layer plays one
// 16-bit loop endlessly at the level and speed the pad gives it.
#include <cstdint>
#include <memory>

#include "preset/PresetImage.h"
#include "engine/WavLoopReader.h"

namespace kivander {

struct LoopLayer {
    int fileRate = 44100;
    int engineRate = 44100;
    // Linear level including the 16-bit scale 1/32767.
    float gain = 0.2f / 32767.0f;
    float speed = 3.5f;
    int stepInt = 3;
    float stepFrac = 0.5f;
    int position = 0;
    float fraction = 0.0f;
    bool loaded = false;
    WavLoopReader reader;
    // Both point to the same data for a mono loop. Each holds length + 1
    // frames: the frame after the last repeats frame 0.
    const std::int16_t* samples[2] = {nullptr, nullptr};
    int length = 0;

    void setParams(const LayerParams& block);
    void setSampleRate(int rate);
    // Selects the loop by name: an embedded loop, nothing ("" or "none"), or a
    // WAV file. Rewinds the layer; the read step stays as it was.
    void loadLoop(const char* name);
    // Silences a loop read from a file until it is loaded again.
    void clearFileBuffers();
    void process(float* left, float* right, int n, float masterGain);

private:
    void updateStep();
};

struct LayerBank {
    float masterGain = 1.0f;
    int engineRate = 44100;
    LoopLayer layers[kNumLayers];
    // Raw read buffer the nine layers' readers share; layers load one at a time.
    std::unique_ptr<unsigned char[]> readScratch;

    LayerBank();
    void setSampleRate(int rate);
    // Adds every loaded layer onto sources[0] and sources[1]; at most 8192 samples.
    void process(float* const* sources, int n);
};

} // namespace kivander
