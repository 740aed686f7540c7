/*
 * Drives the generator's sources once per hop. Two random draws pass through cascaded one-pole
 * smoothers to make modulators, which set the band floor's flicker and the level and position of
 * four resonance peaks, partly through two delay lines; the optional gust then scales the whole
 * envelope. A sample-rate change is passed to every source in one call. The grain streams read
 * modA as the latest buildEnvelope left it, so calling buildEnvelope first gives them the current
 * hop's value.
 */
#include "generator/SourceSet.h"

#include <algorithm>
#include <cmath>

namespace kivander {

namespace {

constexpr float kModulatorMax = 1.5f;
// A bin above this magnitude can only come from absurd preset values; the
// clamp keeps every later sum finite.
constexpr float kEnvelopeLimit = 1.0e6f;

} // namespace

SourceSet::SourceSet(RandomSource& randomSource) : random(&randomSource) {
    for (OnePoleSmoother& s : smoothers) s.coefficient = hopSmootherCoefficient(modRate, sampleRate);
}

void SourceSet::setSampleRate(int rate) {
    rate = std::max(rate, 1);
    sampleRate = rate;
    // The coefficients use modRate as it stands at this call; changing modRate alone does not
    // recompute them.
    for (OnePoleSmoother& s : smoothers) s.coefficient = hopSmootherCoefficient(modRate, rate);
    for (GrainStream& s : streams) s.setSampleRate(rate);
    for (ResonancePeak& p : peaks) p.setSampleRate(rate);
    band.setSampleRate(rate);
    gust.setSampleRate(rate);
}

float SourceSet::drawModulation() {
    const float r = random->unit();
    // A draw r maps to (r - 0.5) * 20, so r = 0.75 gives 5.
    return static_cast<float>((static_cast<double>(r) - 0.5) * 20.0);
}

void SourceSet::buildEnvelope(float* envelope) {
    // Each modulator is two smoothers in series fed a fresh draw. Squaring the output makes it
    // non-negative for a non-negative depth, and the cap holds it at 1.5.
    smoothers[1].step(smoothers[0].step(drawModulation()));
    smoothers[3].step(smoothers[2].step(drawModulation()));
    modA = std::min(modDepth * smoothers[1].state * smoothers[1].state, kModulatorMax);
    const float modB = std::min(modDepth * smoothers[3].state * smoothers[3].state, kModulatorMax);

    const bool gusting = gust.active();
    const float gustGain = gusting ? gust.step(*random) : 1.0f;
    const float lift = gusting ? gust.peakLift() : 0.0f;
    // Modulators are >= 0, so without gusts the floor at 0 changes nothing.
    auto lifted = [lift](float m) { return std::max(m + lift, 0.0f); };

    band.apply(envelope, intensity, modA, *random);
    const float delayed1 = delayA.push(modA);
    peaks[0].apply(envelope, intensity, lifted(intensity * delayed1 + modA));
    peaks[1].apply(envelope, intensity, lifted(modA));
    const float delayed2 = delayB.push(modA);
    peaks[2].apply(envelope, intensity, lifted(delayed2 + modB));
    peaks[3].apply(envelope, intensity, lifted(modB));

    for (int k = 0; k < kNumBins; ++k) {
        if (gusting) envelope[k] *= gustGain;
        const float v = envelope[k];
        // The negated test also catches NaN, which becomes 0. Infinities and magnitudes past the
        // limit keep their sign at 1e6.
        if (!(std::fabs(v) <= kEnvelopeLimit)) envelope[k] = std::isnan(v) ? 0.0f : std::copysign(kEnvelopeLimit, v);
    }
}

void SourceSet::renderGrains(float* const* grainBuffers, int channels) {
    for (GrainStream& s : streams) s.render(grainBuffers, channels, modA, intensity, *random);
}

} // namespace kivander
