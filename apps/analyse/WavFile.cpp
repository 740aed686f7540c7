/*
 * Turns the bytes of a RIFF/WAVE file into one float vector per channel. parseWav walks the chunks
 * after the 12-byte header, takes the format code, channel count, rate and bit depth from the fmt
 * chunk, and stops at the first data chunk. It then checks the format and converts every
 * interleaved sample, scaling integers so full scale is 1.0 or copying the bits of 32-bit floats.
 * Errors come back as text, and audio is written only once every check has passed. readWav only
 * loads the file and hands its bytes to parseWav.
 */
#include "apps/analyse/WavFile.h"

#include <cstdint>
#include <cstring>

#include "apps/common/ToolFiles.h"

namespace kivander::analyse {

namespace {

// Little-endian regardless of the host's byte order; the top byte is widened to 32 bits before its
// shift so it never lands in the sign bit of an int.
std::uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

} // namespace

std::string parseWav(const std::string& bytes, Audio& audio) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return "not a RIFF/WAVE file";
    int format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* data = nullptr;
    std::size_t dataSize = 0;
    // Each chunk is a 4-byte id and a 4-byte size followed by its body, so a header needs 8 bytes
    // to be read at all.
    for (std::size_t pos = 12; pos + 8 <= size;) {
        const std::uint32_t chunk = le32(b + pos + 4);
        const unsigned char* body = b + pos + 8;
        const std::size_t available = size - pos - 8;
        if (std::memcmp(b + pos, "fmt ", 4) == 0) {
            // The plain 16-byte fmt body holds the format at offset 0, channels at 2, rate at 4
            // and bits per sample at 14.
            if (chunk < 16 || available < 16) return "fmt chunk too short";
            format = le16(body);
            channels = le16(body + 2);
            rate = le32(body + 4);
            bits = le16(body + 14);
            if (format == 0xFFFE) {
                if (chunk < 40 || available < 40) return "extensible fmt chunk too short";
                format = le16(body + 24); // the sub-format GUID starts with the plain format code
            }
        } else if (std::memcmp(b + pos, "data", 4) == 0) {
            // A file cut short would be measured wrongly without a word.
            if (chunk > available)
                return "truncated: the data chunk declares " + std::to_string(chunk) + " bytes, the file holds " +
                       std::to_string(available);
            data = body;
            dataSize = chunk;
            break;
        }
        // A chunk other than data that claims more bytes than remain ends the walk; whatever was
        // found so far is judged below.
        if (chunk > available) break;
        // Bodies are padded to an even length: a 7-byte chunk at offset 12 moves the walk to 12 +
        // 8 + 7 + 1 = 28.
        pos += 8 + chunk + (chunk & 1);
    }
    // A fmt chunk that declares 0 channels is reported here as missing too.
    if (channels == 0) return "no fmt chunk";
    if (data == nullptr) return "no data chunk";
    if (rate == 0) return "sample rate 0";
    const bool pcm = format == 1 && (bits == 16 || bits == 24 || bits == 32);
    const bool ieee = format == 3 && bits == 32;
    if (!pcm && !ieee) return "unsupported sample format (PCM 16/24/32 or float 32 only)";

    const int width = bits / 8;
    // Only whole frames count: 1001 bytes of 16-bit stereo give 1001 / 4 = 250 frames and the last
    // byte is ignored.
    const std::size_t frames = dataSize / (static_cast<std::size_t>(width) * static_cast<std::size_t>(channels));
    if (frames == 0) return "holds no audio (an empty data chunk)";
    audio.rate = rate;
    audio.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(frames));
    const unsigned char* p = data;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c, p += width) {
            float v;
            if (ieee) {
                const std::uint32_t u = le32(p);
                std::memcpy(&v, &u, 4);
            } else if (bits == 16) {
                // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just below 1.0.
                v = static_cast<float>(static_cast<std::int16_t>(le16(p))) / 32768.0f;
            } else if (bits == 24) {
                // The three bytes go to the top of a 32-bit word, and the shift back down by 8
                // carries the sign bit into the upper byte.
                const std::int32_t s =
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
                v = static_cast<float>(s) / 8388608.0f;
            } else {
                // Scaled in double so the 32-bit integer is divided exactly before rounding once
                // to float.
                v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(le32(p))) / 2147483648.0);
            }
            audio.channels[static_cast<std::size_t>(c)][i] = v;
        }
    return {};
}

std::string readWav(const std::string& path, Audio& audio) {
    std::string bytes;
    if (std::string error = tools::readFile(path, bytes); !error.empty()) return error;
    return parseWav(bytes, audio);
}

} // namespace kivander::analyse
