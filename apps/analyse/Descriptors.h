#pragma once
// Measured descriptors of a rendered texture, computed without any outside
// audio tool so that results are reproducible on any machine.
#include <vector>

#include "apps/analyse/WavFile.h"

namespace kivander::analyse {

// Integrated loudness in LUFS after the EBU R128 method: K-weighting at the
// file's rate, mean square in 400 ms blocks every 100 ms, an absolute gate at
// -70 LUFS and a relative gate 10 LU below the loudness of the blocks that
// pass it. Every channel weighs 1. Minus infinity when no block passes.
double integratedLoudness(const Audio& audio);

// Frames in one 400 ms loudness block at the rate: less audio than this has
// no loudness to measure.
std::size_t loudnessBlockFrames(double rate);

// Largest absolute value over all channels after 4x oversampling by a
// windowed-sinc polyphase interpolator, in dB (dBTP). Minus infinity for silence.
double truePeak(const Audio& audio);

// Largest absolute sample value in dBFS.
double samplePeak(const Audio& audio);

// Statistics of band envelopes: 30 bands evenly spaced on the ERB scale from
// 50 Hz to 10 kHz (half-cosine responses, each overlapping its neighbours by
// half), Hilbert envelopes compressed by the power 0.3 and taken at 400 Hz,
// statistics averaged over whole 4 s segments (one shorter segment when the
// audio is shorter). NaN where a band is silent or beyond the file's Nyquist.
struct TextureStatistics {
    static constexpr int kBands = 30;
    static constexpr double kReportedHz[4] = {500.0, 1400.0, 3100.0, 6800.0};
    double centreHz[kBands] = {};
    double kurtosis[kBands] = {};    // of each band's envelope; 3 for Gaussian-like
    double reportedKurtosis[4] = {}; // of the bands nearest kReportedHz
    double largestKurtosisAbove1k = 0.0;
    double neighbourCorrelation = 0.0; // mean correlation of adjacent bands' envelopes
    // Power of the bands centred from 3 to 7 kHz relative to all 30, in dB:
    // where a crackle's brightness shows, independent of the overall level.
    double share3to7kDb = 0.0;
};

TextureStatistics textureStatistics(const std::vector<float>& mono, double rate);

struct Descriptors {
    double loudness = 0.0;   // LUFS
    double truePeak = 0.0;   // dBTP
    double samplePeak = 0.0; // dBFS
    double centroid = 0.0;   // Hz, power-weighted mean frequency of the long-term spectrum
    double lowShare = 0.0;   // % of spectral power below 500 Hz
    double midShare = 0.0;   // % of spectral power from 500 Hz to 5 kHz
    double crest = 0.0;      // dB, median over 1 s windows of peak / RMS
    double amRate = 0.0;     // Hz, strongest frequency of the 10 ms RMS envelope
    double transients = 0.0; // onsets per second above 1 kHz: 5 ms frames 10 dB above the 100 ms before
    TextureStatistics texture;
};

// All descriptors of the channels' mean (spectral, crest, modulation,
// transients) and of all channels (loudness, peaks).
Descriptors describe(const Audio& audio);

} // namespace kivander::analyse
