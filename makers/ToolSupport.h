#pragma once
// Shared by the asset generators: the rate of every sound they make, a fully
// specified random source, so every generator makes the same bytes on every
// machine, and a 16-bit WAV writer for the audible copies they write for
// inspection.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kivander::tools {

// Loops and grains are made at the engine's own rate.
constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<double>;

// splitmix64: small, portable and the same on every compiler.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Log-uniform: natural for frequencies, sizes and decay rates.
    double logRange(double lo, double hi) { return lo * std::pow(hi / lo, uniform()); }
    int integer(int lo, int hi) { return lo + static_cast<int>(uniform() * (hi - lo + 1)); }
    double noise() { return 2.0 * uniform() - 1.0; }
    double exponential(double mean) { return -mean * std::log(1.0 - uniform()); }

private:
    std::uint64_t state;
};

// Writes interleaved 16-bit samples as a PCM WAV file; false if it cannot.
inline bool writeWav16(const std::string& path, const std::vector<std::int16_t>& interleaved, int channels, int rate) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const auto u32 = [f](std::uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, f);
    };
    const auto u16 = [f](std::uint32_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, f);
    };
    const auto blockAlign = static_cast<std::uint32_t>(channels) * 2u;
    const auto bytes = static_cast<std::uint32_t>(interleaved.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(static_cast<std::uint32_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * blockAlign);
    u16(blockAlign);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (std::int16_t s : interleaved) u16(static_cast<std::uint16_t>(s));
    return std::fclose(f) == 0;
}

} // namespace kivander::tools
