#pragma once
// Compressed outputs through Debian's libFLAC and libvorbisenc, written into
// a tools::OutputFile so that a file appears whole or not at all.
#include <cstdint>
#include <memory>
#include <string>

#include "apps/common/ToolFiles.h"

namespace kivander {

class Encoder {
public:
    virtual ~Encoder() = default;
    // Planar float samples, nominally -1..1; each returns false on failure,
    // leaving the reason in error().
    virtual bool write(const float* const* channels, int frames) = 0;
    virtual bool finish() = 0; // completes the stream; the file is committed by its owner
    const std::string& error() const { return reason; }

protected:
    std::string reason;
};

// FLAC of 16 or 24 bits. Returns null with the reason in `error` when the
// shape cannot be encoded.
std::unique_ptr<Encoder> makeFlacEncoder(tools::OutputFile& file, int rate, int channels, int bits, std::string& error);

// Ogg Vorbis at quality 0..10 (as oggenc). The stream's serial number is
// fixed by `serial`, so the same audio gives the same bytes.
std::unique_ptr<Encoder> makeOggEncoder(tools::OutputFile& file, int rate, int channels, int quality,
                                        std::uint32_t serial, std::string& error);

// The WAVE_FORMAT_EXTENSIBLE channel mask of an output configuration, made
// from its channel names: the speakers' bits when every channel is a WAV
// speaker and they come in WAV's order (L R C LFE, rear, side), else 0, as
// for a sound field or the octagon, whose channels no mask can name.
std::uint32_t wavChannelMask(int outputConfig);

// Whether a WAV of this shape is written as WAVE_FORMAT_EXTENSIBLE: more
// than 2 channels or more than 16 bits.
constexpr bool wavIsExtensible(int channels, int bits) { return channels > 2 || bits > 16; }

// Rewrites a plain RIFF header at the front of `bytes` (16-byte fmt chunk
// after a 52-byte JUNK pad, as JUCE writes it) as WAVE_FORMAT_EXTENSIBLE
// with `mask`, in the same number of bytes; an extensible header (RF64's)
// gets the mask. Returns false when the front is no such header.
bool makeWavExtensible(std::string& bytes, std::uint32_t mask);

} // namespace kivander
