#include "engine/WavLoopReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "engine/FilePaths.h"

namespace kivander {

namespace {

// How far the chunk scans look for "fmt " and "data", one byte per step.
constexpr int kScanSteps = 5000;

std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t u32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool readBytes(std::FILE* file, unsigned char* dst, std::size_t n) { return std::fread(dst, 1, n, file) == n; }

// Moves the file just past the next occurrence of id, looking at most
// kScanSteps positions from the current one.
bool scanFor(std::FILE* file, const char* id) {
    unsigned char window[4];
    if (!readBytes(file, window, 4)) return false;
    for (int step = 0; step < kScanSteps; ++step) {
        if (std::memcmp(window, id, 4) == 0) return true;
        const int next = std::fgetc(file);
        if (next == EOF) return false;
        std::memmove(window, window + 1, 3);
        window[3] = static_cast<unsigned char>(next);
    }
    return false;
}

// Scaled sample to 16 bits, truncated toward zero. Values beyond the 16-bit
// range (loud float files, 32-bit samples near full scale) are clipped and a
// value that is not a number becomes 0.
std::int16_t toInt16(float v) {
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<std::int16_t>(static_cast<int>(v));
}

constexpr float kInt32Scale = 1.0f / 65536.0f;

} // namespace

WavLoopReader::WavLoopReader() {
    // calloc: zeroed and allocated once, without touching pages a loop never uses.
    for (auto& b : buffers) {
        b.reset(static_cast<std::int16_t*>(std::calloc(kMaxLoopFrames + 1, sizeof(std::int16_t))));
        if (!b) throw std::bad_alloc();
    }
}

void WavLoopReader::clear() {
    for (auto& b : buffers) std::fill(b.get(), b.get() + usedFrames, std::int16_t(0));
    usedFrames = 0;
}

int WavLoopReader::read(const char* path) {
    channelCount = 0;
    frames = 0;
    if (path == nullptr || path[0] == '\0') return 1;
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) return 1;
    if (readHeader(file) != 0) {
        std::fclose(file);
        return 1;
    }
    convert(file);
    std::fclose(file);
    return 0;
}

int WavLoopReader::readHeader(std::FILE* file) {
    unsigned char h[44];
    if (!readBytes(file, h, sizeof h)) return 1;
    std::memcpy(riffId, h, 4);
    riffSize = u32(h + 4);
    std::memcpy(waveId, h + 8, 4);
    std::memcpy(fmtId, h + 12, 4);
    const unsigned char* fmt = h + 16;
    unsigned char found[28];
    if (std::memcmp(fmtId, "fmt ", 4) != 0) {
        if (std::fseek(file, 0, SEEK_SET) != 0 || !scanFor(file, "fmt ")) return 1;
        std::memcpy(fmtId, "fmt ", 4);
        if (!readBytes(file, found, sizeof found)) return 1;
        fmt = found;
    }
    fmtSize = u32(fmt);
    audioFormat = u16(fmt + 4);
    channels = u16(fmt + 6);
    sampleRate = u32(fmt + 8);
    byteRate = u32(fmt + 12);
    blockAlign = u16(fmt + 16);
    bitsPerSample = u16(fmt + 18);
    std::memcpy(dataId, fmt + 20, 4);
    dataSize = u32(fmt + 24);

    if (std::memcmp(dataId, "bext", 4) == 0) {
        if (dataSize > static_cast<std::uint32_t>(LONG_MAX) ||
            std::fseek(file, static_cast<long>(dataSize), SEEK_CUR) != 0)
            return 1;
    } else if (std::memcmp(dataId, "data", 4) != 0) {
        // Scan from the end of the 16-byte fmt body: with a longer fmt chunk
        // (18 bytes is common) the data identifier lies inside the 8 bytes
        // just read, and a scan after them would miss it.
        if (std::fseek(file, -8, SEEK_CUR) != 0) return 1;
    }
    if (std::memcmp(dataId, "data", 4) != 0) {
        unsigned char size[4];
        if (!scanFor(file, "data") || !readBytes(file, size, 4)) return 1;
        std::memcpy(dataId, "data", 4);
        dataSize = u32(size);
    }

    // Refused before any division: no channels, more than two, unknown
    // sample formats, and rates that are zero or do not fit an int.
    if (channels != 1 && channels != 2) return 1;
    const bool pcm = audioFormat == 1 && (bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
    const bool ieee = audioFormat == 3 && bitsPerSample == 32;
    if (!pcm && !ieee) return 1;
    if (sampleRate == 0 || sampleRate > static_cast<std::uint32_t>(INT_MAX)) return 1;

    const std::uint32_t count = dataSize / (bitsPerSample / 8u) / channels;
    frames = static_cast<int>(std::min<std::uint32_t>(count, kMaxLoopFrames));
    // A loop of no frames has nothing to play.
    if (frames == 0) return 1;
    return 0;
}

// Samples are read in whole frames through the shared scratch buffer; what a
// truncated file does not hold becomes silence, never stale data.
void WavLoopReader::convert(std::FILE* file) {
    const int bytes = bitsPerSample / 8;
    const int frameBytes = bytes * channels;
    const int chunkFrames = kLoopScratchBytes / frameBytes;
    std::int16_t* out[2] = {buffers[0].get(), buffers[1].get()};
    for (int done = 0; done < frames;) {
        const int todo = std::min(chunkFrames, frames - done);
        const std::size_t want = static_cast<std::size_t>(todo) * frameBytes;
        const std::size_t got = std::fread(scratch, 1, want, file);
        std::memset(scratch + got, 0, want - got);
        const unsigned char* p = scratch;
        for (int f = done; f < done + todo; ++f) {
            for (int ch = 0; ch < channels; ++ch, p += bytes) {
                std::int16_t v;
                if (bytes == 2) {
                    v = static_cast<std::int16_t>(u16(p));
                } else if (bytes == 3) {
                    const auto wide =
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8);
                    v = toInt16(static_cast<float>(wide) * kInt32Scale);
                } else if (audioFormat == 1) {
                    v = toInt16(static_cast<float>(static_cast<std::int32_t>(u32(p))) * kInt32Scale);
                } else {
                    const std::uint32_t bits = u32(p);
                    float x;
                    std::memcpy(&x, &bits, sizeof x);
                    v = toInt16(x * 32767.0f);
                }
                out[ch][f] = v;
            }
        }
        done += todo;
    }
    for (int ch = 0; ch < channels; ++ch) out[ch][frames] = out[ch][0];
    channelCount = channels;
    usedFrames = std::max(usedFrames, frames + 1);
}

} // namespace kivander
