/*
 * Decodes a WAV, FLAC or Ogg Vorbis file held in memory into planar float channels and a sample
 * rate, choosing the decoder from the first four bytes. FLAC goes through libFLAC's stream decoder
 * and Vorbis through libvorbisfile. Each is fed by callbacks that read from the caller's byte
 * string with a position counter, and WAV is handed to parseWav. parseAudio clears the Audio
 * before decoding, and both in-file decoders report a stream that yields no frames as "holds no
 * audio".
 */
#include "apps/analyse/AudioFile.h"

#include <algorithm>
#include <cstring>

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include "apps/common/ToolFiles.h"

namespace kivander::analyse {

namespace {

// FLAC from memory through libFLAC's stream decoder.
class FlacReader {
public:
    FlacReader(const std::string& b, Audio& a) : bytes(b), audio(a) {}

    // libFLAC calls readBytes, writeFrame and noteError with this object as client data, so the
    // reader must stay alive until the decoder is deleted.
    std::string read() {
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr) return "cannot make the FLAC decoder";
        std::string result;
        // No seek, tell, length, end-of-file or metadata callbacks are given, so the decoder only
        // reads the stream forward.
        if (FLAC__stream_decoder_init_stream(decoder, readBytes, nullptr, nullptr, nullptr, nullptr, writeFrame,
                                             nullptr, noteError, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            result = "cannot start the FLAC decoder";
        else if (!FLAC__stream_decoder_process_until_end_of_stream(decoder) || !error.empty())
            result = "not a readable FLAC stream (" +
                     (error.empty() ? std::string(FLAC__stream_decoder_get_resolved_state_string(decoder)) : error) +
                     ")";
        // Once created, the decoder is deleted on every path, after the result is settled.
        FLAC__stream_decoder_delete(decoder);
        if (result.empty() && audio.frames() == 0) result = "holds no audio";
        return result;
    }

private:
    static FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* size,
                                                   void* self) {
        auto& r = *static_cast<FlacReader*>(self);
        // Serves what remains of the bytes from position at. A count of zero tells libFLAC the
        // stream has ended.
        const std::size_t n = std::min(*size, r.bytes.size() - r.at);
        std::memcpy(buffer, r.bytes.data() + r.at, n);
        r.at += n;
        *size = n;
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const planes[], void* self) {
        auto& r = *static_cast<FlacReader*>(self);
        const auto channels = static_cast<std::size_t>(frame->header.channels);
        // The first frame fixes the sample rate and the channel count, and a later frame with a
        // different count aborts decoding.
        if (r.audio.channels.empty()) {
            r.audio.rate = frame->header.sample_rate;
            r.audio.channels.resize(channels);
        }
        if (r.audio.channels.size() != channels) {
            r.error = "the channel count changes within the stream";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Integers are scaled by 1 / 2^(bits - 1). A 16-bit -32768 becomes -1.0, and 24-bit
        // samples are divided by 8388608.
        const float scale = 1.0f / static_cast<float>(1u << (frame->header.bits_per_sample - 1));
        for (std::size_t c = 0; c < channels; ++c)
            for (unsigned i = 0; i < frame->header.blocksize; ++i)
                r.audio.channels[c].push_back(static_cast<float>(planes[c][i]) * scale);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self) {
        auto& r = *static_cast<FlacReader*>(self);
        // Only the first reported error is kept, and read fails on it even if processing went on
        // to the end.
        if (r.error.empty()) r.error = FLAC__StreamDecoderErrorStatusString[status];
    }

    const std::string& bytes;
    Audio& audio;
    std::size_t at = 0;
    std::string error;
};

// Ogg Vorbis from memory through libvorbisfile.
struct Memory {
    // The string is referenced, not copied, so it must outlive the Vorbis file that reads through
    // it.
    const std::string& bytes;
    std::size_t at = 0;
};

size_t readMemory(void* buffer, size_t size, size_t count, void* source) {
    auto& m = *static_cast<Memory*>(source);
    const std::size_t n = std::min(size * count, m.bytes.size() - m.at);
    std::memcpy(buffer, m.bytes.data() + m.at, n);
    m.at += n;
    // Returns the number of whole items of size bytes that were read.
    return size == 0 ? 0 : n / size;
}

int seekMemory(void* source, ogg_int64_t offset, int whence) {
    auto& m = *static_cast<Memory*>(source);
    const auto base = whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m.at)
                                           : static_cast<ogg_int64_t>(m.bytes.size());
    // A position outside 0..size is refused with -1 and leaves at unchanged.
    if (base + offset < 0 || base + offset > static_cast<ogg_int64_t>(m.bytes.size())) return -1;
    m.at = static_cast<std::size_t>(base + offset);
    return 0;
}

long tellMemory(void* source) { return static_cast<long>(static_cast<Memory*>(source)->at); }

std::string readVorbis(const std::string& bytes, Audio& audio) {
    Memory memory{bytes};
    OggVorbis_File file;
    // No close callback is given, since the bytes belong to the caller.
    if (ov_open_callbacks(&memory, &file, nullptr, 0, {readMemory, seekMemory, nullptr, tellMemory}) != 0)
        return "not an Ogg Vorbis stream";
    const vorbis_info* info = ov_info(&file, -1);
    audio.rate = info->rate;
    audio.channels.assign(static_cast<std::size_t>(info->channels), {});
    std::string error;
    for (int section = 0;;) {
        float** planes = nullptr;
        // Reads up to 4096 frames per call into planes owned by vorbisfile. n counts frames per
        // channel: 0 at the end, negative on a damaged stream.
        const long n = ov_read_float(&file, &planes, 4096, &section);
        if (n == 0) break;
        if (n < 0) {
            error = "a damaged Ogg Vorbis stream";
            break;
        }
        // A chained stream can change its layout between sections, so reading stops with an error
        // if the channel count differs from the first section's.
        if (ov_info(&file, -1)->channels != static_cast<int>(audio.channels.size())) {
            error = "the channel count changes within the stream";
            break;
        }
        for (std::size_t c = 0; c < audio.channels.size(); ++c)
            audio.channels[c].insert(audio.channels[c].end(), planes[c], planes[c] + n);
    }
    // ov_clear is reached on every path after a successful open.
    ov_clear(&file);
    if (error.empty() && audio.frames() == 0) error = "holds no audio";
    return error;
}

} // namespace

std::string parseAudio(const std::string& bytes, Audio& audio) {
    audio = Audio{};
    // On a string shorter than four bytes, compare compares only what is there and never matches.
    // Such input falls through to parseWav, which reports on it.
    if (bytes.compare(0, 4, "fLaC") == 0) return FlacReader(bytes, audio).read();
    if (bytes.compare(0, 4, "OggS") == 0) return readVorbis(bytes, audio);
    if (bytes.compare(0, 4, "RIFF") == 0 || bytes.size() < 4) return parseWav(bytes, audio);
    return "not a WAV, FLAC or Ogg Vorbis file";
}

std::string readAudio(const std::string& path, Audio& audio) {
    std::string bytes;
    if (std::string error = tools::readFile(path, bytes); !error.empty()) return error;
    return parseAudio(bytes, audio);
}

} // namespace kivander::analyse
