/*
 * Measures decoded audio. It computes integrated loudness with K-weighting and two gates, true
 * peak by interpolating three points between samples, and sample peak. From the mean of all
 * channels it also computes the spectral centroid and band shares, crest factor, envelope
 * modulation rate, transient rate and texture statistics of ERB-spaced band envelopes. describe
 * runs each measure once and fills a Descriptors; the measures share nothing beyond the Audio and
 * the channel mean. Levels are in dB, with -infinity for silence or too little audio, and texture
 * figures are NaN when they cannot be measured.
 */
#include "apps/analyse/Descriptors.h"

#include <algorithm>
#include <cmath>

#include "generator/RealFft.h"

namespace kivander::analyse {

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kMinusInf = -HUGE_VAL;

// A biquad in transposed direct form II with a0 already divided out. z1 and z2 carry the state, so
// each channel needs its own filters.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    double run(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The two K-weighting stages of ITU-R BS.1770 (a high shelf near 1.7 kHz,
// then a high pass near 38 Hz), derived for any sample rate from the analogue
// prototypes that give the standard's 48 kHz coefficients.
Biquad kShelf(double rate) {
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    // Pre-warping the centre frequency with tan keeps it in place at every sample rate under the
    // bilinear transform.
    const double k = std::tan(kPi * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Biquad kHighPass(double rate) {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(kPi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

// A mean square of 1 gives -0.691 LUFS, and each halving of the mean square lowers the result by
// about 3 dB.
double blockLoudness(double meanSquare) { return -0.691 + 10.0 * std::log10(meanSquare); }

std::vector<float> channelMean(const Audio& audio) {
    std::vector<float> mono(audio.frames(), 0.0f);
    // Channels count equally, so in stereo each gets a weight of 0.5.
    const float w = 1.0f / static_cast<float>(audio.channels.size());
    for (const auto& c : audio.channels)
        for (std::size_t i = 0; i < mono.size(); ++i) mono[i] += w * c[i];
    return mono;
}

// Zero gives -infinity; for example, 0.5 gives about -6.02 dB.
double toDb(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kMinusInf; }

// Power spectrum of x in frames of n (a power of two) with a Hann window and
// half overlap, summed over frames; n/2 + 1 bins.
std::vector<double> longTermSpectrum(const std::vector<float>& x, int n) {
    std::vector<double> power(static_cast<std::size_t>(n / 2 + 1), 0.0);
    // Input shorter than one frame gives all zeros, and samples after the last whole frame are
    // left out. Power is summed over frames, not averaged, and describe uses only its ratios.
    if (x.size() < static_cast<std::size_t>(n)) return power;
    RealFft fft(n);
    std::vector<float> frame(static_cast<std::size_t>(n));
    std::vector<RealFft::Bin> bins(static_cast<std::size_t>(n / 2 + 1));
    for (std::size_t start = 0; start + static_cast<std::size_t>(n) <= x.size();
         start += static_cast<std::size_t>(n / 2)) {
        for (int i = 0; i < n; ++i)
            frame[static_cast<std::size_t>(i)] =
                x[start + static_cast<std::size_t>(i)] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * i / n));
        fft.forward(frame.data(), bins.data());
        for (std::size_t k = 0; k < bins.size(); ++k)
            power[k] += double(bins[k].re) * bins[k].re + double(bins[k].im) * bins[k].im;
    }
    return power;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    // An even count averages the two middle values, and an empty list gives 0.
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double crestFactor(const std::vector<float>& x, double rate) {
    // Windows are one second long (48000 samples at 48 kHz). A shorter input is measured whole;
    // otherwise a trailing partial second is left out.
    const auto window = static_cast<std::size_t>(rate);
    std::vector<double> crests;
    auto measure = [&](std::size_t start, std::size_t length) {
        double peak = 0.0, sum = 0.0;
        for (std::size_t i = start; i < start + length; ++i) {
            peak = std::max(peak, std::fabs(double(x[i])));
            sum += double(x[i]) * x[i];
        }
        const double rms = std::sqrt(sum / static_cast<double>(length));
        // Windows with an RMS near zero are skipped so silence does not pull the median. A pure
        // sine would give about 3.01 dB.
        if (rms > 1e-9) crests.push_back(toDb(peak / rms));
    };
    if (x.size() < window) {
        if (!x.empty()) measure(0, x.size());
    } else {
        for (std::size_t start = 0; start + window <= x.size(); start += window) measure(start, window);
    }
    return median(crests);
}

// RMS of consecutive frames of `hop` samples.
std::vector<double> rmsFrames(const std::vector<float>& x, std::size_t hop) {
    std::vector<double> frames;
    // The last, partial frame is dropped.
    for (std::size_t start = 0; start + hop <= x.size(); start += hop) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + hop; ++i) sum += double(x[i]) * x[i];
        frames.push_back(std::sqrt(sum / static_cast<double>(hop)));
    }
    return frames;
}

// The frequency at which the 10 ms RMS envelope varies most strongly, searched
// from 1.5 cycles per file up to 25 Hz; 0 when nothing swings by 5% of the
// mean level, as for a steady tone, whose frames' ripple would otherwise win.
double modulationRate(const std::vector<float>& x, double rate) {
    // At 48 kHz the hop is 480 samples and frames come at 100 Hz. 16 frames, 160 ms, is the
    // shortest envelope measured.
    const auto hop = static_cast<std::size_t>(std::lround(rate / 100.0));
    std::vector<double> env = rmsFrames(x, std::max<std::size_t>(hop, 1));
    if (env.size() < 16) return 0.0;
    const double frameRate = rate / static_cast<double>(hop);
    double mean = 0.0;
    for (double e : env) mean += e;
    mean /= static_cast<double>(env.size());
    int n = 1;
    while (n < 8 * static_cast<int>(env.size())) n *= 2; // zero padding gives a finer frequency grid
    std::vector<float> padded(static_cast<std::size_t>(n), 0.0f);
    const double length = static_cast<double>(env.size());
    for (std::size_t i = 0; i < env.size(); ++i)
        padded[i] = static_cast<float>((env[i] - mean) * (0.5 - 0.5 * std::cos(2.0 * kPi * (i + 0.5) / length)));
    std::vector<RealFft::Bin> bins(static_cast<std::size_t>(n / 2 + 1));
    RealFft(n).forward(padded.data(), bins.data());
    // The lower limit asks for one and a half cycles over the file. For example, 10 s of frames at
    // 100 Hz gives 0.15 Hz.
    const double lowest = 1.5 * frameRate / length, highest = 25.0;
    // The power of a swing of 5% of the mean in the Hann window's sum (length / 2).
    const double least = std::pow(0.05 * mean * length / 4.0, 2.0);
    // Starting from the threshold means a bin wins only above it, and bestHz stays 0 when none
    // does.
    double best = least, bestHz = 0.0;
    for (std::size_t k = 1; k < bins.size(); ++k) {
        const double hz = static_cast<double>(k) * frameRate / n;
        if (hz < lowest || hz > highest) continue;
        const double p = double(bins[k].re) * bins[k].re + double(bins[k].im) * bins[k].im;
        if (p > best) {
            best = p;
            bestHz = hz;
        }
    }
    return bestHz;
}

// Onsets are found above 1 kHz, where clicks, drops and crackles stand out
// of a low body and a slow swell does not count.
double transientRate(const std::vector<float>& x, double rate) {
    // A second-order high pass with Q near 0.7071 at 1 kHz. Its cutoff is held to at most 0.45 of
    // the rate so it stays below Nyquist, for example 900 Hz at a 2 kHz rate.
    const double w = 2.0 * kPi * std::min(1000.0, 0.45 * rate) / rate, alpha = std::sin(w) / (2.0 * 0.7071);
    const double a0 = 1.0 + alpha;
    Biquad highPass{(1.0 + std::cos(w)) / 2.0 / a0, -(1.0 + std::cos(w)) / a0, (1.0 + std::cos(w)) / 2.0 / a0,
                    -2.0 * std::cos(w) / a0, (1.0 - alpha) / a0};
    std::vector<float> high(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) high[i] = static_cast<float>(highPass.run(x[i]));
    // Frames are 5 ms long, which is 240 samples at 48 kHz.
    const auto hop = std::max<std::size_t>(static_cast<std::size_t>(std::lround(rate * 0.005)), 1);
    const std::vector<double> frames = rmsFrames(high, hop);
    constexpr std::size_t kHistory = 20;    // 100 ms
    constexpr std::size_t kRefractory = 10; // 50 ms
    const double floor = std::pow(10.0, -70.0 / 20.0);
    int onsets = 0;
    std::size_t last = 0;
    bool any = false;
    // The first 20 frames serve only as history and can never be onsets.
    for (std::size_t i = kHistory; i < frames.size(); ++i) {
        double before = 0.0;
        for (std::size_t j = i - kHistory; j < i; ++j) before += frames[j] * frames[j];
        before /= kHistory;
        const double now = frames[i] * frames[i];
        // An onset needs three things: a frame above -70 dB, power more than ten times (10 dB
        // over) the mean of the 100 ms before, and at least 50 ms since the previous onset.
        if (frames[i] > floor && now > 10.0 * before && (!any || i - last >= kRefractory)) {
            ++onsets;
            last = i;
            any = true;
        }
    }
    const double seconds = static_cast<double>(x.size()) / rate;
    // Gives onsets per second over the whole input, including the frames that could not be tested.
    return seconds > 0.0 ? onsets / seconds : 0.0;
}

} // namespace

namespace {

// erbHz inverts erbNumber, mapping between hertz and the ERB scale.
double erbNumber(double hz) { return 21.4 * std::log10(1.0 + 0.00437 * hz); }
double erbHz(double erb) { return (std::pow(10.0, erb / 21.4) - 1.0) / 0.00437; }

} // namespace

TextureStatistics textureStatistics(const std::vector<float>& mono, double rate) {
    constexpr int kBands = TextureStatistics::kBands;
    constexpr double kLowHz = 50.0, kHighHz = 10000.0, kEnvelopeHz = 400.0, kSegmentSeconds = 4.0;
    TextureStatistics t;
    const double nan = std::nan("");
    // Bands sit evenly on the ERB scale between 50 Hz and 10 kHz, with the two ends excluded:
    // kBands + 1 gaps give kBands interior centres.
    const double lowErb = erbNumber(kLowHz), spacing = (erbNumber(kHighHz) - lowErb) / (kBands + 1);
    for (int b = 0; b < kBands; ++b) t.centreHz[b] = erbHz(lowErb + (b + 1) * spacing);

    // Segments are 4 s long, or the whole input when it is shorter, and envelopes are sampled at
    // 400 Hz. Reaching 16 frames takes at least 40 ms.
    const auto segment = std::min(mono.size(), static_cast<std::size_t>(std::lround(kSegmentSeconds * rate)));
    const auto frames = static_cast<std::size_t>(static_cast<double>(segment) / rate * kEnvelopeHz);
    // Every result starts as NaN, which is what a too-short input returns.
    std::fill(std::begin(t.kurtosis), std::end(t.kurtosis), nan);
    std::fill(std::begin(t.reportedKurtosis), std::end(t.reportedKurtosis), nan);
    t.largestKurtosisAbove1k = t.neighbourCorrelation = t.share3to7kDb = nan;
    if (frames < 16) return t;

    // Each segment is transformed whole, zero-padded up to a power of two. For example, 4 s at 48
    // kHz is 192000 samples and gives n = 262144.
    int n = 2;
    while (static_cast<std::size_t>(n) < segment) n *= 2;
    const double binHz = rate / n;
    // Each band's bins and responses: a half cosine over two spacings of the ERB scale.
    int first[kBands], count[kBands], widest = 1;
    for (int b = 0; b < kBands; ++b) {
        const double centre = lowErb + (b + 1) * spacing;
        // A band spans from one neighbour's centre to the other's. Bin 0 and bin n/2 are kept out,
        // and a band with no bins gets a count of 0.
        first[b] = std::max(1, static_cast<int>(std::ceil(erbHz(centre - spacing) / binHz)));
        const int last = std::min(n / 2 - 1, static_cast<int>(std::floor(erbHz(centre + spacing) / binHz)));
        count[b] = std::max(0, last - first[b] + 1);
        widest = std::max(widest, count[b]);
    }
    // A band's bins, moved down to bin 1 of a short transform, give its
    // envelope at a low rate: the envelope does not depend on the shift.
    int m = 64;
    while (m < 2 * (widest + 2) || m / (n / rate) < 2.0 * kEnvelopeHz) m *= 2;
    // m leaves room for the band's bins starting at bin 1 and samples the envelope at least twice
    // per 400 Hz frame. At 48 kHz with n = 262144, the rate condition alone needs m = 8192, an
    // envelope rate of 1500 Hz.
    const double envelopeRate = m / (n / rate);

    RealFft full(n), band(m);
    std::vector<float> signal(static_cast<std::size_t>(n)), inPhase(static_cast<std::size_t>(m)),
        quadrature(static_cast<std::size_t>(m));
    std::vector<RealFft::Bin> spectrum(static_cast<std::size_t>(n / 2 + 1)),
        shifted(static_cast<std::size_t>(m / 2 + 1));
    std::vector<std::vector<double>> envelopes(kBands, std::vector<double>(frames));
    std::vector<int> hits(frames);
    double kurtosisSum[kBands] = {}, correlationSum = 0.0, power[kBands] = {};
    int kurtosisCount[kBands] = {}, correlationCount = 0;

    // Only whole segments are measured, so 10 s of input gives two 4 s segments and its last 2 s
    // are left out.
    for (std::size_t start = 0; start + segment <= mono.size(); start += segment) {
        std::fill(signal.begin(), signal.end(), 0.0f);
        std::copy(mono.begin() + static_cast<long>(start), mono.begin() + static_cast<long>(start + segment),
                  signal.begin());
        full.forward(signal.data(), spectrum.data());
        for (int b = 0; b < kBands; ++b) {
            std::vector<double>& envelope = envelopes[static_cast<std::size_t>(b)];
            std::fill(envelope.begin(), envelope.end(), 0.0);
            // A band without bins keeps a zero envelope, and its kurtosis and correlations are
            // skipped below.
            if (count[b] == 0) continue;
            const double centre = lowErb + (b + 1) * spacing;
            for (int pass = 0; pass < 2; ++pass) {
                std::fill(shifted.begin(), shifted.end(), RealFft::Bin{0.0f, 0.0f});
                for (int k = 0; k < count[b]; ++k) {
                    const RealFft::Bin x = spectrum[static_cast<std::size_t>(first[b] + k)];
                    const double offset = (erbNumber((first[b] + k) * binHz) - centre) / spacing;
                    // The half cosine weighs a bin 1 at its band's centre and 0 at a neighbour's
                    // centre. Between two centres, the squared weights of the neighbouring bands
                    // add up to 1.
                    const auto h = static_cast<float>(std::cos(0.5 * kPi * std::clamp(offset, -1.0, 1.0)));
                    if (pass == 0) power[b] += double(h) * h * (double(x.re) * x.re + double(x.im) * x.im);
                    // The second pass turns the band by a quarter: its Hilbert transform.
                    shifted[static_cast<std::size_t>(k + 1)] =
                        pass == 0 ? RealFft::Bin{h * x.re, h * x.im} : RealFft::Bin{h * x.im, -h * x.re};
                }
                // The real inverse transforms of the shifted bins and of their quarter-turned copy
                // form an analytic pair, whose magnitude is the band's envelope.
                band.inverse(shifted.data(), pass == 0 ? inPhase.data() : quadrature.data());
            }
            // Compressed, then averaged into 400 Hz frames over the segment's own length.
            std::fill(hits.begin(), hits.end(), 0);
            for (int j = 0; j < m; ++j) {
                // Envelope sample j falls in frame j * 400 / envelopeRate. Samples past the
                // segment's own length come from the zero padding and end the loop.
                const auto frame = static_cast<std::size_t>(j / envelopeRate * kEnvelopeHz);
                if (frame >= frames) break;
                const double magnitude = std::hypot(double(inPhase[static_cast<std::size_t>(j)]),
                                                    double(quadrature[static_cast<std::size_t>(j)]));
                // The 0.3 power compresses the envelope. Because it is a power, a constant scale
                // from the transforms scales every value alike and leaves kurtosis and correlation
                // unchanged.
                envelope[frame] += std::pow(magnitude, 0.3);
                ++hits[frame];
            }
            for (std::size_t f = 0; f < frames; ++f)
                if (hits[f] > 0) envelope[f] /= hits[f];
        }
        // Kurtosis of each band and correlation of neighbours in this segment.
        double mean[kBands], deviation[kBands];
        for (int b = 0; b < kBands; ++b) {
            const std::vector<double>& e = envelopes[static_cast<std::size_t>(b)];
            double sum = 0.0;
            for (double v : e) sum += v;
            mean[b] = sum / static_cast<double>(frames);
            double second = 0.0, fourth = 0.0;
            for (double v : e) {
                const double d = v - mean[b];
                second += d * d;
                fourth += d * d * d * d;
            }
            second /= static_cast<double>(frames);
            fourth /= static_cast<double>(frames);
            deviation[b] = std::sqrt(second);
            // Kurtosis here is the fourth moment divided by the squared variance, which is 3 for
            // Gaussian values. A flat or all-zero envelope is skipped instead of being divided by
            // almost zero.
            if (second > 1e-12 * mean[b] * mean[b] && mean[b] > 0.0) {
                kurtosisSum[b] += fourth / (second * second);
                ++kurtosisCount[b];
            }
        }
        for (int b = 0; b + 1 < kBands; ++b) {
            if (!(deviation[b] > 0.0 && deviation[b + 1] > 0.0)) continue;
            double covariance = 0.0;
            for (std::size_t f = 0; f < frames; ++f)
                covariance += (envelopes[static_cast<std::size_t>(b)][f] - mean[b]) *
                              (envelopes[static_cast<std::size_t>(b + 1)][f] - mean[b + 1]);
            // This is the Pearson correlation of adjacent bands, averaged over every valid pair in
            // every segment together.
            correlationSum += covariance / static_cast<double>(frames) / (deviation[b] * deviation[b + 1]);
            ++correlationCount;
        }
    }

    for (int b = 0; b < kBands; ++b)
        if (kurtosisCount[b] > 0) t.kurtosis[b] = kurtosisSum[b] / kurtosisCount[b];
    for (int r = 0; r < 4; ++r) {
        int nearest = 0;
        // The band nearest each reported frequency is chosen by distance in log frequency, so 1
        // kHz counts as equally far from 2 kHz and from 500 Hz.
        for (int b = 1; b < kBands; ++b)
            if (std::fabs(std::log(t.centreHz[b] / TextureStatistics::kReportedHz[r])) <
                std::fabs(std::log(t.centreHz[nearest] / TextureStatistics::kReportedHz[r])))
                nearest = b;
        t.reportedKurtosis[r] = t.kurtosis[nearest];
    }
    for (int b = 0; b < kBands; ++b)
        if (t.centreHz[b] > 1000.0 && !std::isnan(t.kurtosis[b]))
            t.largestKurtosisAbove1k = std::isnan(t.largestKurtosisAbove1k)
                                           ? t.kurtosis[b]
                                           : std::max(t.largestKurtosisAbove1k, t.kurtosis[b]);
    if (correlationCount > 0) t.neighbourCorrelation = correlationSum / correlationCount;
    double all = 0.0, region = 0.0;
    for (int b = 0; b < kBands; ++b) {
        all += power[b];
        if (t.centreHz[b] >= 3000.0 && t.centreHz[b] <= 7000.0) region += power[b];
    }
    // Band powers carry the squared half-cosine weights from the first pass. The share is
    // -infinity when the bands in 3..7 kHz hold no power, and NaN when no band does.
    if (all > 0.0) t.share3to7kDb = region > 0.0 ? 10.0 * std::log10(region / all) : kMinusInf;
    return t;
}

// Four 100 ms steps make a 400 ms block, which is 19200 frames at 48 kHz.
std::size_t loudnessBlockFrames(double rate) { return 4 * static_cast<std::size_t>(std::lround(0.1 * rate)); }

double integratedLoudness(const Audio& audio) {
    const std::size_t frames = audio.frames();
    const std::size_t block = loudnessBlockFrames(audio.rate);
    const std::size_t step = block / 4;
    // Input shorter than one 400 ms block gives -infinity.
    if (step == 0 || frames < block) return kMinusInf;
    // Sum of K-weighted squares over each 100 ms step; a block is four steps.
    std::vector<double> stepSums(frames / step, 0.0);
    for (const auto& channel : audio.channels) {
        // Fresh filters for each channel keep state from running into the next channel. Every
        // channel adds into the same sums with a weight of 1.
        Biquad shelf = kShelf(audio.rate), highPass = kHighPass(audio.rate);
        const float* x = channel.data();
        for (double& sum : stepSums) {
            double s = sum;
            for (std::size_t i = 0; i < step; ++i) {
                const double y = highPass.run(shelf.run(*x++));
                s += y * y;
            }
            sum = s;
        }
    }
    std::vector<double> blocks;
    // Blocks start one step apart, overlapping by three quarters. The sum over four steps becomes
    // a mean square per frame.
    for (std::size_t s = 0; s + 4 <= stepSums.size(); ++s)
        blocks.push_back((stepSums[s] + stepSums[s + 1] + stepSums[s + 2] + stepSums[s + 3]) /
                         static_cast<double>(block));
    auto gatedMean = [&](double threshold) {
        double sum = 0.0;
        int count = 0;
        for (double z : blocks)
            if (z > 0.0 && blockLoudness(z) > threshold) {
                sum += z;
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };
    // An absolute gate at -70 LUFS comes first, then a relative gate 10 LU below the loudness of
    // the blocks that passed it; for example, -20 LUFS gives a gate at -30. Both gates are strict.
    const double absolute = gatedMean(-70.0);
    if (absolute <= 0.0) return kMinusInf;
    const double relative = gatedMean(blockLoudness(absolute) - 10.0);
    return relative > 0.0 ? blockLoudness(relative) : kMinusInf;
}

double truePeak(const Audio& audio) {
    constexpr int kPhases = 4, kHalf = 16; // taps per phase: 2 * kHalf input samples around the point
    constexpr int kTaps = 2 * kHalf;
    // Phase p interpolates at fraction p / 4 between samples; taps are a sinc
    // under a Kaiser window (beta 8) spanning the 2 * kHalf samples.
    auto bessel0 = [](double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 30; ++k) {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    const double beta = 8.0;
    double taps[kPhases][kTaps];
    for (int p = 0; p < kPhases; ++p)
        for (int j = 0; j < kTaps; ++j) {
            // Tap j multiplies x[i + j - kHalf + 1], so tap kHalf - 1 meets x[i] and tap kHalf
            // meets x[i + 1]. Phase 0 would land on x[i] itself, which the sample peak already
            // covers.
            const double t =
                static_cast<double>(j - kHalf + 1) - static_cast<double>(p) / kPhases; // sample offset from the point
            const double sinc = t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
            const double r = t / kHalf;
            // Taps with |t| of kHalf or more fall outside the window and are 0.
            taps[p][j] = r * r < 1.0 ? sinc * bessel0(beta * std::sqrt(1.0 - r * r)) / bessel0(beta) : 0.0;
        }
    // Most points cannot reach the peak found so far: a point's value is at
    // most its four nearest taps' sum plus the far taps' weight times the
    // largest sample under them. Only the others are interpolated in full,
    // so the result is the same as interpolating every point.
    constexpr int kNear0 = kHalf - 2, kNear1 = kHalf + 2; // taps of x[i - 1] .. x[i + 2]
    double reach = 0.0, farWeight = 0.0;
    // reach bounds any interpolated value as a multiple of the largest sample under it. farWeight
    // bounds the part from the taps outside the four nearest.
    for (int p = 1; p < kPhases; ++p) {
        double all = 0.0, far = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            all += std::fabs(taps[p][j]);
            if (j < kNear0 || j >= kNear1) far += std::fabs(taps[p][j]);
        }
        reach = std::max(reach, all);
        farWeight = std::max(farWeight, far);
    }
    constexpr double kMargin = 1.0 + 1e-9; // covers the rounding of the sums
    reach *= kMargin;
    farWeight *= kMargin;

    // Starting from the sample peak lets the bounds below rule out most points at once.
    double peak = 0.0;
    for (const auto& x : audio.channels)
        for (const float v : x) peak = std::max(peak, std::fabs(double(v)));
    // Points are taken in runs of kRun; the samples under a run's points lie
    // in its own and its neighbouring runs.
    constexpr long kRun = kHalf;
    std::vector<double> runPeak;
    for (const auto& x : audio.channels) {
        const auto n = static_cast<long>(x.size());
        const long runs = (n + kRun - 1) / kRun;
        runPeak.assign(static_cast<std::size_t>(runs), 0.0);
        for (long i = 0; i < n; ++i)
            runPeak[static_cast<std::size_t>(i / kRun)] = std::max(runPeak[static_cast<std::size_t>(i / kRun)],
                                                                   std::fabs(double(x[static_cast<std::size_t>(i)])));
        for (long r = 0; r < runs; ++r) {
            double under = runPeak[static_cast<std::size_t>(r)];
            if (r > 0) under = std::max(under, runPeak[static_cast<std::size_t>(r - 1)]);
            if (r + 1 < runs) under = std::max(under, runPeak[static_cast<std::size_t>(r + 1)]);
            // With kRun equal to kHalf, a run's points read samples only from that run and its two
            // neighbours, so under bounds all of them.
            if (reach * under < peak) continue;
            for (long i = r * kRun; i < std::min(n, (r + 1) * kRun); ++i) {
                // The points lie between x[i] and x[i + 1].
                if (i - kHalf + 1 >= 0 && i + kHalf < n) {
                    const float* window = x.data() + (i - kHalf + 1); // under tap 0
                    double nearPeak = 0.0;
                    for (int p = 1; p < kPhases; ++p) {
                        double nearSum = 0.0;
                        for (int j = kNear0; j < kNear1; ++j) nearSum += taps[p][j] * window[j];
                        nearPeak = std::max(nearPeak, std::fabs(nearSum));
                    }
                    if (nearPeak + farWeight * under < peak) continue;
                }
                for (int p = 1; p < kPhases; ++p) {
                    double y = 0.0;
                    for (int j = 0; j < kTaps; ++j) {
                        const long m = i + j - kHalf + 1;
                        if (m >= 0 && m < n) y += taps[p][j] * x[static_cast<std::size_t>(m)];
                    }
                    peak = std::max(peak, std::fabs(y));
                }
            }
        }
    }
    return toDb(peak);
}

double samplePeak(const Audio& audio) {
    // Works in float throughout and gives -infinity for all-zero or empty audio.
    float peak = 0.0f;
    for (const auto& x : audio.channels)
        for (float v : x) peak = std::max(peak, std::fabs(v));
    return toDb(peak);
}

Descriptors describe(const Audio& audio) {
    Descriptors d;
    d.loudness = integratedLoudness(audio);
    d.truePeak = truePeak(audio);
    d.samplePeak = samplePeak(audio);
    // Every measure after the peaks works on this channel mean.
    const std::vector<float> mono = channelMean(audio);
    constexpr int kFftSize = 4096;
    const std::vector<double> power = longTermSpectrum(mono, kFftSize);
    double total = 0.0, weighted = 0.0, low = 0.0, mid = 0.0;
    // Bin 0 is left out. Each bin is rate / 4096 wide, about 11.7 Hz at 48 kHz, and power above 5
    // kHz counts only toward the total.
    for (std::size_t k = 1; k < power.size(); ++k) {
        const double hz = static_cast<double>(k) * audio.rate / kFftSize;
        total += power[k];
        weighted += hz * power[k];
        if (hz < 500.0)
            low += power[k];
        else if (hz <= 5000.0)
            mid += power[k];
    }
    if (total > 0.0) {
        // The centroid is the power-weighted mean frequency, and the shares are percentages. With
        // no power at all, these fields keep the values Descriptors starts with.
        d.centroid = weighted / total;
        d.lowShare = 100.0 * low / total;
        d.midShare = 100.0 * mid / total;
    }
    d.crest = crestFactor(mono, audio.rate);
    d.amRate = modulationRate(mono, audio.rate);
    d.transients = transientRate(mono, audio.rate);
    d.texture = textureStatistics(mono, audio.rate);
    return d;
}

} // namespace kivander::analyse
