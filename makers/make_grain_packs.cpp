// Synthesises the built-in grain packs and writes them as C++ tables.
//
//   make_grain_packs <output.cpp> [wav folder]
//
// Water: every drop or bubble is a damped sine whose pitch rises as the
// bubble nears the surface (f(t) = f0 (1 + xi d t)), with f0 from the
// Minnaert resonance (about 3.26 kHz mm / radius) and the damping
// d = 0.13 f0 + 0.0072 f0^1.5 of a bubble in water. Fire: impulsive bursts
// excite a few damped modes of a small body (a twig, an ember, a log),
// followed by trains of weaker sub-clicks. Every grain has its own random
// parameters from a fixed seed, so the output is the same on every run.
//
// With a folder, each pack is also written as <pack>.wav (its grains one
// after another with short gaps) for listening and spectrograms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "makers/ToolSupport.h"

namespace {

using namespace kivander::tools;

constexpr int kMaxLength = 8000;

// ---- grain lengths ---------------------------------------------------------

struct LengthRule {
    int minLength;
    int maxLength;
    int prefixCount = 0; // the first prefixCount grains stay within prefixMax
    int prefixMax = 0;
};

// Lengths spread between the bounds, with both bounds (and the prefix bound)
// present at fixed places so that the catalogue figures hold exactly.
std::vector<int> makeLengths(int count, const LengthRule& rule, Rng& rng) {
    std::vector<int> lengths(count);
    for (int i = 0; i < count; ++i) {
        const int hi = i < rule.prefixCount ? rule.prefixMax : rule.maxLength;
        // Skewed towards short grains: most events are brief.
        lengths[i] = rule.minLength + static_cast<int>(std::pow(rng.uniform(), 1.6) * (hi - rule.minLength + 1));
        lengths[i] = std::min(lengths[i], hi);
    }
    lengths[std::min(3, count - 1)] = rule.minLength;
    if (rule.prefixCount > 0) {
        lengths[std::min(11, rule.prefixCount - 1)] = rule.prefixMax;
        lengths[std::min(rule.prefixCount + 5, count - 1)] = rule.maxLength;
    } else {
        lengths[std::min(7, count - 1)] = rule.maxLength;
    }
    return lengths;
}

// ---- finishing ------------------------------------------------------------

// Removes DC, fades both ends to exact zero and scales the grain to a peak
// of `peak` (fraction of full scale), then rounds to 16 bits.
std::vector<std::int16_t> finish(Signal x, double peak) {
    const int n = static_cast<int>(x.size());

    // 20 Hz DC blocker.
    const double pole = 1.0 - 2.0 * kPi * 20.0 / kRate;
    double prevIn = 0.0, prevOut = 0.0;
    for (double& v : x) {
        const double out = v - prevIn + pole * prevOut;
        prevIn = v;
        prevOut = out;
        v = out;
    }

    // Raised-cosine fades: short at the start so attacks stay sharp, longer
    // at the end so any remaining ring dies away smoothly.
    const int fadeIn = 12;
    const int fadeOut = std::max(64, n / 8);
    Signal window(n, 1.0);
    for (int i = 0; i < fadeIn; ++i) window[i] = 0.5 - 0.5 * std::cos(kPi * i / fadeIn);
    for (int i = 0; i < fadeOut; ++i) window[n - 1 - i] = 0.5 - 0.5 * std::cos(kPi * i / fadeOut);
    for (int i = 0; i < n; ++i) x[i] *= window[i];

    // Take out the last DC in the shape of the window, keeping the ends at zero.
    double sum = 0.0, windowSum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += x[i];
        windowSum += window[i];
    }
    for (int i = 0; i < n; ++i) x[i] -= sum / windowSum * window[i];

    double maxAbs = 0.0;
    for (double v : x) maxAbs = std::max(maxAbs, std::fabs(v));
    const double scale = maxAbs > 0.0 ? peak * 32767.0 / maxAbs : 0.0;
    std::vector<std::int16_t> out(n);
    for (int i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(std::lround(x[i] * scale));
    return out;
}

// ---- water ------------------------------------------------------------------

double bubbleDamping(double f0) { return 0.13 * f0 + 0.0072 * std::pow(f0, 1.5); }

double minnaertHz(double radiusMm) { return 3260.0 / radiusMm; }

// Adds one bubble starting at sample `start`: a damped sine with a rising
// pitch. `dampScale` < 1 lets it ring a little longer than the ideal bubble;
// `rise` (xi) is larger for bubbles close to the surface.
void addBubble(Signal& y, int start, double f0, double rise, double dampScale, double amp) {
    const double d = bubbleDamping(f0) * dampScale;
    const int n = static_cast<int>(y.size());
    const int end = std::min(n, start + static_cast<int>(9.0 / d * kRate));
    double phase = 0.0;
    for (int i = start; i < end; ++i) {
        const double t = (i - start) / kRate;
        y[i] += amp * std::sin(phase) * std::exp(-d * t);
        phase += 2.0 * kPi * f0 * (1.0 + rise * d * t) / kRate;
    }
}

// The splash of a drop hitting the surface: a brief, soft noise burst.
void addImpact(Signal& y, int start, double amp, double tauSamples, Rng& rng) {
    const int n = static_cast<int>(y.size());
    double lp = 0.0;
    for (int i = 0; i < static_cast<int>(tauSamples * 8) && start + i < n; ++i) {
        lp += 0.35 * (rng.noise() - lp);
        y[start + i] += amp * lp * std::exp(-i / tauSamples) * std::min(1.0, i / 3.0);
    }
}

// Fundamental whose ideal ring time (60 dB) is `seconds`.
double f0ForRingTime(double seconds, double dampScale) {
    const double target = 6.9 / seconds / dampScale;
    double lo = 20.0, hi = 20000.0;
    for (int k = 0; k < 60; ++k) {
        const double mid = std::sqrt(lo * hi);
        (bubbleDamping(mid) < target ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

struct DropStyle {
    double radiusMinMm, radiusMaxMm; // bubble sizes of this pack
    double riseMin, riseMax;         // xi: shallow bubbles glide further
    double dampMin, dampMax;         // scale on the ideal damping
    double impact;                   // level of the surface splash
    double secondChance;             // chance of a second, smaller bubble
};

Signal makeDrop(int length, const DropStyle& s, Rng& rng) {
    Signal y(length, 0.0);
    const int onset = rng.integer(16, 60);
    const double damp = rng.range(s.dampMin, s.dampMax);
    // Bigger drops ring longer: fit the bubble to the grain, within the pack's sizes.
    const double ring = (length - onset) / kRate * rng.range(0.55, 0.85);
    const double f0 = std::clamp(f0ForRingTime(ring, damp) * rng.range(0.9, 1.1), minnaertHz(s.radiusMaxMm),
                                 minnaertHz(s.radiusMinMm));
    const int bubbleStart = onset + rng.integer(8, 40);
    if (s.impact > 0.0) addImpact(y, onset, s.impact * rng.range(0.5, 1.0), rng.range(6.0, 20.0), rng);
    addBubble(y, bubbleStart, f0, rng.range(s.riseMin, s.riseMax), damp, 1.0);
    if (rng.uniform() < s.secondChance) {
        const double f1 = f0 * rng.range(1.3, 2.2);
        const double ringTime = 6.9 / (bubbleDamping(f1) * damp) * kRate;
        const int latest = static_cast<int>(0.9 * length - ringTime);
        if (latest > bubbleStart + 200)
            addBubble(y, rng.integer(bubbleStart + 200, latest), f1, rng.range(s.riseMin, s.riseMax), damp,
                      rng.range(0.2, 0.5));
    }
    return y;
}

// A burst of rising bubbles from under the surface: several sizes, mostly deep.
Signal makeBubbleCluster(int length, Rng& rng) {
    Signal y(length, 0.0);
    const int count = 1 + rng.integer(0, std::max(1, length / 1800));
    int start = rng.integer(16, 60);
    for (int b = 0; b < count; ++b) {
        const double radius = rng.logRange(1.5, 9.0);
        const double f0 = minnaertHz(radius);
        const double damp = rng.range(0.6, 1.0);
        const double ringSamples = 6.9 / (bubbleDamping(f0) * damp) * kRate;
        if (start + ringSamples > 0.92 * length) {
            if (b == 0) {
                // The first bubble must fit: pick the size that does.
                const double f = f0ForRingTime((0.9 * length - start) / kRate, damp);
                addBubble(y, start, f, rng.range(0.03, 0.1), damp, 1.0);
            }
            break;
        }
        addBubble(y, start, f0, rng.range(0.03, 0.1), damp, std::pow(radius / 9.0, 0.7) * rng.range(0.5, 1.0));
        start += static_cast<int>(rng.range(0.15, 0.6) * ringSamples) + rng.integer(0, 400);
    }
    return y;
}

// ---- fire -----------------------------------------------------------------

struct CrackleStyle {
    double tauMin, tauMax;  // length of each burst's excitation (samples)
    int modesMin, modesMax; // resonant modes of the body
    double modeHzMin, modeHzMax;
    double modeDecayMin, modeDecayMax; // mode damping (1/s)
    double direct;                     // share of the raw burst heard directly
    int clicksMin, clicksMax;          // main bursts per grain (clusters for leaves)
    double subPerSecond;               // rate of trailing sub-clicks
    double subLevel;                   // their level relative to the burst
    double fizzPerSecond;              // background micro-clicks (sizzle)
    double hiss;                       // steam hiss under the fizz
    double popGlide;                   // > 0: the lowest mode drops in pitch (resin pop)
    double lowpassHz;                  // 0 = open
    double highpassHz;                 // 0 = open
};

struct Mode {
    double hz, decay, gain;
};

// A two-pole resonator whose impulse response is gain * R^n * sin((n+1) w):
// unit amplitude whatever the frequency.
void resonate(const Signal& in, Signal& out, const Mode& m, double glide) {
    const double r = std::exp(-m.decay / kRate);
    double y1 = 0.0, y2 = 0.0;
    for (size_t i = 0; i < in.size(); ++i) {
        const double t = i / kRate;
        const double hz = glide > 0.0 ? m.hz * (1.0 - glide * (1.0 - std::exp(-t * 60.0))) : m.hz;
        const double w = 2.0 * kPi * hz / kRate;
        const double y = m.gain * std::sin(w) * in[i] + 2.0 * r * std::cos(w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        out[i] += y;
    }
}

void addBurst(Signal& ex, int start, double amp, double tau, Rng& rng) {
    const int n = static_cast<int>(ex.size());
    for (int i = 0; i < static_cast<int>(tau * 6.0) + 1 && start + i < n; ++i)
        ex[start + i] += amp * rng.noise() * std::exp(-i / tau);
}

void onePole(Signal& x, double hz, bool highpass) {
    const double a = std::exp(-2.0 * kPi * hz / kRate);
    double state = 0.0;
    for (double& v : x) {
        state = (1.0 - a) * v + a * state;
        v = highpass ? v - state : state;
    }
}

Signal makeCrackle(int length, const CrackleStyle& s, Rng& rng) {
    Signal ex(length, 0.0);
    const int onset = rng.integer(12, 48);
    const int usable = length - onset;
    const int clicks = rng.integer(s.clicksMin, s.clicksMax);

    for (int c = 0; c < clicks; ++c) {
        // The first burst is the loudest; a cluster's others fall in the first 70%.
        const int at = c == 0 ? onset : onset + static_cast<int>(rng.uniform() * 0.7 * usable);
        const double amp = c == 0 ? 1.0 : rng.range(0.25, 0.9);
        addBurst(ex, at, amp, rng.range(s.tauMin, s.tauMax), rng);
        // Trailing sub-clicks: the fibre keeps giving way for a moment.
        double t = at;
        double level = amp * s.subLevel;
        while (s.subPerSecond > 0.0) {
            t += rng.exponential(kRate / s.subPerSecond);
            if (t > onset + 0.85 * usable) break;
            addBurst(ex, static_cast<int>(t), level * rng.range(0.3, 1.0), rng.range(0.4, 0.5 * (s.tauMin + s.tauMax)),
                     rng);
            level *= 0.85;
        }
    }
    if (s.fizzPerSecond > 0.0) {
        // Sizzle: many tiny clicks whose rate swells and fades over the grain.
        double t = onset;
        while ((t += rng.exponential(kRate / s.fizzPerSecond)) < onset + 0.9 * usable) {
            const double phase = (t - onset) / (0.9 * usable);
            const double swell = std::sin(kPi * phase);
            if (rng.uniform() < swell)
                addBurst(ex, static_cast<int>(t), 0.35 * std::pow(rng.uniform(), 2.0), rng.range(0.3, 1.5), rng);
        }
    }

    // The body: a few damped modes excited by all bursts, plus the burst itself.
    Signal y(length, 0.0);
    const int modes = rng.integer(s.modesMin, s.modesMax);
    for (int k = 0; k < modes; ++k) {
        Mode m{rng.logRange(s.modeHzMin, s.modeHzMax), rng.logRange(s.modeDecayMin, s.modeDecayMax),
               rng.range(0.3, 1.0)};
        resonate(ex, y, m, k == 0 ? s.popGlide : 0.0);
    }
    for (int i = 0; i < length; ++i) y[i] += s.direct * ex[i];

    if (s.hiss > 0.0) {
        Signal h(length, 0.0);
        for (int i = onset; i < length; ++i) {
            const double phase = static_cast<double>(i - onset) / usable;
            h[i] = s.hiss * rng.noise() * std::sin(kPi * phase) * std::sin(kPi * phase);
        }
        onePole(h, 3000.0, true);
        for (int i = 0; i < length; ++i) y[i] += h[i];
    }
    if (s.lowpassHz > 0.0) onePole(y, s.lowpassHz, false);
    if (s.highpassHz > 0.0) onePole(y, s.highpassHz, true);
    return y;
}

// ---- the catalogue --------------------------------------------------------

enum class Kind { Drops, Bubbles, Crackles, Prefix };

struct PackSpec {
    const char* name;
    int count;
    LengthRule lengths;
    Kind kind;
    DropStyle drop;
    CrackleStyle crackle;
    double peakMin, peakMax; // per-grain peak level (fraction of full scale)
    int prefixOf = -1;       // Kind::Prefix: index of the pack whose first grains it reuses
};

struct Pack {
    std::vector<std::vector<std::int16_t>> grains;
};

const DropStyle kNoDrop{};
const CrackleStyle kNoCrackle{};

std::vector<PackSpec> catalogue() {
    // Crackle characters (tau in samples, Hz, 1/s):
    //   Cracs01: tiny sharp ember ticks, high and short.
    const CrackleStyle ticks{0.5, 2.0, 1, 2, 2500, 7000, 300, 900, 0.8, 1, 2, 60, 0.35, 0, 0, 0, 0, 800};
    //   Cracs02: heavier wood snaps, a low body that rings.
    const CrackleStyle snaps{3.0, 12.0, 3, 4, 160, 1800, 60, 250, 0.35, 1, 1, 40, 0.5, 0, 0, 0, 0, 60};
    //   Cracs03: sizzling sap, dense micro-clicks over hiss.
    const CrackleStyle sizzle{0.5, 1.5, 1, 2, 3000, 7000, 800, 2000, 0.7, 1, 1, 0, 0, 1800, 0.05, 0, 0, 1200};
    //   Cracs04: resin pops, a mid resonance that drops in pitch.
    const CrackleStyle pops{1.5, 5.0, 2, 3, 350, 1400, 70, 200, 0.3, 1, 1, 25, 0.3, 0, 0, 0.25, 0, 100};
    //   Cracs05: twigs and dry leaves, clusters of crisp clicks.
    const CrackleStyle twigs{0.6, 3.0, 2, 3, 1200, 5000, 250, 700, 0.6, 2, 8, 50, 0.4, 0, 0, 0, 0, 300};
    //   Cracs06: glowing embers, soft and muffled.
    const CrackleStyle embers{2.0, 8.0, 2, 3, 200, 900, 80, 250, 0.4, 1, 3, 35, 0.4, 0, 0, 0, 1800, 50};
    //   Cracs07: pine needles, one bright snap each.
    const CrackleStyle needles{0.5, 1.5, 1, 2, 3000, 6500, 500, 1200, 0.7, 1, 1, 200, 0.3, 0, 0, 0, 0, 500};
    //   Cracs08: crumpling leaf, a few very short ticks.
    const CrackleStyle crumple{0.4, 1.2, 1, 2, 2000, 6000, 900, 2200, 0.8, 2, 6, 0, 0, 0, 0, 0, 0, 1000};
    //   Cracs09: a log splitting, deep body and a fizzing tail.
    const CrackleStyle logs{4.0, 16.0, 3, 4, 80, 900, 30, 120, 0.3, 1, 2, 80, 0.4, 400, 0.02, 0, 0, 40};

    const DropStyle drops1{2.5, 5.0, 0.10, 0.20, 0.6, 0.9, 0.15, 0.15};
    const DropStyle drops2{1.2, 2.5, 0.15, 0.30, 0.45, 0.7, 0.20, 0.0};
    const DropStyle drops3{3.0, 9.0, 0.06, 0.12, 0.6, 1.0, 0.10, 0.35};

    return {
        {"Bubbles01.gpack", 22, {1000, 8000}, Kind::Bubbles, kNoDrop, kNoCrackle, 0.5, 0.85},
        {"Drops01.gpack", 50, {928, 1760}, Kind::Drops, drops1, kNoCrackle, 0.5, 0.85},
        {"Drops02.gpack", 50, {928, 1248}, Kind::Drops, drops2, kNoCrackle, 0.5, 0.85},
        {"Drops03.gpack", 50, {928, 3104}, Kind::Drops, drops3, kNoCrackle, 0.5, 0.85},
        {"Cracs01.gpack", 50, {464, 4000}, Kind::Crackles, kNoDrop, ticks, 0.4, 0.85},
        {"Cracs02.gpack", 32, {928, 4000}, Kind::Crackles, kNoDrop, snaps, 0.5, 0.88},
        {"Cracs03.gpack", 43, {928, 2880}, Kind::Crackles, kNoDrop, sizzle, 0.4, 0.8},
        {"Cracs04.gpack", 50, {928, 4000}, Kind::Crackles, kNoDrop, pops, 0.5, 0.85},
        {"Cracs05.gpack", 50, {928, 4000, 25, 1728}, Kind::Crackles, kNoDrop, twigs, 0.4, 0.85},
        {"Cracs06.gpack", 50, {960, 4000}, Kind::Crackles, kNoDrop, embers, 0.4, 0.8},
        {"Cracs07.gpack", 50, {1000, 1000}, Kind::Crackles, kNoDrop, needles, 0.5, 0.85},
        {"Cracs08.gpack", 50, {928, 960, 35, 960}, Kind::Crackles, kNoDrop, crumple, 0.4, 0.85},
        {"Cracs09.gpack", 50, {1024, 4000}, Kind::Crackles, kNoDrop, logs, 0.5, 0.88},
        {"Leaves01.gpack", 25, {}, Kind::Prefix, kNoDrop, kNoCrackle, 0, 0, 8},
        {"Leaves02.gpack", 35, {}, Kind::Prefix, kNoDrop, kNoCrackle, 0, 0, 11},
    };
}

Pack makePack(const PackSpec& spec, int index) {
    Rng rng(0x4b6976616e646572ull + 7919ull * static_cast<std::uint64_t>(index));
    Pack pack;
    for (int length : makeLengths(spec.count, spec.lengths, rng)) {
        Signal x;
        switch (spec.kind) {
        case Kind::Drops: x = makeDrop(length, spec.drop, rng); break;
        case Kind::Bubbles: x = makeBubbleCluster(length, rng); break;
        case Kind::Crackles: x = makeCrackle(length, spec.crackle, rng); break;
        case Kind::Prefix: break;
        }
        pack.grains.push_back(finish(std::move(x), rng.range(spec.peakMin, spec.peakMax)));
    }
    return pack;
}

// ---- output ---------------------------------------------------------------

bool writeWav(const std::string& path, const Pack& pack, int count) {
    std::vector<std::int16_t> all;
    const int gap = 2205; // 50 ms between grains
    for (int g = 0; g < count; ++g) {
        all.insert(all.end(), pack.grains[g].begin(), pack.grains[g].end());
        all.insert(all.end(), gap, 0);
    }
    return kivander::tools::writeWav16(path, all, 1, 44100);
}

void writeTables(FILE* f, const std::vector<PackSpec>& specs, const std::vector<Pack>& packs) {
    std::fprintf(f, "// Generated by makers/make_grain_packs.cpp. Do not edit.\n");
    std::fprintf(f, "#include \"resources/GrainPacks.h\"\n\nnamespace kivander::data {\nnamespace {\n\n");
    for (size_t p = 0; p < specs.size(); ++p) {
        if (specs[p].kind == Kind::Prefix) continue;
        const Pack& pack = packs[p];
        for (size_t g = 0; g < pack.grains.size(); ++g) {
            std::fprintf(f, "const std::int16_t p%zu_g%zu[%zu] = {", p, g, pack.grains[g].size());
            for (size_t i = 0; i < pack.grains[g].size(); ++i)
                std::fprintf(f, "%s%d,", i % 20 == 0 ? "\n" : "", pack.grains[g][i]);
            std::fprintf(f, "\n};\n");
        }
        std::fprintf(f, "const std::int16_t* const p%zu_grains[] = {", p);
        for (size_t g = 0; g < pack.grains.size(); ++g) std::fprintf(f, "%sp%zu_g%zu,", g % 8 == 0 ? "\n" : "", p, g);
        std::fprintf(f, "\n};\nconst std::int32_t p%zu_lengths[] = {", p);
        for (size_t g = 0; g < pack.grains.size(); ++g)
            std::fprintf(f, "%s%zu,", g % 10 == 0 ? "\n" : "", pack.grains[g].size());
        std::fprintf(f, "\n};\n\n");
    }
    std::fprintf(f, "} // namespace\n\n");
    for (const PackSpec& spec : specs)
        std::fprintf(f, "static_assert(%d <= kMaxGrainCount, \"%s: more grains than a stream holds\");\n", spec.count,
                     spec.name);
    std::fprintf(f, "\nconst GrainPack kGrainPacks[kGrainPackCount] = {\n");
    for (size_t p = 0; p < specs.size(); ++p) {
        // A prefix pack shares the tables of the pack it is cut from.
        const size_t source = specs[p].kind == Kind::Prefix ? static_cast<size_t>(specs[p].prefixOf) : p;
        std::fprintf(f, "    {\"%s\", %d, p%zu_grains, p%zu_lengths},\n", specs[p].name, specs[p].count, source,
                     source);
    }
    std::fprintf(f, "};\n\n} // namespace kivander::data\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_grain_packs <output.cpp> [wav folder]\n");
        return 1;
    }
    const std::vector<PackSpec> specs = catalogue();
    std::vector<Pack> packs(specs.size());
    for (size_t p = 0; p < specs.size(); ++p)
        if (specs[p].kind != Kind::Prefix) packs[p] = makePack(specs[p], static_cast<int>(p));

    for (const Pack& pack : packs)
        for (const auto& grain : pack.grains)
            if (grain.size() > static_cast<size_t>(kMaxLength)) {
                std::fprintf(stderr, "make_grain_packs: grain longer than %d samples\n", kMaxLength);
                return 1;
            }

    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::fprintf(stderr, "make_grain_packs: cannot write %s\n", argv[1]);
        return 1;
    }
    writeTables(f, specs, packs);
    if (std::fclose(f) != 0) return 1;

    if (argc > 2) {
        for (size_t p = 0; p < specs.size(); ++p) {
            const bool prefix = specs[p].kind == Kind::Prefix;
            const Pack& pack = packs[prefix ? specs[p].prefixOf : p];
            std::string name = specs[p].name;
            name = name.substr(0, name.find('.'));
            if (!writeWav(std::string(argv[2]) + "/" + name + ".wav", pack, specs[p].count)) {
                std::fprintf(stderr, "make_grain_packs: cannot write %s.wav\n", name.c_str());
                return 1;
            }
        }
    }
    return 0;
}
