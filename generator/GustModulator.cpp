#include "generator/GustModulator.h"

#include <algorithm>
#include <cmath>

namespace kivander {

namespace {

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

float GustModulator::filter(float x) {
    for (OnePoleSmoother& s : lowPasses) x = s.step(x);
    for (OnePoleSmoother& s : highPasses) x -= s.step(x);
    return x;
}

void GustModulator::updateFilter() {
    if (rateHz <= 0.0f) return;
    const float c = hopSmootherCoefficient(rateHz, sampleRate);
    // The spread of the filtered draws is the energy of the chain's impulse
    // response (a draw uniform on [-1, 1] has power 1/3), summed on a scratch
    // copy of the chain until every pole has decayed by e^-40.
    GustModulator scratch;
    double energy = 0.0;
    for (int i = 0; i < 2; ++i) {
        lowPasses[i].coefficient = highPasses[i].coefficient = c;
        scratch.lowPasses[i].coefficient = scratch.highPasses[i].coefficient = c;
    }
    const int hops = static_cast<int>(std::ceil(40.0f / c));
    for (int h = 0; h < hops; ++h) {
        const double y = scratch.filter(h == 0 ? 1.0f : 0.0f);
        energy += y * y;
    }
    scale = static_cast<float>(1.0 / std::sqrt(energy / 3.0));
}

float GustModulator::step(RandomSource& random) {
    const float u = 2.0f * random.unit() - 1.0f;
    value = std::tanh(filter(u) * scale);
    return std::exp(depthDb * value * kDbToLog);
}

} // namespace kivander
