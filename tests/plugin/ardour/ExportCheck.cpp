// Checks a host's export of the plug-in: every channel carries sound, no
// sample reaches full scale, and no sample stands alone far off its
// neighbours (a corrupted output writes isolated full-scale values). Prints
// one line of figures for the calling script; exits 1 on any fault, 2 on a
// file it cannot read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "apps/analyse/Descriptors.h"

using namespace kivander::analyse;

namespace {

// Quieter than anything a program plays, far louder than dither or a
// denormal floor.
constexpr double kSilentRmsDb = -70.0;
// A step of half the full range against both neighbours: no texture holds one.
constexpr float kSpike = 0.5f;

double rmsDb(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    const double rms = samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
    return rms > 0.0 ? 20.0 * std::log10(rms) : -INFINITY;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ardour_export_check FILE.wav MIN_SECONDS\n");
        return 2;
    }
    Audio audio;
    const std::string error = readWav(argv[1], audio);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 2;
    }
    const double seconds = static_cast<double>(audio.frames()) / audio.rate;
    std::printf("seconds %.3f channels %zu loudness %.2f peak %.2f rms", seconds, audio.channels.size(),
                integratedLoudness(audio), samplePeak(audio));
    bool ok = seconds >= std::atof(argv[2]);
    std::string faults = ok ? "" : " too short;";
    for (std::size_t c = 0; c < audio.channels.size(); ++c) {
        const auto& x = audio.channels[c];
        const double level = rmsDb(x);
        std::printf(" %.2f", level);
        if (!(level > kSilentRmsDb)) faults += " channel " + std::to_string(c + 1) + " silent;";
        std::size_t fullScale = 0, spikes = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!(std::fabs(x[i]) < 1.0f)) ++fullScale;
            const float before = i > 0 ? x[i - 1] : x[i];
            const float after = i + 1 < x.size() ? x[i + 1] : x[i];
            if (std::fabs(x[i] - before) > kSpike && std::fabs(x[i] - after) > kSpike) ++spikes;
        }
        if (fullScale)
            faults +=
                " channel " + std::to_string(c + 1) + ": " + std::to_string(fullScale) + " samples at full scale;";
        if (spikes) faults += " channel " + std::to_string(c + 1) + ": " + std::to_string(spikes) + " isolated spikes;";
    }
    std::printf("\n");
    if (!faults.empty()) {
        std::printf("FAULT:%s\n", faults.c_str());
        return 1;
    }
    return 0;
}
