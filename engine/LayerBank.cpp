#include "engine/LayerBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "generator/Decibels.h"
#include "generator/EngineLimits.h"
#include "resources/Loops.h"

namespace kivander {

// A preset file is outside input, so its level is capped (+40 dB is far
// beyond any useful level) rather than overflowing toward infinity.
void LoopLayer::setParams(const LayerParams& block) {
    gain = block.gainDb > -140.0f ? std::pow(10.0f, std::min(block.gainDb, kMaxGainDb) * 0.05f) / 32767.0f : 0.0f;
    speed = block.speed;
    updateStep();
}

void LoopLayer::setSampleRate(int rate) {
    engineRate = rate;
    updateStep();
}

void LoopLayer::updateStep() {
    float s = speed;
    if (fileRate != engineRate) s = speed * (static_cast<float>(fileRate) / static_cast<float>(engineRate));
    // A negative or undefined step would read before the loop; a huge one
    // would overflow the position. Any step beyond a whole loop just restarts it.
    if (!(s >= 0.0f)) s = 0.0f;
    s = std::min(s, static_cast<float>(kMaxLoopFrames));
    stepInt = static_cast<int>(std::floor(s));
    stepFrac = s - static_cast<float>(stepInt);
}

void LoopLayer::loadLoop(const char* name) {
    position = 0;
    fraction = 0.0f;
    for (const data::EmbeddedLoop* loop : {&data::fireAshes, &data::fireFlame}) {
        if (std::strcmp(name, loop->name) == 0) {
            samples[0] = loop->channels[0];
            samples[1] = loop->channels[1];
            length = loop->frames;
            fileRate = loop->sampleRate;
            loaded = true;
            return;
        }
    }
    if (name[0] == '\0' || std::strcmp(name, "none") == 0 || reader.read(name) != 0) {
        loaded = false;
        return;
    }
    samples[0] = reader.channel(0);
    samples[1] = reader.channel(1);
    length = reader.frames;
    fileRate = static_cast<int>(reader.sampleRate);
    loaded = true;
}

void LoopLayer::clearFileBuffers() { reader.clear(); }

void LoopLayer::process(float* left, float* right, int n, float masterGain) {
    if (!loaded) return;
    const float g = masterGain * gain;
    const std::int16_t* s0 = samples[0];
    const std::int16_t* s1 = samples[1];
    int pos = position;
    float frac = fraction;
    int i = 0;
    while (i < n) {
        if (pos > length - 1) pos = 0; // a step past the end loses its overshoot
        if (stepFrac == 0.0f && frac == 0.0f) {
            if (stepInt == 1) {
                // Plays the samples one by one up to the block's or the loop's end.
                const int run = std::min(n - i, length - pos);
                for (int k = 0; k < run; ++k) {
                    left[i + k] += static_cast<float>(s0[pos + k]) * g;
                    right[i + k] += static_cast<float>(s1[pos + k]) * g;
                }
                i += run;
                pos += run;
                continue;
            }
            left[i] += static_cast<float>(s0[pos]) * g;
            right[i] += static_cast<float>(s1[pos]) * g;
        } else {
            // The frame after the last is frame 0: the buffers repeat it there.
            const int a0 = s0[pos], b0 = s0[pos + 1];
            const int a1 = s1[pos], b1 = s1[pos + 1];
            left[i] += (static_cast<float>(a0) + static_cast<float>(b0 - a0) * frac) * g;
            right[i] += (static_cast<float>(a1) + static_cast<float>(b1 - a1) * frac) * g;
        }
        pos += stepInt;
        frac += stepFrac;
        while (frac >= 1.0f) {
            frac -= 1.0f;
            ++pos;
        }
        ++i;
    }
    position = pos;
    fraction = frac;
}

LayerBank::LayerBank() : readScratch(new unsigned char[kLoopScratchBytes]) {
    for (auto& layer : layers) layer.reader.scratch = readScratch.get();
}

void LayerBank::setSampleRate(int rate) {
    engineRate = std::max(rate, 1);
    for (auto& layer : layers) layer.setSampleRate(engineRate);
}

void LayerBank::process(float* const* sources, int n) {
    n = std::min(n, kMaxBlock);
    for (auto& layer : layers) layer.process(sources[0], sources[1], n, masterGain);
}

} // namespace kivander
