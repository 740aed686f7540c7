#pragma once
// Reads a WAV loop file into two 16-bit channel buffers owned by the reader.
// Accepts PCM 16/24/32 bits and 32-bit float, one or two channels, and finds
// the "fmt " and "data" chunks by scanning, so extra chunks are tolerated.
// Runs only when a preset loads; it allocates nothing after construction.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kivander {

constexpr int kMaxLoopFrames = 1440000;
// Raw read buffer shared by the nine layers: the largest loop as 16-bit stereo.
constexpr int kLoopScratchBytes = kMaxLoopFrames * 2 * 2;

struct WavLoopReader {
    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    using SampleBuffer = std::unique_ptr<std::int16_t[], FreeDeleter>;

    // Header fields as read, little-endian.
    char riffId[4] = {};
    std::uint32_t riffSize = 0;
    char waveId[4] = {};
    char fmtId[4] = {};
    std::uint32_t fmtSize = 0;
    std::uint16_t audioFormat = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    char dataId[4] = {};
    std::uint32_t dataSize = 0;

    int frames = 0;
    // 0 after a failed read: the reader holds no loop.
    int channelCount = 0;
    // kMaxLoopFrames + 1 samples each: the frame after the last repeats frame 0.
    SampleBuffer buffers[2];
    // The bank's shared raw buffer of kLoopScratchBytes.
    unsigned char* scratch = nullptr;
    // Samples written since the last clear, guard frame included.
    int usedFrames = 0;

    WavLoopReader();

    // 0 on success, 1 on failure. A failure leaves channelCount 0.
    int read(const char* path);
    // Channel 0 or 1; a mono file serves both.
    const std::int16_t* channel(int ch) const { return buffers[channelCount == 2 ? ch : 0].get(); }
    // Zeroes the samples of the last read, guard frame included.
    void clear();

private:
    int readHeader(std::FILE* file);
    void convert(std::FILE* file);
};

} // namespace kivander
