/*
 * Produces ambience by overlap-adding windowed inverse-FFT noise frames and reverberated grain
 * blocks into one ring buffer per channel, which process then drains to the output. process first
 * runs enough hops to cover the request. Each hop rebuilds the shared envelope, adds one frame per
 * channel at framePos, and on every eighth hop adds a grain block at grainPos. It then copies n
 * samples from readPos and clears them for the next overlap. readPos, framePos, grainPos and
 * available all index the same rings, so each update has to keep `available` equal to the distance
 * from readPos forward to framePos.
 */
#include "generator/AmbienceGenerator.h"

#include <algorithm>
#include <cmath>

#include "resources/GeneratorTables.h"

namespace kivander {

namespace {

// A frame reads 513 consecutive noise values from an offset below this.
constexpr int kNoiseOffsets = data::kNoiseTableSize - kFftSize; // 8976
// Output below this is flushed to zero: no denormals leave the generator.
constexpr float kFlushBelow = 1.0e-30f;

// Adds src[0..count-1] times win[0..count-1] onto the ring from pos, wrapping.
void addWrapped(float* ring, int pos, const float* src, const float* win, int count) {
    // `first` counts the samples that fit before the ring's end, and the rest wrap to index 0. For
    // pos = kRingLength - 3 and count 5, three samples go at the end and two at ring[0..1].
    const int first = std::min(count, kRingLength - pos);
    float* a = ring + pos;
    for (int t = 0; t < first; ++t) a[t] += win[t] * src[t];
    for (int t = first; t < count; ++t) ring[t - first] += win[t] * src[t];
}

void addWrapped(float* ring, int pos, const float* src, int count) {
    const int first = std::min(count, kRingLength - pos);
    float* a = ring + pos;
    for (int t = 0; t < first; ++t) a[t] += src[t];
    for (int t = first; t < count; ++t) ring[t - first] += src[t];
}

// Copies count ring samples to dst and clears them for the next overlap-add.
void takeOut(float* dst, float* src, int count) {
    for (int t = 0; t < count; ++t) {
        const float v = src[t];
        dst[t] = std::fabs(v) >= kFlushBelow ? v : 0.0f;
        src[t] = 0.0f;
    }
}

} // namespace

AmbienceGenerator::AmbienceGenerator(std::uint32_t seed)
    : random(seed),
      sources(random),
      grainStorage(static_cast<std::size_t>(kSourceChannels) * kGrainBlock, 0.0f),
      ringStorage(static_cast<std::size_t>(kSourceChannels) * kRingLength, 0.0f) {
    for (int c = 0; c < kSourceChannels; ++c) {
        // Each channel's grain buffer and ring is a fixed slice of one contiguous vector.
        grainBuffers[c] = grainStorage.data() + static_cast<std::size_t>(c) * kGrainBlock;
        rings[c] = ringStorage.data() + static_cast<std::size_t>(c) * kRingLength;
    }
    std::fill(envelope, envelope + kNumBins, 0.0f);
    std::fill(spectrum, spectrum + kNumBins, RealFft::Bin{0.0f, 0.0f});
    std::fill(frame, frame + kFftSize, 0.0f);
    reverb.setParameters(44100.0f, 0.5f, 0.3f);
}

void AmbienceGenerator::setSampleRate(int rate) {
    // The rate is clamped to at least 1.
    sampleRate = std::max(rate, 1);
    sources.setSampleRate(sampleRate);
}

void AmbienceGenerator::process(float* const* out, int channels, int n) {
    channels = std::min(channels, kSourceChannels);
    n = std::min(n, kMaxBlock);
    // The grain streams pick a channel as r mod channels: no channel, no render.
    if (channels < 1 || n < 0) return;

    // When available already covers n, the count is zero or less and no hop runs. Otherwise the
    // shortfall is rounded up to whole hops: with a hop of 256, a shortfall of 300 runs 2 hops.
    const int hops = static_cast<int>(std::ceil(static_cast<float>(n - available) / static_cast<float>(kHop)));
    for (int h = 0; h < hops; ++h) runHop(channels);

    // The copy is split where the ring ends, and the second takeOut reads from index 0.
    const int first = std::min(n, kRingLength - readPos);
    for (int c = 0; c < channels; ++c) {
        takeOut(out[c], rings[c] + readPos, first);
        takeOut(out[c] + first, rings[c], n - first);
    }
    readPos = static_cast<std::int16_t>((readPos + n) % kRingLength);
    // `available` is the distance from the new readPos forward to framePos, modulo the ring
    // length.
    available = framePos - readPos;
    if (available < 0) available += kRingLength;
}

void AmbienceGenerator::runHop(int channels) {
    std::fill(envelope, envelope + kNumBins, 0.0f);
    sources.buildEnvelope(envelope);
    for (int j = 0; j < channels; ++j) addFrame(j);
    if (hopCount == 0) addGrainBlock(channels);
    // hopCount cycles through 0 to 7, so a grain block is added on the first hop and on every
    // eighth after it.
    hopCount = static_cast<std::int16_t>((hopCount + 1) % 8);
    framePos = static_cast<std::int16_t>((framePos + kHop) % kRingLength);
}

void AmbienceGenerator::addFrame(int channel) {
    // Every channel gets its own random spectrum under the shared envelope.
    const float* re = data::NoiseTable + random.next() % kNoiseOffsets;
    const float* im = data::NoiseTable + random.next() % kNoiseOffsets;
    for (int k = 0; k < kNumBins; ++k) {
        spectrum[k].re = re[k] * envelope[k];
        spectrum[k].im = im[k] * envelope[k];
    }
    // The DC and Nyquist bins of a real signal have no imaginary part.
    spectrum[0].im = 0.0f;
    spectrum[kNumBins - 1].im = 0.0f;
    fft.inverse(spectrum, frame);
    addWrapped(rings[channel], framePos, frame, data::SynthesisWindow, kFftSize);
}

void AmbienceGenerator::addGrainBlock(int channels) {
    for (int j = 0; j < channels; ++j) std::fill(grainBuffers[j], grainBuffers[j] + kGrainBlock, 0.0f);
    sources.renderGrains(grainBuffers, channels);
    reverb.process(grainBuffers, channels, kGrainBlock);
    for (int j = 0; j < channels; ++j) addWrapped(rings[j], grainPos, grainBuffers[j], kGrainBlock);
    // grainPos advances on its own by kGrainBlock, separately from framePos.
    grainPos = static_cast<std::int16_t>((grainPos + kGrainBlock) % kRingLength);
}

} // namespace kivander
