/*
 * Provides the FLAC and Ogg Vorbis encoders behind the Encoder interface, plus helpers for a WAV
 * file's channel mask. Each encoder wraps a library encoder that writes through a
 * tools::OutputFile. The make functions build one and call its start with the rate and channels,
 * returning it only if start succeeds; otherwise they return nullptr with the message in `error`.
 * Callers then pass planar float blocks to write and end with finish. Both return false on
 * failure, leaving a message in reason. wavChannelMask turns an output configuration's channel
 * names into a speaker mask, and makeWavExtensible stores that mask in a WAV header's bytes.
 */
#include "apps/render/Encoders.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <FLAC/stream_encoder.h>
#include <vorbis/vorbisenc.h>

#include "instrument/OutputConfigs.h"

namespace kivander {

namespace {

class FlacEncoder : public Encoder {
public:
    // The encoder pointer may be null if libFLAC could not make one; start checks for that.
    FlacEncoder(tools::OutputFile& f, int bits) : file(f), bits(bits), encoder(FLAC__stream_encoder_new()) {}
    ~FlacEncoder() override { FLAC__stream_encoder_delete(encoder); }

    // libFLAC accepts these settings only before init, so they must all come first. Channels are
    // saved for write.
    std::string start(int rate, int channels) {
        this->channels = channels;
        if (encoder == nullptr) return "cannot make the FLAC encoder";
        FLAC__stream_encoder_set_channels(encoder, static_cast<uint32_t>(channels));
        FLAC__stream_encoder_set_bits_per_sample(encoder, static_cast<uint32_t>(bits));
        FLAC__stream_encoder_set_sample_rate(encoder, static_cast<uint32_t>(rate));
        FLAC__stream_encoder_set_compression_level(encoder, 5);
        // Passes this object as client data for the callbacks, with no metadata callback.
        const auto status = FLAC__stream_encoder_init_stream(encoder, writeBytes, seekTo, tell, nullptr, this);
        if (status == FLAC__STREAM_ENCODER_INIT_STATUS_OK) return {};
        // The status indexes libFLAC's table of status names.
        return std::string("FLAC cannot encode this (") + FLAC__StreamEncoderInitStatusString[status] + ")";
    }

    bool write(const float* const* input, int frames) override {
        // The sample buffers are reused across calls. `planes` points into them and stays valid
        // until process returns.
        samples.resize(static_cast<std::size_t>(channels));
        std::vector<const FLAC__int32*> planes;
        for (int c = 0; c < channels; ++c) {
            auto& plane = samples[static_cast<std::size_t>(c)];
            plane.resize(static_cast<std::size_t>(frames));
            for (int i = 0; i < frames; ++i) plane[static_cast<std::size_t>(i)] = toInteger(input[c][i]);
            planes.push_back(plane.data());
        }
        // On failure, failed() records a reason and still yields false.
        return FLAC__stream_encoder_process(encoder, planes.data(), static_cast<uint32_t>(frames)) || failed();
    }

    bool finish() override { return FLAC__stream_encoder_finish(encoder) || failed(); }

private:
    // As JUCE's WAV writer converts, so that a FLAC file holds the very
    // samples of the WAV file: to 32 bits, rounded half away from zero, then
    // the top `bits` of them. The rounding is lround's, done inline: the
    // fraction left by truncating is exact.
    FLAC__int32 toInteger(float x) const {
        // For example, x = 0.5 gives v = 1073741823.5, which rounds to 1073741824; at 16 bits the
        // shift by 16 gives 16384. x = -1 gives -2147483647, which shifts down to -32768.
        const double v = std::clamp(static_cast<double>(x), -1.0, 1.0) * 2147483647.0;
        const long whole = static_cast<long>(v);
        const double fraction = v - static_cast<double>(whole);
        const long wide = whole + (fraction >= 0.5) - (fraction <= -0.5);
        return static_cast<FLAC__int32>(wide >> (32 - bits));
    }

    // Keeps only the first reason, preferring the file's error over the encoder's state. It always
    // returns false so it can end a failing `||`.
    bool failed() {
        if (reason.empty())
            reason = file.error().empty() ? FLAC__stream_encoder_get_resolved_state_string(encoder) : file.error();
        return false;
    }

    static FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                     size_t bytes, uint32_t, uint32_t, void* self) {
        // A failed file write returns the fatal status, which stops libFLAC from encoding further.
        return static_cast<FlacEncoder*>(self)->file.write(buffer, bytes)
                   ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                   : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    // A stream keeps the header as first written: libFLAC then leaves out
    // what only the end knows (the checksum, the exact frame sizes).
    static FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
        if (!static_cast<FlacEncoder*>(self)->file.seekable()) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
        return static_cast<FlacEncoder*>(self)->file.seek(static_cast<long long>(offset))
                   ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                   : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
        // Reports the file's current position as libFLAC's byte offset.
        if (!static_cast<FlacEncoder*>(self)->file.seekable()) return FLAC__STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
        *offset = static_cast<FLAC__uint64>(static_cast<FlacEncoder*>(self)->file.position());
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    tools::OutputFile& file;
    const int bits;
    int channels = 0;
    FLAC__StreamEncoder* encoder;
    // One integer buffer per channel, reused by write.
    std::vector<std::vector<FLAC__int32>> samples;
};

class OggEncoder : public Encoder {
public:
    explicit OggEncoder(tools::OutputFile& f) : file(f) {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    // The stream, block and dsp state are set up only in start, so they are cleared only once it
    // has run.
    ~OggEncoder() override {
        if (started) {
            ogg_stream_clear(&stream);
            vorbis_block_clear(&block);
            vorbis_dsp_clear(&dsp);
        }
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }

    std::string start(int rate, int channels, int quality, std::uint32_t serial) {
        // Quality is in tenths, so 5 asks libvorbis for VBR quality 0.5. The message reports
        // failure only of this call.
        if (vorbis_encode_init_vbr(&info, channels, rate, static_cast<float>(quality) / 10.0f) != 0)
            return "Ogg Vorbis cannot encode " + std::to_string(channels) + " channels at " + std::to_string(rate) +
                   " Hz";
        vorbis_comment_add_tag(&comment, "ENCODER", "kivander-render");
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        // Masks the serial to 31 bits so it stays a non-negative int.
        ogg_stream_init(&stream, static_cast<int>(serial & 0x7fffffff));
        started = true;
        ogg_packet header, commentHeader, codeHeader;
        vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &commentHeader);
        ogg_stream_packetin(&stream, &codeHeader);
        ogg_page page;
        // Flushing puts the three header packets on their own pages ahead of any audio, which the
        // Vorbis stream needs.
        while (ogg_stream_flush(&stream, &page) != 0)
            if (!writePage(page)) return file.error();
        return {};
    }

    bool write(const float* const* input, int frames) override {
        // Copies each channel into libvorbis's buffer. `info.channels` comes from the encode init
        // in start.
        float** buffer = vorbis_analysis_buffer(&dsp, frames);
        for (int c = 0; c < info.channels; ++c) std::copy(input[c], input[c] + frames, buffer[c]);
        vorbis_analysis_wrote(&dsp, frames);
        return drain();
    }

    bool finish() override {
        // Writing zero frames tells libvorbis the input has ended, so drain also emits the last
        // blocks and the final page.
        vorbis_analysis_wrote(&dsp, 0); // the end of the stream
        return drain();
    }

private:
    bool writePage(const ogg_page& page) {
        return file.write(page.header, static_cast<std::size_t>(page.header_len)) &&
               file.write(page.body, static_cast<std::size_t>(page.body_len));
    }

    bool drain() {
        ogg_packet packet;
        ogg_page page;
        // Moves data from blocks to analysis, to packets through the bitrate manager, and then to
        // pages. pageout returns only full pages, so some data waits for later calls or the end.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // The null packet lets the bitrate manager hand out packets through flushpacket
            // instead.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    if (!writePage(page)) {
                        reason = file.error();
                        return false;
                    }
            }
        }
        return true;
    }

    tools::OutputFile& file;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
    bool started = false;
};

} // namespace

// Maps each channel name to its speaker bit. The bits must strictly rise, so an unknown name (bit
// 0), a repeat, or channels out of WAV's order give 0. Rs and Rsr share a bit, so a configuration
// with both also gives 0.
std::uint32_t wavChannelMask(int outputConfig) {
    // The WAV speaker bits of the channel names; a Mono channel is the centre.
    static const std::pair<const char*, std::uint32_t> kSpeakers[] = {
        {"M", 0x4},    {"L", 0x1},    {"R", 0x2},   {"C", 0x4},     {"LFE", 0x8},
        {"Lsr", 0x10}, {"Rsr", 0x20}, {"Rs", 0x20}, {"Lss", 0x200}, {"Rss", 0x400}};
    std::uint32_t mask = 0;
    for (int c = 0; c < kOutputConfigs[outputConfig].channels; ++c) {
        const std::string name = outputChannelName(outputConfig, c);
        std::uint32_t bit = 0;
        for (const auto& [speaker, value] : kSpeakers)
            if (name == speaker) bit = value;
        if (bit <= mask) return 0; // not a speaker, or out of WAV's order
        mask |= bit;
    }
    return mask;
}

bool makeWavExtensible(std::string& bytes, std::uint32_t mask) {
    const auto byte = [&bytes](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
    };
    // These are little-endian reads, as in WAV headers.
    const auto get16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
    const auto get32 = [&](std::size_t at) { return get16(at) | get16(at + 2) << 16; };
    const auto put = [&bytes](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    // Only a RIFF or RF64 file with at least 96 header bytes is touched.
    if (bytes.size() < 96 || (bytes.compare(0, 4, "RIFF") != 0 && bytes.compare(0, 4, "RF64") != 0)) return false;
    // Matches a 52-byte JUNK chunk followed by a 16-byte fmt chunk. Rewriting it as JUNK 28 plus
    // fmt 40 keeps the header at 12 + 8 + 28 + 8 + 40 = 96 bytes, the same as 12 + 8 + 52 + 8 +
    // 16.
    if (bytes.compare(12, 4, "JUNK") == 0 && get32(16) == 52 && bytes.compare(72, 4, "fmt ") == 0 && get32(76) == 16) {
        // JUNK 52 + fmt 16 becomes JUNK 28 + fmt 40: the data stays where it was.
        const std::string plain = bytes.substr(80, 16);
        const unsigned tag = get16(80);
        // The new header has the JUNK body at 20, fmt at 48 and its body at 56. The plain body
        // goes at 56 to 71, followed by 24 zero bytes for the extension.
        bytes.replace(0, 96,
                      bytes.substr(0, 12) + "JUNK" + std::string(32, '\0') + "fmt " + std::string(4, '\0') + plain +
                          std::string(24, '\0'));
        put(16, 28, 4);
        put(52, 40, 4);
        put(56, 0xFFFE, 2);
        put(72, 22, 2);        // the extension's size
        // Bits per sample sit at 70, fourteen bytes into the fmt body.
        put(74, get16(70), 2); // valid bits: all of them
        put(76, mask, 4);
        // The sub-format GUID: the plain format tag, then the fixed tail.
        put(80, tag, 4);
        const unsigned char tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        bytes.replace(84, sizeof tail, reinterpret_cast<const char*>(tail), sizeof tail);
        return true;
    }
    // Otherwise walks the chunks within the first 96 bytes, padding odd sizes to even. An already
    // extensible 40-byte fmt gets the mask 20 bytes into its body; any other fmt fails.
    for (std::size_t at = 12; at + 8 <= 96;) {
        const std::uint32_t size = get32(at + 4);
        if (bytes.compare(at, 4, "fmt ") == 0) {
            if (size != 40 || get16(at + 8) != 0xFFFE) return false;
            put(at + 8 + 20, mask, 4);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

std::unique_ptr<Encoder> makeFlacEncoder(tools::OutputFile& file, int rate, int channels, int bits,
                                         std::string& error) {
    auto encoder = std::make_unique<FlacEncoder>(file, bits);
    // Returns the encoder only when start reports no error.
    if ((error = encoder->start(rate, channels)).empty()) return encoder;
    return nullptr;
}

std::unique_ptr<Encoder> makeOggEncoder(tools::OutputFile& file, int rate, int channels, int quality,
                                        std::uint32_t serial, std::string& error) {
    auto encoder = std::make_unique<OggEncoder>(file);
    // Returns the encoder only when start reports no error; the serial goes to the Ogg stream.
    if ((error = encoder->start(rate, channels, quality, serial)).empty()) return encoder;
    return nullptr;
}

} // namespace kivander
