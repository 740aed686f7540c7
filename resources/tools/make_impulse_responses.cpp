// Writes the head-related impulse responses of the eight internal speaker
// directions as a C++ table.
//
// A spherical-head model, built in the frequency domain and brought to 64
// taps at 44.1 kHz:
//  - interaural time difference: Woodworth's ray path round a sphere of radius
//    8.75 cm to ears on the interaural axis;
//  - interaural level difference: the Brown-Duda head shadow, a one-pole
//    one-zero filter whose high-frequency gain runs from +6 dB facing the ear
//    to -20 dB at 150 degrees away from it (with the bright spot behind);
//  - front/back: a single pinna reflection (a notch near 8.5 kHz in front,
//    lower and shallower behind) and a high-shelf pinna shadow for sources
//    behind the head.
// Each response is finally scaled to its target energy (sum of squared taps):
// about 1 per ear for a source in front, near and far ears as the ring's
// directions give them, and a weak, nearly symmetric response in the LFE slot.
//
// Usage: make_impulse_responses <output.cpp>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "resources/ImpulseResponses.h"

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;
constexpr double kHeadRadius = 0.0875;   // m
constexpr double kSpeedOfSound = 343.0;  // m/s
constexpr double kEarAngle = 90.0;       // degrees from the front, each side
constexpr double kOnsetDelay = 32.0;     // samples before a wave reaches the head centre
constexpr int kGrid = 1024;              // frequency grid of the construction
constexpr int kTaps = kivander::data::kImpulseResponseTaps;
constexpr int kSlot = kivander::data::kImpulseResponseSlot;
constexpr int kChannels = 8;

double radians(double degrees) { return degrees * kPi / 180.0; }

// Angle between two directions, 0..180 degrees.
double separation(double a, double b) {
    double d = std::fabs(std::fmod(a - b, 360.0));
    return d > 180.0 ? 360.0 - d : d;
}

// Arrival time at an ear relative to the head centre (Woodworth), in samples.
double earDelay(double incidence) {
    const double headTime = kHeadRadius / kSpeedOfSound * kRate;
    const double theta = radians(incidence);
    return theta < kPi / 2 ? -headTime * std::cos(theta) : headTime * (theta - kPi / 2);
}

// Brown-Duda head shadow at angular frequency w for a source `incidence`
// degrees away from the ear.
Complex headShadow(double w, double incidence) {
    constexpr double kAlphaMin = 0.1;
    constexpr double kThetaMin = 150.0;
    const double alpha = (1.0 + kAlphaMin / 2) + (1.0 - kAlphaMin / 2) * std::cos(radians(incidence / kThetaMin * 180.0));
    const double w0 = kSpeedOfSound / kHeadRadius;
    const Complex j(0.0, 1.0);
    return (1.0 + j * alpha * w / (2 * w0)) / (1.0 + j * w / (2 * w0));
}

// Pinna: a single reflection off the concha wall, which notches the spectrum
// near 8.5 kHz in front and lower behind, and the pinna's forward-facing
// aperture, which passes high frequencies from the front and shadows those
// from the side and behind. `azimuth` is the source direction.
Complex pinna(double w, double azimuth) {
    const Complex j(0.0, 1.0);
    const double behind = std::max(0.0, -std::cos(radians(azimuth)));
    const double notchHz = 8500.0 - 1500.0 * behind;
    const double echo = 0.45 - 0.15 * behind;
    const double lag = 1.0 / (2.0 * notchHz);
    const Complex reflection = (1.0 + echo * std::exp(-j * w * lag)) / (1.0 + echo);
    const double facing = 0.5 * (1.0 + std::cos(radians(azimuth)));
    const double aperture = 0.3 + 0.7 * facing * facing;
    const double corner = 2 * kPi * 3000.0;
    return reflection * (1.0 + j * aperture * w / corner) / (1.0 + j * w / corner);
}

// Concha and ear-canal resonance, the same for every direction: a broad
// +8 dB lift around 4 kHz.
Complex concha(double w) {
    constexpr double kLift = 1.5;
    constexpr double kQ = 1.5;
    const double wr = 2 * kPi * 4000.0;
    const Complex j(0.0, 1.0);
    const Complex band = (j * w / (kQ * wr)) / (1.0 - (w / wr) * (w / wr) + j * w / (kQ * wr));
    return 1.0 + kLift * band;
}

// Smooth band edge, so the fractional delays ring only briefly.
double bandEdge(double hz) {
    constexpr double kPass = 12000.0;
    if (hz <= kPass) return 1.0;
    const double x = (hz - kPass) / (kRate / 2 - kPass);
    const double c = std::cos(x * kPi / 2);
    return c * c;
}

// Unscaled 64-tap response of one ear (ear at `earDirection`) to a source.
std::vector<double> modelResponse(double source, double earDirection) {
    const double incidence = separation(source, earDirection);
    const double delay = kOnsetDelay + earDelay(incidence);
    std::vector<Complex> spectrum(kGrid / 2 + 1);
    for (int k = 0; k <= kGrid / 2; ++k) {
        const double hz = k * kRate / kGrid;
        const double w = 2 * kPi * hz;
        spectrum[k] = std::exp(Complex(0.0, -w * delay / kRate)) * headShadow(w, incidence) * pinna(w, source) * concha(w) *
                      bandEdge(hz);
    }
    spectrum[kGrid / 2] = spectrum[kGrid / 2].real();
    std::vector<double> taps(kTaps);
    for (int n = 0; n < kTaps; ++n) {
        double sum = spectrum[0].real() + spectrum[kGrid / 2].real() * (n % 2 == 0 ? 1.0 : -1.0);
        for (int k = 1; k < kGrid / 2; ++k)
            sum += 2.0 * (spectrum[k] * std::exp(Complex(0.0, 2 * kPi * k * n / kGrid))).real();
        taps[n] = sum / kGrid;
    }
    // Fade the last taps out so the cut at 64 taps does not ring.
    constexpr int kFade = 8;
    for (int i = 0; i < kFade; ++i) {
        const double c = std::cos((i + 1) * kPi / (2 * (kFade + 1)));
        taps[kTaps - kFade + i] *= c * c;
    }
    return taps;
}

struct Direction {
    double degrees;
    double energy[2]; // target sum of squares, left ear, right ear
};

// Internal 7.1 ring order; the LFE slot never receives signal and holds a
// weak copy of the front response.
constexpr Direction kDirections[kChannels] = {
    {330.0, {2.23, 0.16}}, // L
    {30.0, {0.16, 2.01}},  // R
    {0.0, {0.99, 0.99}},   // C
    {0.0, {0.18, 0.17}},   // LFE
    {250.0, {0.96, 0.03}}, // Lsr
    {110.0, {0.03, 0.99}}, // Rsr
    {270.0, {1.52, 0.04}}, // Lss
    {90.0, {0.05, 1.50}},  // Rss
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 1;
    std::fprintf(out, "// Generated by make_impulse_responses; do not edit.\n");
    std::fprintf(out, "#include \"resources/ImpulseResponses.h\"\n\nnamespace kivander::data {\n\n");
    std::fprintf(out, "const float impulseResponses[kImpulseResponseCount][kImpulseResponseSlot] = {\n");
    const double earDirections[2] = {360.0 - kEarAngle, kEarAngle};
    for (int ear = 0; ear < 2; ++ear) {
        for (int ch = 0; ch < kChannels; ++ch) {
            const Direction& d = kDirections[ch];
            std::vector<double> taps = modelResponse(d.degrees, earDirections[ear]);
            double energy = 0.0;
            for (double t : taps) energy += t * t;
            const double scale = std::sqrt(d.energy[ear] / energy);
            std::fprintf(out, "    { // ear %d, channel %d (natural energy %.3f)\n", ear, ch, energy);
            for (int n = 0; n < kSlot; ++n) {
                const double v = n < kTaps ? taps[n] * scale : 0.0;
                std::fprintf(out, "%s%.8ef,%s", n % 8 == 0 ? "        " : " ", v, n % 8 == 7 ? "\n" : "");
            }
            std::fprintf(out, "    },\n");
        }
    }
    std::fprintf(out, "};\n\n} // namespace kivander::data\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
