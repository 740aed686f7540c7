#pragma once
// Builds WAV files in memory, for the loop reader's and the analyser's tests,
// the loop folder of the preset fuzzer and the fuzzers' seed corpus.
#include <cstdint>
#include <cstring>
#include <vector>

namespace kivander::wavbytes {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xffffu);
    put16(b, v >> 16);
}

inline void putId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

inline void putChunk(Bytes& b, const char* id, std::size_t size, std::uint8_t fill = 0x55) {
    putId(b, id);
    put32(b, static_cast<std::uint32_t>(size));
    b.insert(b.end(), size, fill);
}

// RIFF header, chunks before "fmt ", the fmt chunk, chunks after it, data.
struct WavLayout {
    int format = 1; // 1 integer PCM, 3 float, 0xFFFE extensible
    int channels = 2;
    std::uint32_t rate = 48000;
    int bits = 16;
    Bytes samples;           // data body, already encoded
    Bytes afterFmt;          // whole chunks between "fmt " and "data"
    int fmtExtra = 0;        // zero bytes of fmt body beyond the usual 16
    Bytes fmtTail;           // then these bytes of fmt body
    Bytes beforeFmt;         // whole chunks between "WAVE" and "fmt "
    long dataSizeField = -1; // the data chunk's declared size, if not the body's
};

inline WavLayout layout(int format, int channels, std::uint32_t rate, int bits) {
    WavLayout w;
    w.format = format;
    w.channels = channels;
    w.rate = rate;
    w.bits = bits;
    return w;
}

// The fmt body's extension of a WAVE_FORMAT_EXTENSIBLE file whose sub-format
// is `format` (the rest of its GUID filled with 0x01).
inline Bytes extensibleTail(int format, int bits) {
    Bytes b;
    put16(b, 22);
    put16(b, static_cast<std::uint32_t>(bits));
    put32(b, 0); // no channel mask
    put16(b, static_cast<std::uint32_t>(format));
    b.insert(b.end(), 14, 0x01);
    return b;
}

inline Bytes wavBytes(const WavLayout& w) {
    Bytes b;
    putId(b, "RIFF");
    const std::size_t fmtSize = 16 + static_cast<std::size_t>(w.fmtExtra) + w.fmtTail.size();
    put32(b, static_cast<std::uint32_t>(20 + w.beforeFmt.size() + fmtSize + w.afterFmt.size() + w.samples.size()));
    putId(b, "WAVE");
    b.insert(b.end(), w.beforeFmt.begin(), w.beforeFmt.end());
    putId(b, "fmt ");
    put32(b, static_cast<std::uint32_t>(fmtSize));
    put16(b, static_cast<std::uint32_t>(w.format));
    put16(b, static_cast<std::uint32_t>(w.channels));
    put32(b, w.rate);
    put32(b, w.rate * static_cast<std::uint32_t>(w.channels * w.bits / 8));
    put16(b, static_cast<std::uint32_t>(w.channels * w.bits / 8));
    put16(b, static_cast<std::uint32_t>(w.bits));
    b.insert(b.end(), static_cast<std::size_t>(w.fmtExtra), 0);
    b.insert(b.end(), w.fmtTail.begin(), w.fmtTail.end());
    b.insert(b.end(), w.afterFmt.begin(), w.afterFmt.end());
    putId(b, "data");
    put32(b, static_cast<std::uint32_t>(w.dataSizeField >= 0 ? static_cast<std::size_t>(w.dataSizeField)
                                                             : w.samples.size()));
    b.insert(b.end(), w.samples.begin(), w.samples.end());
    return b;
}

// A ramp of `frames` frames in the layout's format, each channel its own slope.
inline Bytes rampSamples(const WavLayout& w, int frames) {
    Bytes b;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < w.channels; ++c) {
            const double v = (c == 0 ? 1.0 : -1.0) * (static_cast<double>(f) / frames * 1.9 - 0.95);
            if (w.format == 3) {
                const float x = static_cast<float>(v);
                std::uint32_t bits;
                std::memcpy(&bits, &x, sizeof bits);
                put32(b, bits);
            } else {
                const auto full = static_cast<std::uint32_t>(static_cast<std::int64_t>(v * 2147483647.0));
                for (int byte = 4 - w.bits / 8; byte < 4; ++byte)
                    b.push_back(static_cast<std::uint8_t>(full >> (8 * byte)));
            }
        }
    }
    return b;
}

} // namespace kivander::wavbytes
