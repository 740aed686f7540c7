// Writes the seed corpus: small valid and damaged loop files, and user preset
// images naming the loops the preset harness lays out. Run as
//   fuzz_make_seeds <corpus folder>
// from time to time by hand; the seeds are committed with what fuzzing found.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "preset/PresetImage.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/WavBytes.h"
#include "resources/FactoryPresets.h"

using namespace kivander;
using namespace kivander::fuzz;
using namespace kivander::wavbytes;

namespace {

// Root folder for every seed. main sets it before any save runs, and save joins a per-harness
// subfolder under it.
std::filesystem::path corpus;

// Creates corpus/target, with any missing parents, before writing, so each harness folder comes
// into being on its first seed.
void save(const char* target, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(corpus / target);
    writeFile((corpus / target / name).string(), bytes.data(), bytes.size());
}

// Takes the layout by value, fills its samples with a ramp of `frames` frames, and serialises it.
// The caller's layout keeps no samples.
Bytes ramp(WavLayout layout, int frames) {
    layout.samples = rampSamples(layout, frames);
    return wavBytes(layout);
}

// Scans byte by byte from offset 12, past the RIFF/WAVE header, for the first "data" tag and
// writes `size` little-endian into the four bytes after it. The bound at + 8 <= size ensures the
// tag and its size field both fit. If no tag is found, the bytes stay unchanged.
void setDataSize(Bytes& b, std::uint32_t size) {
    for (std::size_t at = 12; at + 8 <= b.size(); ++at) {
        if (std::memcmp(&b[at], "data", 4) == 0) {
            for (int i = 0; i < 4; ++i) b[at + 4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
            return;
        }
    }
}

// Every seed here goes to the wav_reader folder. The layout arguments are (format, channels, rate,
// bits), with format 1 for PCM and 3 for float.
void loopSeeds() {
    const char* t = "wav_reader";
    // The default layout is the base for the plain stereo seed and for the chunk-layout variants
    // below.
    const WavLayout stereo16;
    save(t, "pcm16_stereo.wav", ramp(stereo16, 24));
    save(t, "pcm16_mono.wav", ramp(layout(1, 1, 44100, 16), 24));
    save(t, "pcm24_stereo.wav", ramp(layout(1, 2, 96000, 24), 16));
    save(t, "pcm32_mono.wav", ramp(layout(1, 1, 22050, 32), 16));
    save(t, "float_stereo.wav", ramp(layout(3, 2, 48000, 32), 16));

    // Extremes: 24-bit full scale, 32-bit values that round up to 2^31, and
    // float values beyond +-1, infinite and not a number.
    WavLayout extremes24 = layout(1, 1, 48000, 24);
    // Nine bytes make three mono 24-bit samples.
    extremes24.samples = {0xff, 0xff, 0x7f, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00};
    save(t, "pcm24_extremes.wav", wavBytes(extremes24));
    WavLayout extremes32 = layout(1, 1, 48000, 32);
    // 0x7fffffc0 is 2^31 - 64, exactly halfway between the floats 2^31 - 128 and 2^31. Ties go to
    // the even mantissa, which is 2^31.
    for (std::uint32_t v : {0x7fffffffu, 0x7fffffc0u, 0x80000000u, 0u}) put32(extremes32.samples, v);
    save(t, "pcm32_extremes.wav", wavBytes(extremes32));
    WavLayout wildFloat = layout(3, 2, 48000, 32);
    // Eight floats make four stereo frames. 1e-40f lies below the smallest normal float, so it is
    // stored as a denormal.
    for (float v : {2.0f, -3.5f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1.0f,
                    -1.0f, 1e-40f, 0.5f}) {
        std::uint32_t bits;
        // Copies the bit pattern so put32 writes the exact IEEE bits, including those of NaN and
        // infinity.
        std::memcpy(&bits, &v, sizeof bits);
        put32(wildFloat.samples, bits);
    }
    save(t, "float_wild.wav", wavBytes(wildFloat));

    // Chunk layouts the scans have to get through.
    WavLayout longFmt = stereo16;
    longFmt.fmtExtra = 2;
    // The samples are built from this copy after fmtExtra is set, so they follow the longer fmt
    // chunk.
    longFmt.samples = rampSamples(longFmt, 8);
    putChunk(longFmt.afterFmt, "LIST", 26, 0x41);
    save(t, "fmt18_list.wav", wavBytes(longFmt));
    WavLayout bext = stereo16;
    bext.samples = rampSamples(bext, 8);
    putChunk(bext.afterFmt, "bext", 40, 0x41);
    save(t, "bext.wav", wavBytes(bext));
    Bytes junkFirst = ramp(stereo16, 8);
    Bytes junk;
    putChunk(junk, "JUNK", 28, 0x41);
    // Inserting at offset 12 places the JUNK chunk directly after the RIFF/WAVE header, ahead of
    // fmt.
    junkFirst.insert(junkFirst.begin() + 12, junk.begin(), junk.end());
    save(t, "junk_before_fmt.wav", junkFirst);
    // "fmt " just inside the reach of the scan: small changes put it beyond.
    Bytes farFmt = ramp(stereo16, 8);
    Bytes longJunk;
    putChunk(longJunk, "JUNK", 4970, 0x41);
    farFmt.insert(farFmt.begin() + 12, longJunk.begin(), longJunk.end());
    save(t, "fmt_at_scan_limit.wav", farFmt);

    // Damaged and refused files.
    Bytes truncated = ramp(stereo16, 40);
    // Drops the last 100 bytes, so the file ends before the size its headers declare.
    truncated.resize(truncated.size() - 100);
    save(t, "truncated_data.wav", truncated);
    Bytes hugeClaim = ramp(layout(1, 1, 44100, 16), 4);
    // A four-frame mono file whose data chunk claims 0xffffffff bytes.
    setDataSize(hugeClaim, 0xffffffffu);
    save(t, "huge_data_claim.wav", hugeClaim);
    Bytes headerOnly = ramp(stereo16, 4);
    // Keeps only the first 40 bytes of the file.
    headerOnly.resize(40);
    save(t, "short_header.wav", headerOnly);
    // These four seeds lie outside what WavReaderFuzz accepts: 8-bit samples, 3 or 0 channels, and
    // format 0xfffe. That harness accepts 1 or 2 channels, PCM at 16, 24 or 32 bits, and 32-bit
    // float.
    save(t, "pcm8.wav", ramp(layout(1, 1, 8000, 8), 8));
    save(t, "three_channels.wav", ramp(layout(1, 3, 48000, 16), 8));
    save(t, "no_channels.wav", ramp(layout(1, 0, 48000, 16), 8));
    save(t, "extensible.wav", ramp(layout(0xfffe, 2, 48000, 16), 8));
}

using Image = Bytes;

// Copies exactly kPresetImageSize bytes of the factory preset at `index`.
Image factoryImage(int index) {
    const unsigned char* bytes = data::factoryPreset(index);
    return Image(bytes, bytes + kPresetImageSize);
}

// Each slot is a fixed field of kLoopNameSize bytes. The field is zeroed and the name copied, cut
// to the field's size, so a name of kLoopNameSize bytes or more is left without a NUL.
void setLoopName(Image& image, int slot, const std::string& name) {
    char* at = reinterpret_cast<char*>(image.data()) + offsetof(PresetImage, loopNames) + slot * kLoopNameSize;
    std::memset(at, 0, kLoopNameSize);
    std::memcpy(at, name.data(), std::min<std::size_t>(name.size(), kLoopNameSize));
}

// Every float of the parameter blocks, anchors included, set to v.
Image withEveryFloat(Image image, float v) {
    auto putFloat = [&](std::size_t at) { std::memcpy(image.data() + at, &v, sizeof v); };
    // Writes v at every 4-byte step from the image start up to loopNames, then from anchorLayers
    // to the end, leaving the name bytes untouched.
    for (std::size_t at = 0; at < offsetof(PresetImage, loopNames); at += 4) putFloat(at);
    for (std::size_t at = offsetof(PresetImage, anchorLayers); at < kPresetImageSize; at += 4) putFloat(at);
    return image;
}

void presetSeeds() {
    const char* t = "preset_file";
    Image userLoops = factoryImage(0);
    // The first four names match loops that PresetFileFuzz writes inside its loop folder, and
    // "../outside.wav" names its loop just outside it. The rest cover an absolute path, "none",
    // the empty name and a folder that holds no loop.
    const char* names[kNumLayers] = {"stereo16.wav",   "mono24.wav",     "float.wav",
                                     "deep/inner.wav", "../outside.wav", "/tmp/x.wav",
                                     "Fire/Ashes.wav", "none",           ""};
    for (int k = 0; k < kNumLayers; ++k) setLoopName(userLoops, k, names[k]);
    // Every layer audible at every anchor.
    for (int a = 0; a < kNumLayers * kNumAnchors; ++a) {
        const float level = -6.0f;
        // Writes -6 into the first float of each LayerParams entry in anchorLayers, which covers
        // kNumLayers × kNumAnchors entries.
        std::memcpy(userLoops.data() + offsetof(PresetImage, anchorLayers) + a * sizeof(LayerParams), &level, 4);
    }
    save(t, "user_loops.texture", userLoops);

    Image tricky = userLoops;
    setLoopName(tricky, 0, "deep/../stereo16.wav");
    setLoopName(tricky, 1, std::string(498, 'a'));
    setLoopName(tricky, 2, "..");
    setLoopName(tricky, 3, "C:/x.wav");
    // Fills slot 4 with 'b' and leaves no NUL, so the harness's NUL-termination check meets an
    // unterminated field.
    std::memset(tricky.data() + offsetof(PresetImage, loopNames) + 4 * kLoopNameSize, 'b', kLoopNameSize);
    save(t, "tricky_names.texture", tricky);

    save(t, "factory_flame.texture", factoryImage(3));
    save(t, "not_a_number.texture", withEveryFloat(userLoops, std::numeric_limits<float>::quiet_NaN()));
    save(t, "huge_values.texture", withEveryFloat(userLoops, 3e38f));
    // An image of the right size with every byte zero.
    save(t, "zeros.texture", Image(kPresetImageSize, 0));
    Image shortImage = factoryImage(1);
    // PresetFileFuzz requires status 0 exactly when the size equals kPresetImageSize, so this seed
    // and the one-byte-long seed must both be refused.
    shortImage.pop_back();
    save(t, "one_byte_short.texture", shortImage);
    Image longImage = factoryImage(1);
    longImage.push_back(0);
    save(t, "one_byte_long.texture", longImage);
}

} // namespace

// Takes exactly one argument and exits with 2 on any other count. The loop seeds are written
// before the preset seeds.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    corpus = argv[1];
    loopSeeds();
    presetSeeds();
    return 0;
}
