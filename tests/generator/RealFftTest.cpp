#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "generator/RealFft.h"

using namespace kivander;

namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// Largest error allowed, relative to the peak of the exact result: float
// rounding over the transform's log2(n) stages stays near 1e-7 of it, while
// a wrong sign, factor or bin errs by the order of the signal itself.
constexpr double kTolerance = 1e-5; // 100 dB down

struct Case {
    int size;
    int offset; // floats past an aligned start; 1 goes through the instance's own buffers
};
const Case kCases[] = {{1024, 0}, {1024, 1}, {16, 0}, {4096, 1}};

// Zeroed floats starting `offset` floats past an aligned address.
struct Floats {
    std::vector<float> storage;
    float* data;
    Floats(int count, int offset) : storage(count + offset + RealFft::kAlignment) {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        data = storage.data() +
               (RealFft::kAlignment - address % RealFft::kAlignment) % RealFft::kAlignment / sizeof(float) + offset;
    }
};

// cos and sin of 2 pi j / n in double precision, looked up by j = kt mod n.
struct Twiddles {
    std::vector<double> cos, sin;
    explicit Twiddles(int n) {
        for (int j = 0; j < n; ++j) {
            cos.push_back(std::cos(kTwoPi * j / n));
            sin.push_back(std::sin(kTwoPi * j / n));
        }
    }
};

} // namespace

TEST(RealFft, InverseMatchesTheDirectFormula) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const Case& c : kCases) {
        const int n = c.size, bins = n / 2 + 1;
        // Random bins, with imaginary parts at 0 and n/2 that must be ignored.
        std::vector<RealFft::Bin> bin(bins);
        for (auto& b : bin) b = {uniform(rng), uniform(rng)};
        Floats spectrum(2 * bins, c.offset), signal(n, c.offset);
        std::copy(bin.begin(), bin.end(), reinterpret_cast<RealFft::Bin*>(spectrum.data));
        RealFft fft(n);
        fft.inverse(reinterpret_cast<RealFft::Bin*>(spectrum.data), signal.data);

        const Twiddles w(n);
        double error = 0.0, peak = 0.0;
        for (int t = 0; t < n; ++t) {
            double exact = bin[0].re + (t % 2 ? -1.0 : 1.0) * bin[n / 2].re;
            for (int k = 1; k < n / 2; ++k)
                exact += 2.0 * (bin[k].re * w.cos[k * t % n] - bin[k].im * w.sin[k * t % n]);
            error = std::max(error, std::fabs(signal.data[t] - exact));
            peak = std::max(peak, std::fabs(exact));
        }
        EXPECT_LT(error, kTolerance * peak) << "size " << n << ", offset " << c.offset;
    }
}

TEST(RealFft, ForwardMatchesTheDirectFormulaAndKeepsItsInput) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (const Case& c : kCases) {
        const int n = c.size, bins = n / 2 + 1;
        Floats signal(n, c.offset), spectrum(2 * bins, c.offset);
        for (int t = 0; t < n; ++t) signal.data[t] = uniform(rng);
        const std::vector<float> input(signal.data, signal.data + n);
        RealFft fft(n);
        fft.forward(signal.data, reinterpret_cast<RealFft::Bin*>(spectrum.data));
        const RealFft::Bin* bin = reinterpret_cast<const RealFft::Bin*>(spectrum.data);

        const Twiddles w(n);
        double error = 0.0, peak = 0.0;
        for (int k = 0; k < bins; ++k) {
            double re = 0.0, im = 0.0;
            for (int t = 0; t < n; ++t) {
                re += input[t] * w.cos[k * t % n];
                im -= input[t] * w.sin[k * t % n];
            }
            error = std::max(error, std::hypot(bin[k].re - re, bin[k].im - im));
            peak = std::max(peak, std::hypot(re, im));
        }
        EXPECT_LT(error, kTolerance * peak) << "size " << n << ", offset " << c.offset;
        EXPECT_TRUE(std::equal(input.begin(), input.end(), signal.data)) << "size " << n << ", offset " << c.offset;
    }
}
