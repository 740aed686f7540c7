// Feeds arbitrary bytes to the WAV loop reader as a loop file, then plays the
// layer. Checked for every input:
// - the status is 0 or 1; a failure leaves the reader without channels and
//   the layer silent;
// - a success holds 1 or 2 channels of a format the reader accepts, 1 to
//   kMaxLoopFrames frames, a usable rate, and the guard frame repeating frame 0;
// - the samples depend on the file alone: reading it again over channel and
//   raw buffers filled with a marker gives the same samples (no stale or
//   unset data);
// - the layer's output is finite and within full scale.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/LayerBank.h"
#include "fuzz/FuzzSupport.h"

using namespace kivander;
using kivander::fuzz::require;

namespace {

constexpr int kBlock = 512;
constexpr std::int16_t kMarker = 0x5A5A;

struct Harness {
    // One layer of a bank, so its reader has the bank's shared scratch buffer.
    std::unique_ptr<LayerBank> bank = std::make_unique<LayerBank>();
    LoopLayer& layer = bank->layers[0];
    WavLoopReader& reader = layer.reader;
    std::vector<std::int16_t> firstRead = std::vector<std::int16_t>(2 * (kMaxLoopFrames + 1));
    float left[kBlock];
    float right[kBlock];

    void checkLoaded() const {
        require(reader.channelCount == 1 || reader.channelCount == 2);
        require(reader.channelCount == reader.channels);
        const bool pcm = reader.audioFormat == 1 &&
                         (reader.bitsPerSample == 16 || reader.bitsPerSample == 24 || reader.bitsPerSample == 32);
        require(pcm || (reader.audioFormat == 3 && reader.bitsPerSample == 32));
        require(reader.frames >= 1 && reader.frames <= kMaxLoopFrames);
        require(reader.sampleRate >= 1 && reader.sampleRate <= static_cast<std::uint32_t>(INT_MAX));
        for (int ch = 0; ch < 2; ++ch) require(reader.channel(ch)[reader.frames] == reader.channel(ch)[0]);
        require(layer.loaded && layer.length == reader.frames);
        require(layer.fileRate == static_cast<int>(reader.sampleRate));
    }

    // Keeps the samples of the first read and fills the channel buffers and
    // the shared raw buffer with a marker for the second.
    void keepFirstReadAndMark() {
        const int frames = reader.frames;
        for (int ch = 0; ch < reader.channelCount; ++ch)
            std::copy(reader.channel(ch), reader.channel(ch) + frames + 1, firstRead.begin() + ch * (frames + 1));
        for (auto& buffer : reader.buffers) std::fill(buffer.get(), buffer.get() + frames + 1, kMarker);
        std::fill(reader.scratch, reader.scratch + kLoopScratchBytes, static_cast<unsigned char>(kMarker));
    }

    bool matchesFirstRead() const {
        const int frames = reader.frames;
        for (int ch = 0; ch < reader.channelCount; ++ch) {
            if (!std::equal(reader.channel(ch), reader.channel(ch) + frames + 1, firstRead.begin() + ch * (frames + 1)))
                return false;
        }
        return true;
    }

    // Plays a block at 0 dB and a step that is not whole, so playback
    // interpolates and wraps; a silent layer adds nothing.
    void checkPlayback() {
        layer.setParams({0.0f, 1.75f});
        std::fill(std::begin(left), std::end(left), 0.0f);
        std::fill(std::begin(right), std::end(right), 0.0f);
        layer.process(left, right, kBlock, 1.0f);
        const float limit = layer.loaded ? 1.0001f : 0.0f;
        for (int i = 0; i < kBlock; ++i) {
            require(std::isfinite(left[i]) && std::fabs(left[i]) <= limit);
            require(std::isfinite(right[i]) && std::fabs(right[i]) <= limit);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness h;
    const std::string path = fuzz::writeInput("loop.wav", data, size);
    // As before a preset load: the last loop's samples are zeroed.
    h.layer.clearFileBuffers();
    const int status = h.reader.read(path.c_str());
    require(status == 0 || status == 1);
    if (status == 0) h.keepFirstReadAndMark();
    // The second read, over the marker, goes through the layer as a preset load does.
    h.layer.loadLoop(path.c_str());
    require(h.layer.loaded == (status == 0));
    if (status == 0) {
        h.checkLoaded();
        require(h.matchesFirstRead());
    } else {
        require(h.reader.channelCount == 0);
    }
    h.checkPlayback();
    return 0;
}
