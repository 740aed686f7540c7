#include "generator/GustModulator.h"

#include <algorithm>
#include <cmath>

namespace kivander {

namespace {

// Clipping the gust keeps its rare extremes from jumping out of the texture.
constexpr float kLimit = 2.5f;
constexpr float kDbToLog = 0.11512925464970229f; // ln(10) / 20

} // namespace

void GustModulator::setParameters(GustBytes bytes) {
    const float rate = static_cast<float>(bytes.rate) * kRateStepHz;
    depthDb = static_cast<float>(bytes.depth) * kDepthStepDb;
    if (rate != rateHz) {
        rateHz = rate;
        updateFilter();
    }
}

void GustModulator::setSampleRate(int rate) {
    sampleRate = std::max(rate, 1);
    updateFilter();
}

void GustModulator::updateFilter() {
    if (rateHz <= 0.0f) return;
    const float c = hopSmootherCoefficient(rateHz, sampleRate);
    for (OnePoleSmoother& s : smoothers) s.coefficient = c;
    // Two cascaded one-pole lowpasses pass a share c^4 (1 + a^2) / (1 - a^2)^3
    // of white noise's power (a = 1 - c); a draw uniform on [-1, 1] has power 1/3.
    const double a = 1.0 - static_cast<double>(c);
    const double gain = std::pow(static_cast<double>(c), 4) * (1.0 + a * a) / std::pow(1.0 - a * a, 3);
    scale = static_cast<float>(1.0 / std::sqrt(gain / 3.0));
}

float GustModulator::step(RandomSource& random) {
    const float u = 2.0f * random.unit() - 1.0f;
    const float smoothed = smoothers[1].step(smoothers[0].step(u));
    value = std::clamp(smoothed * scale, -kLimit, kLimit);
    return std::exp(depthDb * value * kDbToLog);
}

} // namespace kivander
