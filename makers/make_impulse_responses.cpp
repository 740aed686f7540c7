// Writes the head-related impulse responses of the eight internal speaker
// directions as a C++ table, from the MIT KEMAR measurements (Bill Gardner and
// Keith Martin, MIT Media Lab, 1994): the normal-pinna set in SOFA form, at
// 0 degrees elevation, 44.1 kHz, 512 taps per ear.
//
// The table is stored in the repository; this tool is only needed to remake
// it (build target regenerate-impulse-responses).
//
// The raw measurements hold the measuring loudspeaker and KEMAR's ear canal
// as well as the head: the loudspeaker's weak bass rings far beyond 64 taps,
// and a bare 64-tap cut leaves the ears some 30 dB down at 200 Hz. So each
// response is
//  - diffuse-field equalised: divided by the power average over every
//    measured direction and both ears (third-octave smoothed), which removes
//    what all directions share and keeps what the head and pinna add;
//  - rebuilt as its minimum-phase version, which packs it into a few taps,
//    delayed by the ear's measured arrival time; the two ears of a direction
//    keep the measured interaural delay, and the near ear peaks at tap 22;
//  - cut to 64 taps with a short raised-cosine fade and scaled to its target
//    energy (sum of squared taps): about 1 per ear in front, strong near and
//    weak far ears to the sides.
// The LFE slot never receives signal; it holds the front responses smoothed
// by a short zero-phase low-pass, weak and nearly symmetric.
//
// Usage: make_impulse_responses <MIT_KEMAR_normal_pinna.sofa> <output.cpp>
#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <vector>

#include "resources/ImpulseResponses.h"

namespace {

using Complex = std::complex<double>;
using Spectrum = std::vector<Complex>;
using Response = std::vector<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;
constexpr int kGrid = 4096; // transform size: fine enough that the cepstrum does not alias
constexpr int kTaps = kivander::data::kImpulseResponseTaps;
constexpr int kChannels = 8;
constexpr int kEars = 2;
constexpr int kNearPeakTap = 22;
constexpr int kFadeOut = 8;
constexpr double kLowestTrustedHz = 150.0; // below this the loudspeaker gave too little to divide by
constexpr double kOnsetThreshold = 0.1;    // arrival: first tap reaching this share of the peak
constexpr int kLowPassHalfWidth = 8;       // LFE smoothing: Hann kernel of 17 taps, first null near 5 kHz

struct Direction {
    const char* name;
    int clockwise;    // degrees from the front, clockwise seen from above
    double energy[2]; // target sum of squares, left ear, right ear
};

// Internal 7.1 ring order.
constexpr Direction kDirections[kChannels] = {
    {"L", 330, {2.23, 0.16}},   {"R", 30, {0.16, 2.01}},    {"C", 0, {0.99, 0.99}},     {"LFE", 0, {0.18, 0.17}},
    {"Lsr", 250, {0.96, 0.03}}, {"Rsr", 110, {0.03, 0.99}}, {"Lss", 270, {1.52, 0.04}}, {"Rss", 90, {0.05, 1.50}},
};
constexpr int kCentre = 2;
constexpr int kLfe = 3;

struct SofaDeleter {
    void operator()(MYSOFA_HRTF* h) const { mysofa_free(h); }
};

// In-place radix-2 transform; sign -1 forward, +1 inverse (unnormalised).
void fft(Spectrum& x, int sign) {
    const int n = static_cast<int>(x.size());
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const Complex step = std::polar(1.0, sign * 2 * kPi / len);
        for (int i = 0; i < n; i += len) {
            Complex w = 1.0;
            for (int k = 0; k < len / 2; ++k, w *= step) {
                const Complex a = x[i + k];
                const Complex b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
}

Spectrum spectrumOf(const float* ir, int length) {
    Spectrum x(kGrid, 0.0);
    std::copy(ir, ir + std::min(length, kGrid), x.begin());
    fft(x, -1);
    return x;
}

int binOf(double hz) { return static_cast<int>(std::lround(hz * kGrid / kRate)); }

// Power averaged over every measurement and both ears, third-octave smoothed.
std::vector<double> diffuseFieldPower(const MYSOFA_HRTF& h) {
    std::vector<double> power(kGrid / 2 + 1, 0.0);
    for (unsigned m = 0; m < h.M; ++m)
        for (unsigned r = 0; r < h.R; ++r) {
            const Spectrum x = spectrumOf(h.DataIR.values + (m * h.R + r) * h.N, static_cast<int>(h.N));
            for (int k = 0; k <= kGrid / 2; ++k) power[k] += std::norm(x[k]);
        }
    std::vector<double> smooth(power.size());
    const double halfBand = std::pow(2.0, 1.0 / 6.0);
    for (int k = 0; k <= kGrid / 2; ++k) {
        const int lo = std::max(1, static_cast<int>(std::floor(k / halfBand)));
        const int hi = std::min(kGrid / 2, std::max(lo, static_cast<int>(std::ceil(k * halfBand))));
        double sum = 0.0;
        for (int i = lo; i <= hi; ++i) sum += power[i];
        smooth[k] = sum / (hi - lo + 1) / (h.M * h.R);
    }
    return smooth;
}

// Minimum-phase response (kGrid taps) with magnitude `magnitude` (bins
// 0..kGrid/2), by folding the real cepstrum.
Response minimumPhase(const std::vector<double>& magnitude) {
    Spectrum x(kGrid);
    for (int k = 0; k <= kGrid / 2; ++k) x[k] = std::log(std::max(magnitude[k], 1e-9));
    for (int k = kGrid / 2 + 1; k < kGrid; ++k) x[k] = x[kGrid - k];
    fft(x, +1);
    for (int n = 0; n < kGrid; ++n) {
        const double c = x[n].real() / kGrid;
        x[n] = n == 0 || n == kGrid / 2 ? c : n < kGrid / 2 ? 2.0 * c : 0.0;
    }
    fft(x, -1);
    for (Complex& v : x) v = std::exp(v);
    fft(x, +1);
    Response taps(kGrid);
    for (int n = 0; n < kGrid; ++n) taps[n] = x[n].real() / kGrid;
    return taps;
}

// Index of the measurement straight at `clockwise` degrees at ear height.
int measurementAt(const MYSOFA_HRTF& h, int clockwise) {
    // Measurement azimuths run counter-clockwise (90 = left).
    const double azimuth = (360 - clockwise) % 360;
    for (unsigned m = 0; m < h.M; ++m) {
        const float* p = h.SourcePosition.values + 3 * m;
        if (std::fabs(p[1]) < 0.01 && std::fabs(p[0] - azimuth) < 0.01) return static_cast<int>(m);
    }
    return -1;
}

int strongestTap(const Response& r) {
    int peak = 0;
    for (int n = 1; n < static_cast<int>(r.size()); ++n)
        if (std::fabs(r[n]) > std::fabs(r[peak])) peak = n;
    return peak;
}

int arrivalTap(const float* ir, int length) {
    float peak = 0.0f;
    for (int n = 0; n < length; ++n) peak = std::max(peak, std::fabs(ir[n]));
    int n = 0;
    while (std::fabs(ir[n]) < kOnsetThreshold * peak) ++n;
    return n;
}

double energyOf(const Response& r) {
    double e = 0.0;
    for (double v : r) e += v * v;
    return e;
}

// 64 taps: `shape` starting at tap `delay`, faded out at the end.
Response place(const Response& shape, int delay) {
    Response taps(kTaps, 0.0);
    for (int n = std::max(delay, 0); n < kTaps; ++n) taps[n] = shape[n - delay];
    for (int i = 0; i < kFadeOut; ++i) {
        const double c = std::cos((i + 1) * kPi / (2 * (kFadeOut + 1)));
        taps[kTaps - kFadeOut + i] *= c * c;
    }
    return taps;
}

// Zero-phase Hann low-pass; keeps the peak where it was.
Response lowPass(const Response& r) {
    double kernel[2 * kLowPassHalfWidth + 1];
    double sum = 0.0;
    for (int i = -kLowPassHalfWidth; i <= kLowPassHalfWidth; ++i) {
        const double c = std::cos(i * kPi / (2 * (kLowPassHalfWidth + 1)));
        kernel[i + kLowPassHalfWidth] = c * c;
        sum += c * c;
    }
    Response out(r.size(), 0.0);
    for (int n = 0; n < static_cast<int>(r.size()); ++n)
        for (int i = -kLowPassHalfWidth; i <= kLowPassHalfWidth; ++i)
            if (n - i >= 0 && n - i < static_cast<int>(r.size()))
                out[n] += kernel[i + kLowPassHalfWidth] / sum * r[n - i];
    return out;
}

void writeTable(std::FILE* out, const Response table[kEars][kChannels], const int delay[kEars][kChannels]) {
    static const char* kEarNames[kEars] = {"left", "right"};
    std::fprintf(out,
                 "// Head-related impulse responses of the eight internal speaker directions.\n"
                 "//\n"
                 "// Generated by makers/make_impulse_responses.cpp (build target\n"
                 "// regenerate-impulse-responses); do not edit. Derived from the MIT KEMAR\n"
                 "// measurements, normal pinna, 0 degrees elevation (MIT_KEMAR_normal_pinna.sofa\n"
                 "// as shipped with libmysofa): B. Gardner and K. Martin, \"HRTF Measurements of\n"
                 "// a KEMAR Dummy-Head Microphone\", MIT Media Lab Perceptual Computing Technical\n"
                 "// Report 280, 1994. Each response is diffuse-field equalised, made minimum\n"
                 "// phase, delayed by the ear's measured arrival (the near ear peaking at tap\n"
                 "// %d), cut to 64 taps and scaled to its target energy; taps 64..255 of each\n"
                 "// slot are zero.\n"
                 "#include \"resources/ImpulseResponses.h\"\n\n"
                 "namespace kivander::data {\n\n"
                 "const float impulseResponses[kImpulseResponseCount][kImpulseResponseSlot] = {\n",
                 kNearPeakTap);
    for (int ear = 0; ear < kEars; ++ear) {
        for (int ch = 0; ch < kChannels; ++ch) {
            const Direction& d = kDirections[ch];
            if (ch == kLfe)
                std::fprintf(out, "    { // %s ear, LFE: low-passed front response\n", kEarNames[ear]);
            else
                std::fprintf(out, "    { // %s ear, %s %d degrees: starts at tap %d\n", kEarNames[ear], d.name,
                             d.clockwise, delay[ear][ch]);
            for (int n = 0; n < kTaps; ++n) {
                const float v = static_cast<float>(table[ear][ch][n]);
                std::fprintf(out, "%s% .8ef,%s", n % 8 == 0 ? "       " : " ", v, n % 8 == 7 ? "\n" : "");
            }
            std::fprintf(out, "    },\n");
        }
    }
    std::fprintf(out, "};\n\n} // namespace kivander::data\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <MIT_KEMAR_normal_pinna.sofa> <output.cpp>\n", argv[0]);
        return 1;
    }
    int err = 0;
    std::unique_ptr<MYSOFA_HRTF, SofaDeleter> hrtf(mysofa_load(argv[1], &err));
    if (hrtf == nullptr || err != MYSOFA_OK) {
        std::fprintf(stderr, "cannot read %s (libmysofa error %d)\n", argv[1], err);
        return 1;
    }
    const MYSOFA_HRTF& h = *hrtf;
    if (h.R != 2 || h.N > static_cast<unsigned>(kGrid / 2) || h.DataSamplingRate.elements < 1 ||
        h.DataSamplingRate.values[0] != kRate || h.ReceiverPosition.elements < 6) {
        std::fprintf(stderr, "%s: expected two ears measured at 44.1 kHz\n", argv[1]);
        return 1;
    }
    // The ears sit on the interaural axis, the left one at +y; sources are
    // then looked up by azimuth and elevation.
    mysofa_tocartesian(hrtf.get());
    const int leftReceiver = h.ReceiverPosition.values[1] > 0.0f ? 0 : 1;
    mysofa_tospherical(hrtf.get());

    const std::vector<double> diffuse = diffuseFieldPower(h);
    const int lowestBin = binOf(kLowestTrustedHz);

    Response table[kEars][kChannels];
    int delay[kEars][kChannels] = {};
    for (int ch = 0; ch < kChannels; ++ch) {
        if (ch == kLfe) continue;
        const Direction& d = kDirections[ch];
        const int m = measurementAt(h, d.clockwise);
        if (m < 0) {
            std::fprintf(stderr, "%s: no measurement at %d degrees\n", argv[1], d.clockwise);
            return 1;
        }
        Response shape[kEars];
        int arrival[kEars];
        for (int ear = 0; ear < kEars; ++ear) {
            const float* ir = h.DataIR.values + (m * h.R + (ear == 0 ? leftReceiver : 1 - leftReceiver)) * h.N;
            const Spectrum x = spectrumOf(ir, static_cast<int>(h.N));
            std::vector<double> magnitude(kGrid / 2 + 1);
            for (int k = 0; k <= kGrid / 2; ++k) magnitude[k] = std::sqrt(std::norm(x[k]) / diffuse[k]);
            std::fill(magnitude.begin(), magnitude.begin() + lowestBin, magnitude[lowestBin]);
            shape[ear] = minimumPhase(magnitude);
            arrival[ear] = arrivalTap(ir, static_cast<int>(h.N));
        }
        // Straight ahead both ears are near; the left one sets the delay.
        const int near = d.energy[1] > d.energy[0] ? 1 : 0;
        const int nearDelay = kNearPeakTap - strongestTap(shape[near]);
        for (int ear = 0; ear < kEars; ++ear) {
            delay[ear][ch] = nearDelay + arrival[ear] - arrival[near];
            table[ear][ch] = place(shape[ear], delay[ear][ch]);
        }
    }
    for (int ear = 0; ear < kEars; ++ear) table[ear][kLfe] = lowPass(table[ear][kCentre]);

    for (int ear = 0; ear < kEars; ++ear)
        for (int ch = 0; ch < kChannels; ++ch) {
            const double scale = std::sqrt(kDirections[ch].energy[ear] / energyOf(table[ear][ch]));
            for (double& v : table[ear][ch]) v *= scale;
        }

    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    writeTable(out, table, delay);
    return std::fclose(out) == 0 ? 0 : 1;
}
