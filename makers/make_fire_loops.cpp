// Synthesises the two embedded fire loops and writes them as C++ tables.
//
//   make_fire_loops <output.cpp> [wav folder]
//
// Flame: a roaring low-mid body (noise through a low-pass whose cut-off and
// level follow a slow random flicker, over a low rumble band), a little hiss
// and sparse crackles. Ashes: a calmer, darker glow with an intermittent
// sizzle and small ember crackles. Each channel has its own noise and its
// own share of the flicker, so the pair is decorrelated but moves together.
// The loop's end is crossfaded into its start, so it repeats without a seam.
// A fixed seed makes the output identical on every run.
//
// With a folder, the loops are also written there as Flame.wav and Ashes.wav.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "makers/ToolSupport.h"

namespace {

using namespace kivander::tools;

// Crossfade between the loop's continuation and its start, in frames.
constexpr int kCrossfade = 16384;

// Smooth random curve in [-1, 1]: random knots `rate` times a second joined
// by cosine segments.
Signal wander(Rng& rng, int n, double rate) {
    Signal out(n);
    const double period = kRate / rate;
    double from = rng.noise(), to = rng.noise();
    double t = 0.0;
    for (int i = 0; i < n; ++i) {
        out[i] = from + (to - from) * 0.5 * (1.0 - std::cos(kPi * t / period));
        if (++t >= period) {
            t -= period;
            from = to;
            to = rng.noise();
        }
    }
    return out;
}

// Topology-preserving state-variable filter; stable under fast cut-off changes.
struct Svf {
    double ic1 = 0.0, ic2 = 0.0;
    double low = 0.0, band = 0.0, high = 0.0;
    void run(double x, double cutoff, double q) {
        const double g = std::tan(kPi * std::min(cutoff, 0.45 * kRate) / kRate);
        const double k = 1.0 / q;
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double v3 = x - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = x - k * v1 - v2;
    }
};

struct CrackleStyle {
    double rate;               // events per second
    double minAmp, maxAmp;     // log-uniform peak level
    double minFreq, maxFreq;   // body resonance
    double minDecay, maxDecay; // seconds to fall by 1/e
    int maxFollowers;          // weaker sub-clicks after the main snap
};

// One snap: a short noise burst ringing a small resonant body, placed at a
// random spot between the channels.
void addCrackle(Rng& rng, Signal (&out)[2], int at, double amp, const CrackleStyle& style) {
    const double freq = rng.logRange(style.minFreq, style.maxFreq);
    const double decay = rng.logRange(style.minDecay, style.maxDecay);
    const double q = rng.range(2.0, 6.0);
    const int length = static_cast<int>(decay * kRate * 7.0);
    const double pan = rng.uniform() * 0.5 * kPi;
    const double gains[2] = {std::cos(pan), std::sin(pan)};
    Svf body;
    const int n = static_cast<int>(out[0].size());
    for (int i = 0; i < length && at + i < n; ++i) {
        const double attack = std::min(1.0, i / 8.0);
        const double env = attack * std::exp(-i / (decay * kRate));
        body.run(rng.noise() * env, freq, q);
        const double v = (body.band * 0.8 + rng.noise() * env * 0.2) * amp * q * 0.5;
        out[0][at + i] += v * gains[0];
        out[1][at + i] += v * gains[1];
    }
}

void addCrackles(Rng& rng, Signal (&out)[2], const CrackleStyle& style) {
    const int n = static_cast<int>(out[0].size());
    for (double t = rng.exponential(1.0 / style.rate); t * kRate < n; t += rng.exponential(1.0 / style.rate)) {
        const int at = static_cast<int>(t * kRate);
        const double amp = rng.logRange(style.minAmp, style.maxAmp);
        addCrackle(rng, out, at, amp, style);
        const int followers = static_cast<int>(rng.uniform() * (style.maxFollowers + 1));
        int next = at;
        for (int f = 0; f < followers; ++f) {
            next += static_cast<int>(rng.range(0.004, 0.03) * kRate);
            addCrackle(rng, out, next, amp * rng.range(0.15, 0.5), style);
        }
    }
}

struct Loop {
    const char* name;   // name the engine selects it by
    const char* symbol; // C++ identifier stem
    const char* file;   // inspection file name
    int frames;
    std::vector<std::int16_t> channels[2]; // frames + 1 samples each
};

Signal flameChannel(Rng& rng, const Signal& flicker, const Signal& shine, int n) {
    const Signal own = wander(rng, n, 5.0);
    const Signal roarPitch = wander(rng, n, 0.7);
    Signal out(n);
    Svf body, rumble, hiss, lowCut;
    for (int i = 0; i < n; ++i) {
        const double f = 0.75 * flicker[i] + 0.25 * own[i];
        const double level = std::max(0.08, 1.0 + 0.55 * f);
        const double cutoff = 800.0 * std::pow(2.0, 1.3 * (0.6 * shine[i] + 0.4 * f));
        body.run(rng.noise(), cutoff, 0.8);
        rumble.run(rng.noise(), 110.0 * std::pow(2.0, 0.4 * roarPitch[i]), 1.4);
        hiss.run(rng.noise(), 4500.0, 0.7);
        const double v = level * (body.low + 0.9 * rumble.band) + 0.035 * level * level * hiss.high;
        lowCut.run(v, 35.0, 0.7);
        out[i] = lowCut.high;
    }
    return out;
}

Signal ashesChannel(Rng& rng, const Signal& glow, const Signal& sizzle, int n) {
    const Signal own = wander(rng, n, 1.3);
    Signal out(n);
    Svf body, rumble, fizz, lowCut;
    for (int i = 0; i < n; ++i) {
        const double level = std::max(0.2, 1.0 + 0.3 * (0.7 * glow[i] + 0.3 * own[i]));
        const double gate = std::pow(std::max(0.0, sizzle[i]), 2.0);
        body.run(rng.noise(), 380.0 * std::pow(2.0, 0.5 * glow[i]), 0.7);
        rumble.run(rng.noise(), 80.0, 1.2);
        fizz.run(rng.noise(), 6500.0, 1.5);
        const double v = level * (body.low + 0.6 * rumble.band) + (0.006 + 0.05 * gate) * fizz.band;
        lowCut.run(v, 30.0, 0.7);
        out[i] = lowCut.high;
    }
    return out;
}

// Renders `frames` plus the crossfade, folds the tail into the head, removes
// the mean and scales to the target RMS (never above -1 dBFS peak).
void finish(Signal (&x)[2], Loop& loop, double targetRmsDb) {
    const int n = loop.frames;
    Signal y[2];
    for (int ch = 0; ch < 2; ++ch) {
        y[ch].assign(x[ch].begin(), x[ch].begin() + n);
        for (int i = 0; i < kCrossfade; ++i) {
            const double th = 0.5 * kPi * (i + 0.5) / kCrossfade;
            y[ch][i] = x[ch][n + i] * std::cos(th) + x[ch][i] * std::sin(th);
        }
        double mean = 0.0;
        for (double v : y[ch]) mean += v;
        mean /= n;
        for (double& v : y[ch]) v -= mean;
    }
    double power = 0.0, peak = 0.0;
    for (const Signal& s : y)
        for (double v : s) {
            power += v * v;
            peak = std::max(peak, std::fabs(v));
        }
    const double rms = std::sqrt(power / (2.0 * n));
    double scale = std::pow(10.0, targetRmsDb / 20.0) / rms;
    scale = std::min(scale, std::pow(10.0, -1.0 / 20.0) / peak);
    for (int ch = 0; ch < 2; ++ch) {
        loop.channels[ch].resize(n + 1);
        for (int i = 0; i < n; ++i)
            loop.channels[ch][i] = static_cast<std::int16_t>(std::lround(y[ch][i] * scale * 32767.0));
        loop.channels[ch][n] = loop.channels[ch][0];
    }
}

Loop makeFlame() {
    Loop loop{"Fire/Flame.wav", "flame", "Flame.wav", 109809, {}};
    const int n = loop.frames + kCrossfade;
    Rng rng(0xF1A3E);
    Signal flicker = wander(rng, n, 3.0), fast = wander(rng, n, 9.0), shine = wander(rng, n, 2.0);
    for (int i = 0; i < n; ++i) flicker[i] = 0.65 * flicker[i] + 0.35 * fast[i];
    Signal x[2] = {flameChannel(rng, flicker, shine, n), flameChannel(rng, flicker, shine, n)};
    const CrackleStyle snaps{8.0, 0.1, 1.5, 1500.0, 6000.0, 0.0004, 0.002, 3};
    addCrackles(rng, x, snaps);
    finish(x, loop, -19.0);
    return loop;
}

Loop makeAshes() {
    Loop loop{"Fire/Ashes.wav", "ashes", "Ashes.wav", 235428, {}};
    const int n = loop.frames + kCrossfade;
    Rng rng(0xA5E5);
    const Signal glow = wander(rng, n, 0.8), sizzle = wander(rng, n, 1.5);
    Signal x[2] = {ashesChannel(rng, glow, sizzle, n), ashesChannel(rng, glow, sizzle, n)};
    const CrackleStyle embers{6.0, 0.06, 0.5, 2500.0, 8000.0, 0.0002, 0.0008, 2};
    const CrackleStyle pops{0.4, 0.3, 1.2, 700.0, 2500.0, 0.0008, 0.003, 3};
    addCrackles(rng, x, embers);
    addCrackles(rng, x, pops);
    finish(x, loop, -27.0);
    return loop;
}

bool writeWav(const std::string& path, const Loop& loop) {
    std::vector<std::int16_t> interleaved;
    interleaved.reserve(static_cast<std::size_t>(loop.frames) * 2);
    for (int i = 0; i < loop.frames; ++i) {
        interleaved.push_back(loop.channels[0][i]);
        interleaved.push_back(loop.channels[1][i]);
    }
    return kivander::tools::writeWav16(path, interleaved, 2, 44100);
}

void writeTable(std::FILE* f, const std::string& name, const std::vector<std::int16_t>& samples) {
    std::fprintf(f, "const std::int16_t %s[%zu] = {\n", name.c_str(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) std::fprintf(f, "%d,%s", samples[i], (i % 24 == 23) ? "\n" : "");
    std::fprintf(f, "};\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_fire_loops <output.cpp> [wav folder]\n");
        return 2;
    }
    const Loop loops[2] = {makeAshes(), makeFlame()};

    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::fprintf(stderr, "make_fire_loops: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Generated by makers/make_fire_loops.cpp. Do not edit.\n");
    std::fprintf(out, "#include \"resources/Loops.h\"\n\nnamespace kivander::data {\n\nnamespace {\n\n");
    for (const Loop& loop : loops) {
        writeTable(out, std::string(loop.symbol) + "Left", loop.channels[0]);
        writeTable(out, std::string(loop.symbol) + "Right", loop.channels[1]);
    }
    std::fprintf(out, "\n} // namespace\n\n");
    std::fprintf(out, "const EmbeddedLoop fireAshes = {\"%s\", %d, 44100, {ashesLeft, ashesRight}};\n", loops[0].name,
                 loops[0].frames);
    std::fprintf(out, "const EmbeddedLoop fireFlame = {\"%s\", %d, 44100, {flameLeft, flameRight}};\n", loops[1].name,
                 loops[1].frames);
    std::fprintf(out, "\n} // namespace kivander::data\n");
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "make_fire_loops: cannot write %s\n", argv[1]);
        return 1;
    }

    if (argc > 2) {
        for (const Loop& loop : loops) {
            const std::string path = std::string(argv[2]) + "/" + loop.file;
            if (!writeWav(path, loop)) {
                std::fprintf(stderr, "make_fire_loops: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    }
    return 0;
}
