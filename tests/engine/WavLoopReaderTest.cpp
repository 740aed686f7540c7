/*
 * Tests the WAV loop reader and the loop layer that loads through it, using files built by the
 * `wavbytes` helpers from a `WavLayout`. Each case writes its bytes to a temporary file named
 * after the running test, then either calls `WavLoopReader::read` directly or
 * `LoopLayer::loadLoop`, which reads and installs the samples. Decoded loops are 16-bit per
 * channel with one extra sample after the last frame repeating the first. Rejected or damaged
 * input must leave the layer unloaded and silent, and accepted input must always form a
 * well-formed loop.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "engine/LayerBank.h"
#include "tests/support/WavBytes.h"

using namespace kivander;

namespace {

using namespace kivander::wavbytes;

Bytes pcm16(const std::vector<int>& values) {
    Bytes b;
    // Writes each value's 16-bit little-endian form, so negative values become their
    // two's-complement bit pattern.
    for (int v : values) put16(b, static_cast<std::uint32_t>(v));
    return b;
}

// ctest runs tests in parallel processes: each test keeps to files of its own.
std::string writeTemp(const std::string& name, const Bytes& bytes) {
    const std::string path =
        ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An empty byte list leaves an empty file, which the malformed-file cases need.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// One layer of a bank, so the reader has the shared scratch buffer.
struct Fixture {
    // The bank is created first because the two references below bind into it; member order gives
    // that guarantee.
    std::unique_ptr<LayerBank> bank = std::make_unique<LayerBank>();
    LoopLayer& layer = bank->layers[0];
    WavLoopReader& reader = layer.reader;

    int read(const Bytes& bytes) { return reader.read(writeTemp("loop.wav", bytes).c_str()); }
};

// Stereo 16-bit frames: left = 7i - 3000, right = -11i.
std::vector<int> stereoRamp(int frames) {
    // Each frame holds different values on the two channels, so a swapped channel or shifted frame
    // fails the comparison.
    std::vector<int> v;
    for (int i = 0; i < frames; ++i) {
        v.push_back(7 * i - 3000);
        v.push_back(-11 * i);
    }
    return v;
}

void expectStereoRamp(const LoopLayer& layer, int frames) {
    ASSERT_TRUE(layer.loaded);
    ASSERT_EQ(layer.length, frames);
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(layer.samples[0][i], 7 * i - 3000) << i;
        ASSERT_EQ(layer.samples[1][i], -11 * i) << i;
    }
    // The sample at index `frames` must repeat the first one.
    EXPECT_EQ(layer.samples[0][frames], layer.samples[0][0]);
    EXPECT_EQ(layer.samples[1][frames], layer.samples[1][0]);
}

} // namespace

// Extra chunks before or after fmt, a longer fmt body and a bext chunk whose body happens to hold
// the bytes `data` must all decode to the same 1000-frame ramp.
TEST(WavLoopReader, CanonicalAndChunkedLayoutsReadTheSameLoop) {
    WavLayout canonical;
    canonical.samples = pcm16(stereoRamp(1000));
    WavLayout extra = canonical;
    putChunk(extra.afterFmt, "LIST", 300);
    WavLayout bext = canonical;
    putChunk(bext.afterFmt, "bext", 602);
    WavLayout longFmt = canonical;
    longFmt.fmtExtra = 2;
    WavLayout junkFirst = canonical;
    putChunk(junkFirst.beforeFmt, "JUNK", 28);
    WavLayout bextWithData = canonical; // "data" inside the bext body must be skipped
    // A bext chunk of size 8 whose body looks like a data chunk header; the reader has to skip it
    // by its size rather than search for the tag.
    bextWithData.afterFmt = {'b', 'e', 'x', 't', 8, 0, 0, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};

    for (const WavLayout* spec : {&canonical, &extra, &bext, &longFmt, &junkFirst, &bextWithData}) {
        Fixture f;
        // A nonzero position shows that loading rewinds playback to the start.
        f.layer.position = 5;
        f.layer.loadLoop(writeTemp("layout.wav", wavBytes(*spec)).c_str());
        expectStereoRamp(f.layer, 1000);
        EXPECT_EQ(f.layer.fileRate, 48000);
        EXPECT_EQ(f.layer.position, 0);
        // Loading does not recompute the read step.
        EXPECT_EQ(f.layer.stepInt, 3);
    }
}

TEST(WavLoopReader, SampleFormatsConvertTo16Bits) {
    struct Case {
        const char* what;
        int format, bits;
        Bytes data;
        std::vector<int> expected;
    };
    // Packs each value's low 24 bits little-endian.
    auto int24 = [](std::vector<std::uint32_t> v) {
        Bytes b;
        for (std::uint32_t x : v) {
            b.push_back(x & 0xff);
            b.push_back((x >> 8) & 0xff);
            b.push_back((x >> 16) & 0xff);
        }
        return b;
    };
    auto int32 = [](std::vector<std::int32_t> v) {
        Bytes b;
        for (std::int32_t x : v) put32(b, static_cast<std::uint32_t>(x));
        return b;
    };
    auto float32 = [](std::vector<float> v) {
        Bytes b;
        for (float x : v) {
            std::uint32_t u;
            std::memcpy(&u, &x, 4);
            put32(b, u);
        }
        return b;
    };
    // Each case holds four samples, two stereo frames read in file order L0, R0, L1, R1.
    const Case cases[] = {
        {"16-bit", 1, 16, pcm16({32767, -32768, 1, -1}), {32767, -32768, 1, -1}},
        {"24-bit", 1, 24, int24({0x7FFFFF, 0x800000, 0x000100, 0xFFFF00}), {32767, -32768, 1, -1}},
        {"24-bit small", 1, 24, int24({0x0000FF, 0xFFFFFF, 0x001234, 0x000000}), {0, 0, 0x12, 0}},
        {"32-bit", 1, 32, int32({0x7FFFFFFF, INT32_MIN, 0x00010000, -0x00010000}), {32767, -32768, 1, -1}},
        {"32-bit near top", 1, 32, int32({0x7FFFFF80, 0x7FFF0000, 0, 0}), {32767, 32767, 0, 0}},
        {"float", 3, 32, float32({0.5f, -0.5f, 1.0f, -1.0f}), {16383, -16383, 32767, -32767}},
        {"float beyond", 3, 32, float32({1.5f, -2.0f, INFINITY, NAN}), {32767, -32768, 32767, 0}},
    };
    for (const Case& c : cases) {
        WavLayout spec;
        spec.format = c.format;
        spec.bits = c.bits;
        spec.samples = c.data;
        Fixture f;
        ASSERT_EQ(f.read(wavBytes(spec)), 0) << c.what;
        ASSERT_EQ(f.reader.frames, 2) << c.what;
        EXPECT_EQ(f.reader.channel(0)[0], c.expected[0]) << c.what;
        EXPECT_EQ(f.reader.channel(1)[0], c.expected[1]) << c.what;
        EXPECT_EQ(f.reader.channel(0)[1], c.expected[2]) << c.what;
        EXPECT_EQ(f.reader.channel(1)[1], c.expected[3]) << c.what;
    }
}

// A mono file has one buffer that both channels point at, with the guard sample repeating the
// first value, 10.
TEST(WavLoopReader, MonoFileServesBothChannels) {
    WavLayout spec;
    spec.channels = 1;
    spec.rate = 22050;
    spec.samples = pcm16({10, 20, 30});
    Fixture f;
    f.layer.loadLoop(writeTemp("mono.wav", wavBytes(spec)).c_str());
    ASSERT_TRUE(f.layer.loaded);
    EXPECT_EQ(f.layer.samples[0], f.layer.samples[1]);
    EXPECT_EQ(f.layer.length, 3);
    EXPECT_EQ(f.layer.fileRate, 22050);
    EXPECT_EQ(f.layer.samples[1][3], 10);
}

// Each bad file is loaded over an already loaded embedded loop, so a rejection must also clear the
// earlier loop and leave processing silent.
TEST(WavLoopReader, MalformedFilesLeaveTheLayerSilent) {
    WavLayout good;
    good.samples = pcm16(stereoRamp(50));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    auto with = [&](auto change) {
        WavLayout s = good;
        change(s);
        return wavBytes(s);
    };
    const Bytes valid = wavBytes(good);
    Bytes noData = valid;
    // In the canonical layout offset 36 is the data chunk's tag; renaming it leaves no data chunk.
    std::memcpy(noData.data() + 36, "dat4", 4);
    // A 5200-byte chunk pushes data, or below fmt, past the distance the reader scans for chunks.
    Bytes farData = with([](WavLayout& s) { putChunk(s.afterFmt, "LIST", 5200); });
    Bytes farFmt = with([](WavLayout& s) { putChunk(s.beforeFmt, "JUNK", 5200); });
    const Case cases[] = {
        {"empty file", {}},
        {"shorter than a header", Bytes(valid.begin(), valid.begin() + 40)},
        {"8-bit", with([](WavLayout& s) { s.bits = 8; })},
        {"4-bit", with([](WavLayout& s) { s.bits = 4; })},
        {"0 bits", with([](WavLayout& s) { s.bits = 0; })},
        {"0 channels", with([](WavLayout& s) { s.channels = 0; })},
        {"3 channels", with([](WavLayout& s) { s.channels = 3; })},
        {"32-bit, 3 channels", with([](WavLayout& s) {
             s.channels = 3;
             s.bits = 32;
         })},
        {"float 16-bit", with([](WavLayout& s) { s.format = 3; })},
        {"float 64-bit", with([](WavLayout& s) {
             s.format = 3;
             s.bits = 64;
         })},
        {"ADPCM", with([](WavLayout& s) { s.format = 2; })},
        {"extensible", with([](WavLayout& s) { s.format = 0xFFFE; })},
        {"rate 0", with([](WavLayout& s) { s.rate = 0; })},
        {"rate beyond int", with([](WavLayout& s) { s.rate = 0x80000000u; })},
        {"empty data", with([](WavLayout& s) { s.samples.clear(); })},
        {"data of half a frame", with([](WavLayout& s) { s.samples = pcm16({1}); })},
        {"no data chunk", noData},
        {"data beyond the scan", farData},
        {"fmt beyond the scan", farFmt},
        {"bext larger than the file",
         with([](WavLayout& s) { s.afterFmt = {'b', 'e', 'x', 't', 0xff, 0xff, 0xff, 0xff}; })},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.layer.loadLoop("Fire/Flame.wav");
        f.layer.loadLoop(writeTemp("bad.wav", c.bytes).c_str());
        EXPECT_FALSE(f.layer.loaded) << c.what;
        EXPECT_EQ(f.reader.channelCount, 0) << c.what;
        std::vector<float> l(64, 0.0f), r(64, 0.0f);
        f.layer.process(l.data(), r.data(), 64, 1.0f);
        EXPECT_EQ(l, std::vector<float>(64, 0.0f)) << c.what;
    }
    Fixture f;
    // A read returns 1 for an empty path, a null path, a missing file and a folder, and 0 on
    // success.
    EXPECT_EQ(f.reader.read(""), 1);
    EXPECT_EQ(f.reader.read(nullptr), 1);
    EXPECT_EQ(f.reader.read("/no/such/file.wav"), 1);
    EXPECT_EQ(f.reader.read(::testing::TempDir().c_str()), 1);
}

TEST(WavLoopReader, LongDataIsCutAndShortDataIsPaddedWithSilence) {
    // 2,000,000 mono frames: the first 1,440,000 load.
    WavLayout huge;
    huge.channels = 1;
    // Two bytes per mono frame; the low byte is the frame index modulo 256 and the high byte zero.
    huge.samples.resize(2000000 * 2);
    for (std::size_t i = 0; i < huge.samples.size(); i += 2) huge.samples[i] = static_cast<unsigned char>(i >> 1);
    Fixture f;
    ASSERT_EQ(f.read(wavBytes(huge)), 0);
    EXPECT_EQ(f.reader.frames, kMaxLoopFrames);
    // The last kept frame is 1,439,999, whose low byte is what the comparison converts to.
    EXPECT_EQ(f.reader.channel(0)[kMaxLoopFrames - 1], static_cast<unsigned char>(kMaxLoopFrames - 1));
    EXPECT_EQ(f.reader.channel(0)[kMaxLoopFrames], f.reader.channel(0)[0]);

    // A data chunk that claims 1000 frames but holds 600: the rest is silence,
    // never what an earlier load left in the buffers.
    WavLayout full;
    // 2000 values make 1000 stereo frames of 1234, left in the buffers so stale data would show.
    full.samples = pcm16(std::vector<int>(2000, 1234));
    ASSERT_EQ(f.read(wavBytes(full)), 0);
    WavLayout cut;
    cut.samples = pcm16(stereoRamp(600));
    // 4000 bytes of stereo 16-bit samples claim 1000 frames while only 600 are present.
    cut.dataSizeField = 4000;
    ASSERT_EQ(f.read(wavBytes(cut)), 0);
    ASSERT_EQ(f.reader.frames, 1000);
    EXPECT_EQ(f.reader.channel(0)[599], 7 * 599 - 3000);
    for (int i = 600; i < 1000; ++i) {
        ASSERT_EQ(f.reader.channel(0)[i], 0) << i;
        ASSERT_EQ(f.reader.channel(1)[i], 0) << i;
    }
    // A size near 4 GiB in a tiny file: capped, padded, no read beyond the buffers.
    cut.dataSizeField = 0xFFFFFFFF;
    ASSERT_EQ(f.read(wavBytes(cut)), 0);
    EXPECT_EQ(f.reader.frames, kMaxLoopFrames);
    // The claimed size is capped at the maximum length, and the frames beyond the file's bytes are
    // silence.
    EXPECT_EQ(f.reader.channel(1)[kMaxLoopFrames - 1], 0);
}

TEST(WavLoopReader, ClearingSilencesAFileLoopUntilItLoadsAgain) {
    WavLayout spec;
    spec.samples = pcm16(stereoRamp(100));
    Fixture f;
    const std::string path = writeTemp("clear.wav", wavBytes(spec));
    f.layer.setParams({0.0f, 1.0f});
    f.layer.loadLoop(path.c_str());
    // Clearing drops the file loop; 150 samples cover more than the 100-frame loop and must stay
    // silent.
    f.layer.clearFileBuffers();
    std::vector<float> l(150, 0.0f), r(150, 0.0f);
    f.layer.process(l.data(), r.data(), 150, 1.0f);
    EXPECT_EQ(l, std::vector<float>(150, 0.0f));
    f.layer.loadLoop(path.c_str());
    expectStereoRamp(f.layer, 100);

    // An embedded loop is not a file buffer and keeps playing.
    f.layer.loadLoop("Fire/Ashes.wav");
    f.layer.clearFileBuffers();
    EXPECT_TRUE(f.layer.loaded);
    EXPECT_NE(f.layer.samples[0][1000], 0);
}

TEST(WavLoopReader, LowerCaseEmbeddedNameIsAFilePath) {
    // The embedded name differs only in case, so this name must be opened as a path relative to
    // the working directory.
    const std::string dir = ::testing::TempDir() + "lowercase";
    ::mkdir(dir.c_str(), 0755);
    ::mkdir((dir + "/fire").c_str(), 0755);
    WavLayout spec;
    spec.samples = pcm16(stereoRamp(10));
    const std::string path = dir + "/fire/ashes.wav";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const Bytes bytes = wavBytes(spec);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    // The working directory is restored before any expectation, so a failed check cannot leave
    // later tests in the wrong folder.
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    Fixture f;
    f.layer.loadLoop("fire/ashes.wav");
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_TRUE(f.layer.loaded);
    EXPECT_EQ(f.layer.length, 10);
}

// Random damage to a valid file never crashes the reader or reads outside
// its buffers; whatever it accepts is a well-formed loop.
TEST(WavLoopReader, SurvivesRandomlyDamagedFiles) {
    // Seeded from a constant so every run makes the same 3000 damaged files.
    WavLayout spec;
    spec.samples = pcm16(stereoRamp(200));
    putChunk(spec.afterFmt, "bext", 20);
    const Bytes valid = wavBytes(spec);
    std::mt19937 rng(20240611);
    Fixture f;
    int accepted = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        Bytes bytes = valid;
        const int damage = 1 + static_cast<int>(rng() % 6);
        for (int d = 0; d < damage; ++d) {
            const std::size_t at = rng() % bytes.size();
            switch (rng() % 5) {
            // Five kinds of damage: overwrite a byte, flip one bit, truncate, overwrite one of the
            // first twelve 32-bit header words, or insert a byte.
            case 0: bytes[at] = static_cast<unsigned char>(rng()); break;
            case 1: bytes[at] ^= static_cast<unsigned char>(1u << (rng() % 8)); break;
            case 2: bytes.resize(at); break;
            case 3: { // a random 32-bit value over a header field
                const std::size_t field = 4 * (rng() % 12);
                if (field + 4 <= bytes.size()) {
                    const std::uint32_t v = rng();
                    std::memcpy(bytes.data() + field, &v, 4);
                }
                break;
            }
            default: bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<unsigned char>(rng())); break;
            }
            // Stops damaging once the file is empty, since picking a position would then divide by
            // zero.
            if (bytes.empty()) break;
        }
        // The same fixture is reused, so a rejection after an earlier success must still reset the
        // channel count to 0.
        if (f.read(bytes) != 0) {
            ASSERT_EQ(f.reader.channelCount, 0);
            continue;
        }
        ++accepted;
        ASSERT_TRUE(f.reader.channelCount == 1 || f.reader.channelCount == 2);
        ASSERT_GT(f.reader.frames, 0);
        ASSERT_LE(f.reader.frames, kMaxLoopFrames);
        ASSERT_EQ(f.reader.channel(0)[f.reader.frames], f.reader.channel(0)[0]);
        // Mono files serve channel 1 too, so both guard samples can be checked whatever the count.
        ASSERT_EQ(f.reader.channel(1)[f.reader.frames], f.reader.channel(1)[0]);
    }
    EXPECT_GT(accepted, 100); // the damage leaves many files readable
}
