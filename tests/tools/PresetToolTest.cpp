// kivander-preset: the readable form round-trips any image byte for byte,
// malformed input is refused with exit status 2 and no output file, and check
// reports what keeps a user preset from loading or sounding.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "instrument/PresetCheck.h"
#include "tests/support/Unprivileged.h"
#include "apps/preset/PresetJson.h"
#include "resources/FactoryPresets.h"

using namespace kivander;
using namespace kivander::presettool;
namespace fs = std::filesystem;

namespace {

// Indexed by factory program number, so the order has to match data::factoryPreset and the tool's
// export names. For example, entry 4 is "bonfire", and the export test expects "4", "BONFIRE" and
// "Bonfire" to give factoryBytes(4).
const char* const kFactoryNames[] = {"liquid",   "bubbles", "river",  "flame",  "bonfire",
                                     "fireball", "wind",    "breeze", "tornado"};

// The length constructor copies exactly kPresetImageSize bytes, embedded zeros included, so the
// result can be compared byte for byte with tool output and round-trip results.
std::string factoryBytes(int index) {
    return std::string(reinterpret_cast<const char*>(data::factoryPreset(index)), kPresetImageSize);
}

// The same seed always gives the same bytes. RandomBytesSurviveTheTool relies on this when it
// calls randomBytes(99) twice. Each byte is the low 8 bits of a Mersenne Twister draw, so any
// float bit pattern or unterminated text slot can turn up.
std::string randomBytes(unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(kPresetImageSize, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Decodes and encodes again; returns the bytes, or the error.
std::string roundTrip(const std::string& bytes) {
    PresetImage image;
    const PresetJsonError error = presetFromJson(presetToJson(presetFromBytes(bytes)), image);
    return error.message.empty() ? presetBytes(image) : "error: " + error.message;
}

// Copies raw bits in the host's byte order, so exact patterns such as negative zero, NaN payloads
// and infinities can be placed where arithmetic would not reliably produce them.
void setFloat(std::string& bytes, std::size_t offset, std::uint32_t bits) { std::memcpy(&bytes[offset], &bits, 4); }

// Reads in binary mode so bytes come back unchanged. A file that cannot be opened reads as an
// empty string, which the run() captures tolerate.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary mode keeps zero bytes and newlines exactly as given.
void writeText(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

int lineOf(const std::string& text, std::size_t pos) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

// Runs the tool as a user would, in a folder of the test's own.
class PresetToolRun : public ::testing::Test {
protected:
    // A folder named "suite.test" under KIVANDER_TOOL_TEST_DIR. Every input, output and captured
    // stream of one test lives here.
    fs::path dir;
    // The captured standard output and error of the latest run(), read back from files in dir.
    std::string out, err;

    // Wipes and recreates the folder, so files left by an earlier run cannot satisfy or spoil the
    // existence and directory-listing checks.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(KIVANDER_TOOL_TEST_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // A path inside the test's own folder.
    fs::path file(const std::string& name) const { return dir / name; }

    // The executable run() starts. isolateTool and the unprivileged test point it at other copies.
    std::string tool = KIVANDER_PRESET_TOOL;

    // The tool copied out of the build tree, where only the folders the test
    // sets up hold textures.
    void isolateTool() {
        // copy_file throws if the destination exists. SetUp's wipe makes one call per test work; a
        // second call in the same test would throw.
        fs::create_directories(dir / "bin");
        fs::copy_file(KIVANDER_PRESET_TOOL, dir / "bin/kivander-preset");
        // Later run() calls start the copy rather than the build tree's binary.
        tool = (dir / "bin/kivander-preset").string();
    }

    // env: variable settings put in front of the command, as a shell takes them.
    int run(const std::string& arguments, const std::string& env = "") {
        // Paths are single-quoted for the shell so spaces survive. The env text comes first, so
        // its assignments apply to this one command only. Both streams go to files in dir, whose
        // names do not start with "out." and so never trip the leftover check.
        const std::string command = env + "'" + tool + "' " + arguments + " >'" + file("stdout").string() + "' 2>'" +
                                    file("stderr").string() + "'";
        // std::system hands the line to the shell and returns a wait status, not an exit code.
        const int status = std::system(command.c_str());
        out = readText(file("stdout"));
        err = readText(file("stderr"));
        // A run ended by a signal, such as a crash, gives -1. No case expects that, so a crash
        // always fails.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Quotes a path in the test folder for use on the command line.
    std::string q(const std::string& name) const { return "'" + file(name).string() + "'"; }
};

} // namespace

// Every factory preset must round trip exactly and read plainly. No text slot falls back to the
// {"bytes": hex} form, and no float is spelled as hex bits.
TEST(PresetJson, FactoryPresetsRoundTripAndReadPlainly) {
    for (int i = 0; i < data::kFactoryPresetCount; ++i) {
        SCOPED_TRACE(kFactoryNames[i]);
        const std::string bytes = factoryBytes(i);
        EXPECT_EQ(roundTrip(bytes), bytes);
        const std::string json = presetToJson(presetFromBytes(bytes));
        EXPECT_EQ(json.find("\"bytes\""), std::string::npos) << "factory text slots read as plain strings";
        EXPECT_EQ(json.find("0x"), std::string::npos) << "factory values are all plain numbers";
    }
    // The exact spellings, including the ", " after 0.5, pin number formatting and field layout as
    // well as the values.
    const std::string liquid = presetToJson(presetFromBytes(factoryBytes(0)));
    EXPECT_NE(liquid.find("\"packName\": \"Drops01.gpack\""), std::string::npos);
    EXPECT_NE(liquid.find("\"gainDb\": -140"), std::string::npos);
    EXPECT_NE(liquid.find("\"x\": 0.5,"), std::string::npos);
}

// Random images contain NaNs with payloads, subnormals and unterminated or non-UTF-8 text slots.
// Round-tripping them exercises every fallback spelling.
TEST(PresetJson, RandomBytesRoundTrip) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const std::string bytes = randomBytes(seed);
        EXPECT_EQ(roundTrip(bytes), bytes);
    }
}

// Each image differs from the silent one in one place; the readable form
// spells it as shown and reads back to the same bytes.
TEST(PresetJson, OddSlotsRoundTripInTheirOwnSpelling) {
    // Every case starts from a reset image, so only the one change differs.
    PresetImage silent;
    silent.reset();
    // These offsets assume presetBytes lays the image out as the struct sits in memory. rate0 is
    // the rate of the first anchor stream.
    const std::size_t rate0 = offsetof(PresetImage, anchorStreams) + offsetof(GrainStreamParams, rate);
    // The pack name of the second anchor stream.
    const std::size_t pack1 =
        offsetof(PresetImage, anchorStreams) + sizeof(GrainStreamParams) + offsetof(GrainStreamParams, packName);
    // Built only from ParameterBlock offsets, so it counts from the image's start as if the block
    // began there.
    const std::size_t spare = offsetof(ParameterBlock, streams) + offsetof(GrainStreamParams, gust);
    // The fifth loop-name slot.
    const std::size_t loop4 = offsetof(PresetImage, loopNames) + 4 * kLoopNameSize;
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        const char* spelling;
    };
    // Floats use the shortest digits that read back exactly: 0.33333334 for one third, 1.4013e-45
    // for the smallest subnormal, and -0 keeps its sign. Infinities and the one quiet NaN become
    // named strings. Any other NaN keeps sign and payload as a hex bit string. Text that is
    // unterminated, carries bytes after its zero or is not UTF-8 becomes {"bytes": hex}. Valid
    // UTF-8 with tab, quote and backslash stays a string with JSON escapes.
    const Case cases[] = {
        {"negative zero", [&](std::string& b) { setFloat(b, rate0, 0x80000000u); }, "\"rate\": -0,"},
        {"smallest subnormal", [&](std::string& b) { setFloat(b, rate0, 1u); }, "\"rate\": 1.4013e-45,"},
        {"largest float", [&](std::string& b) { setFloat(b, rate0, 0x7F7FFFFFu); }, "\"rate\": 3.4028235e+38,"},
        {"one third",
         [&](std::string& b) {
             // Stored from an actual float division rather than a bit pattern, to show the
             // spelling of an ordinary inexact value.
             float f = 1.0f / 3.0f;
             std::memcpy(&b[rate0], &f, 4);
         },
         "\"rate\": 0.33333334,"},
        {"infinity", [&](std::string& b) { setFloat(b, rate0, 0x7F800000u); }, "\"rate\": \"inf\","},
        {"minus infinity", [&](std::string& b) { setFloat(b, rate0, 0xFF800000u); }, "\"rate\": \"-inf\","},
        {"quiet nan", [&](std::string& b) { setFloat(b, rate0, 0x7FC00000u); }, "\"rate\": \"nan\","},
        {"nan with payload", [&](std::string& b) { setFloat(b, rate0, 0x7FC00001u); }, "\"rate\": \"0x7fc00001\","},
        {"negative nan", [&](std::string& b) { setFloat(b, rate0, 0xFFC00000u); }, "\"rate\": \"0xffc00000\","},
        {"bytes after the terminator", [&](std::string& b) { std::memcpy(&b[pack1], "Cracs01.gpack\0x", 15); },
         "\"packName\": {\"bytes\": \"437261637330312e677061636b0078\"}"},
        {"no terminator", [&](std::string& b) { std::memset(&b[pack1], 'a', kPackNameSize); }, "{\"bytes\": \"616161"},
        {"invalid UTF-8", [&](std::string& b) { std::memcpy(&b[loop4], "caf\xe9.wav", 8); },
         "{\"bytes\": \"636166e92e776176\"}"},
        {"UTF-8 and control characters", [&](std::string& b) { std::memcpy(&b[loop4], "caf\xc3\xa9\t\"\\.wav", 12); },
         "\"caf\xc3\xa9\\t\\\"\\\\.wav\""},
        {"gust bytes",
         [&](std::string& b) {
             // The two gust bytes read as unsigned whole numbers, so 0xff is spelled 255, not -1.
             b[spare] = 1;
             b[spare + 1] = '\xff';
         },
         "\"gust\": {\"rate\": 1, \"depth\": 255}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = presetBytes(silent);
        c.change(bytes);
        // The spelling must appear in the JSON, and the bytes must also come back unchanged.
        EXPECT_NE(presetToJson(presetFromBytes(bytes)).find(c.spelling), std::string::npos);
        EXPECT_EQ(roundTrip(bytes), bytes);
    }
}

// Random mutations of a valid document are refused with a line, or read into
// an image that itself round-trips; nothing crashes.
TEST(PresetJson, MutatedDocumentsNeverCrash) {
    // Mutations start from a valid document, flame's, so many edits land deep inside the
    // structure.
    const std::string valid = presetToJson(presetFromBytes(factoryBytes(3)));
    // Holds JSON punctuation, digits and number signs, letters of the literals, a newline that
    // moves later lines, and three bytes above 0x7F so edits can form invalid UTF-8.
    const std::string alphabet = "{}[],:\"\\0123456789.-+eE ntrufalsx\n\x80\xc3\xff";
    // A fixed seed makes any failing mutation reproducible.
    std::mt19937 random(4);
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(random() % 4);
        // Stops once the text is empty, since random() % text.size() would then divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            // Five edits: overwrite, insert, erase up to 20 characters, truncate, or duplicate a
            // random piece of up to 200 characters. erase and substr clamp at the end of the text.
            switch (random() % 5) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            case 2: text.erase(at, 1 + random() % 20); break;
            case 3: text.resize(at); break;
            default: text.insert(at, text.substr(random() % text.size(), random() % 200)); break;
            }
        }
        PresetImage image;
        const PresetJsonError error = presetFromJson(text, image);
        // An accepted document must yield an image that round trips in its own right, even when it
        // differs from flame.
        if (error.message.empty()) {
            ++accepted;
            EXPECT_EQ(roundTrip(presetBytes(image)), presetBytes(image));
        } else {
            // A refusal must point at a real line of the mutated text: at least 1 and at most its
            // line count.
            EXPECT_GE(error.line, 1);
            EXPECT_LE(error.line, lineOf(text, text.size())) << error.message;
        }
    }
    // Without at least one acceptance, the round-trip branch above would never have been tested.
    EXPECT_GT(accepted, 0) << "some mutations (in numbers, say) stay valid";
}

TEST(PresetJson, DeepNestingIsRefused) {
    PresetImage image;
    // 100000 nested arrays. The parser must stop at its depth limit of 64 and name it, rather than
    // recurse through all of them.
    const PresetJsonError error = presetFromJson(std::string(100000, '[') + std::string(100000, ']'), image);
    EXPECT_NE(error.message.find("nesting deeper than 64"), std::string::npos) << error.message;
}

// Each checkPreset report holds problems and notes. Counts must match exactly, and each expected
// fragment must occur in the entry at the same position.
TEST(PresetCheck, Findings) {
    // The loop folder checkPreset resolves relative loop names against. The embedded-name case
    // expects "Fire/Flame.wav" to be read from beneath it.
    const std::string folder = "/home/u/.local/share/KIVA/Loops/";
    const std::size_t loop0 = offsetof(PresetImage, loopNames);
    // The fifth anchor's band, which the cases expect to be reported as anchors[4].band.
    const std::size_t anchorBand4 = offsetof(PresetImage, anchorBands) + 4 * sizeof(BandParams);
    // Element 10 of the flat stream array, which the unknown-pack case expects to be reported as
    // anchors[1].streams[1].
    const std::size_t pack =
        offsetof(PresetImage, anchorStreams) + 10 * sizeof(GrainStreamParams) + offsetof(GrainStreamParams, packName);
    // Clears loopNames[0] of liquid, then copies the name without its terminator. For names
    // shorter than the slot, the zero fill supplies it.
    auto withLoop = [&](const std::string& name) {
        std::string b = factoryBytes(0);
        std::memset(&b[loop0], 0, kLoopNameSize);
        std::memcpy(&b[loop0], name.data(), name.size());
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> problems; // a fragment of each, in order
        std::vector<std::string> notes;
    };
    // Two non-finite values. The expected list names current.layers[0].gainDb (the first float of
    // current) before anchors[4].band.jitter.
    std::string nan = factoryBytes(0);
    setFloat(nan, anchorBand4 + offsetof(BandParams, jitter), 0x7FC00000u);
    setFloat(nan, offsetof(PresetImage, current), 0xFF800000u);
    std::string unknownPack = factoryBytes(0);
    std::memcpy(&unknownPack[pack], "Drops09.gpack", 14);
    // Bonfire, with one band gain set to the bits of 60.0f, above the allowed maximum of 12.
    std::string loud = factoryBytes(4); // one hand edit, as a user might make it in the JSON
    setFloat(loud, anchorBand4 + offsetof(BandParams, gainDb), 0x42700000u); // 60 dB
    std::string unterminated = factoryBytes(0);
    // Fills slot 2 with 'a' so no zero byte ends it.
    std::memset(&unterminated[loop0 + 2 * kLoopNameSize], 'a', kLoopNameSize);
    // Absolute names that match a factory preset's are only notes, while other absolute paths,
    // drive letters and ".." are problems. An all-zero image of the right size gives eight named
    // problems, then a summary line: 8 + 432 = 440 values out of range. Wrong sizes are refused
    // before any field is read. Unprintable bytes appear escaped as \xNN, while valid UTF-8 such
    // as é is kept.
    const Case cases[] = {
        {"liquid", factoryBytes(0), {}, {}},
        {"bubbles: \"none\" everywhere", factoryBytes(1), {}, {}},
        {"a relative name", withLoop("Rain/Drizzle.wav"), {}, {}},
        {"flame's own absolute names",
         factoryBytes(3),
         {},
         {"loopNames[2] \"/Applications/KIVA/Loops/Fire/Flame.wav\" is a factory preset's loop name",
          "loopNames[3] \"/Applications/KIVA/Loops/Fire/Ashes.wav\" is a factory preset's loop name"}},
        {"bonfire's absolute \"none\"", factoryBytes(4), {}, {}},
        {"an absolute path",
         withLoop("/Applications/KIVA/Loops/Rain.wav"),
         {"loopNames[0] \"/Applications/KIVA/Loops/Rain.wav\" is an absolute path"},
         {}},
        {"a drive letter", withLoop("C:/Loops/x.wav"), {"loopNames[0] \"C:/Loops/x.wav\" is an absolute path"}, {}},
        {"dot-dot",
         withLoop("Fire/../../x.wav"),
         {"loopNames[0] \"Fire/../../x.wav\" reaches outside the loop folder"},
         {}},
        {"too long behind the folder",
         withLoop(std::string(480, 'a')),
         {"is too long to fit behind the loop folder"},
         {}},
        {"no terminator", unterminated, {"loopNames[2] has no terminating zero byte"}, {}},
        {"an embedded name",
         withLoop("Fire/Flame.wav"),
         {},
         {"is read from \"/home/u/.local/share/KIVA/Loops/Fire/Flame.wav\""}},
        {"bytes that are not text",
         withLoop("/\x1b[2J\xff\xc2\x9b\xc3\xa9\n"),
         {"loopNames[0] \"/\\x1B[2J\\xFF\\xC2\\x9B\xc3\xa9\\x0A\" is an absolute path"},
         {}},
        {"non-finite values", nan, {"current.layers[0].gainDb is -inf", "anchors[4].band.jitter is nan"}, {}},
        {"unknown pack",
         unknownPack,
         {"anchors[1].streams[1].packName \"Drops09.gpack\" is not a built-in grain pack"},
         {"the built-in grain packs are "}},
        {"a level 60 dB up", loud, {"anchors[4].band.gainDb is 60, outside -200 to 12"}, {}},
        {"all zero bytes",
         std::string(8660, '\0'),
         {"current.streams[0].pitchMin is 0, outside 0.001 to 100", "current.streams[0].pitchMax is 0",
          "current.streams[1].pitchMin is 0", "current.streams[1].pitchMax is 0",
          "current.peaks[0].levelDb is 0, outside -200 to -24", "current.peaks[0].levelModDb is 0",
          "current.peaks[1].levelDb is 0", "current.peaks[1].levelModDb is 0", "and 432 more values out of range"},
         {}},
        {"short file", std::string(8659, '\0'), {"is 8659 bytes; a preset is exactly 8660"}, {}},
        {"long file", std::string(8661, '\0'), {"is 8661 bytes"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CheckReport report = checkPreset(c.bytes, folder);
        // Asserting the counts first keeps the index loops from reading past the report. The first
        // entry is printed to show what was found instead.
        ASSERT_EQ(report.problems.size(), c.problems.size()) << (report.problems.empty() ? "" : report.problems[0]);
        for (std::size_t i = 0; i < c.problems.size(); ++i)
            EXPECT_NE(report.problems[i].find(c.problems[i]), std::string::npos) << report.problems[i];
        ASSERT_EQ(report.notes.size(), c.notes.size()) << (report.notes.empty() ? "" : report.notes[0]);
        for (std::size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_NE(report.notes[i].find(c.notes[i]), std::string::npos) << report.notes[i];
    }
}

// The installed binary's export output must equal the built-in bytes, and decode then encode must
// reproduce them.
TEST_F(PresetToolRun, ExportDecodeEncodeReproducesEveryFactoryPreset) {
    for (int i = 0; i < data::kFactoryPresetCount; ++i) {
        const std::string name = kFactoryNames[i];
        SCOPED_TRACE(name);
        ASSERT_EQ(run("export " + name + " " + q(name + ".texture")), 0) << err;
        EXPECT_EQ(readText(file(name + ".texture")), factoryBytes(i));
        ASSERT_EQ(run("decode " + q(name + ".texture") + " " + q(name + ".json")), 0) << err;
        ASSERT_EQ(run("encode " + q(name + ".json") + " " + q(name + ".copy.texture")), 0) << err;
        EXPECT_EQ(readText(file(name + ".copy.texture")), factoryBytes(i));
    }
    // The programs as kivander-render takes them: any case, or a number.
    for (const char* program : {"BONFIRE", "Bonfire", "4"}) {
        SCOPED_TRACE(program);
        ASSERT_EQ(run(std::string("export ") + program + " " + q("named.texture")), 0) << err;
        EXPECT_EQ(readText(file("named.texture")), factoryBytes(4));
    }
    // Standard output and a device are written in place.
    ASSERT_EQ(run("decode " + q("river.texture") + " -"), 0) << err;
    EXPECT_EQ(out, readText(file("river.json")));
    // Exporting to /dev/null must succeed and leave it a character device, so the tool writes into
    // an existing device instead of replacing it.
    ASSERT_EQ(run("export river /dev/null"), 0) << err;
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // umask can only be read by setting it, so it is set and restored at once. liquid.json from
    // the first loop must carry 0666 minus the mask.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(file("liquid.json")).permissions(), static_cast<fs::perms>(0666 & ~mask))
        << "outputs get the usual permissions, not those of a private temporary";
}

// Random images through the binary: decode and encode must give back the same 8660 bytes.
TEST_F(PresetToolRun, RandomBytesSurviveTheTool) {
    writeText(file("random.texture"), randomBytes(99));
    ASSERT_EQ(run("decode " + q("random.texture") + " " + q("random.json")), 0) << err;
    ASSERT_EQ(run("encode " + q("random.json") + " " + q("copy.texture")), 0) << err;
    EXPECT_EQ(readText(file("copy.texture")), randomBytes(99));
}

// An unmodified export of every factory preset passes; what a copy cannot
// play is a note. A real problem exits 1, and damaged bytes come out escaped.
TEST_F(PresetToolRun, CheckReportsAndExits) {
    // An untouched export checks clean: status 0, "no problems found", and nothing on standard
    // error.
    for (const char* name : kFactoryNames) {
        SCOPED_TRACE(name);
        const std::string preset = std::string(name) + ".texture";
        ASSERT_EQ(run("export " + std::string(name) + " " + q(preset)), 0) << err;
        EXPECT_EQ(run("check " + q(preset)), 0) << out;
        EXPECT_NE(out.find(preset + ": no problems found"), std::string::npos) << out;
        EXPECT_TRUE(err.empty()) << err;
    }
    // Notes keep status 0 and are printed with a "note:" prefix after the file name.
    ASSERT_EQ(run("check " + q("flame.texture")), 0);
    EXPECT_NE(out.find("flame.texture: note: loopNames[2] \"/Applications/KIVA/Loops/Fire/Flame.wav\""),
              std::string::npos)
        << out;

    // sizeof pack counts the literal's closing zero, so the slot is terminated. The name still
    // contains escape sequences and a 0xFF byte.
    std::string damaged = factoryBytes(0);
    const char pack[] = "Drops\x1b]2;\x07\xff";
    std::memcpy(&damaged[offsetof(PresetImage, current) + offsetof(ParameterBlock, streams) +
                         offsetof(GrainStreamParams, packName)],
                pack, sizeof pack);
    writeText(file("damaged.texture"), damaged);
    // A real problem gives status 1, distinct from the 2 used for unusable input.
    EXPECT_EQ(run("check " + q("damaged.texture")), 1);
    EXPECT_NE(out.find("current.streams[0].packName \"Drops\\x1B]2;\\x07\\xFF\" is not a built-in grain pack"),
              std::string::npos)
        << out;
    // Every byte printed must be a newline or printable ASCII, so terminal control bytes from a
    // file cannot reach the screen.
    for (const char c : out)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "raw byte " << int(c) << " in " << out;
    // An unreadable input is status 2, with the system's reason on standard error.
    EXPECT_EQ(run("check " + q("missing.texture")), 2);
    EXPECT_NE(err.find("missing.texture: No such file or directory"), std::string::npos) << err;
}

// Help goes to standard output with status 0. A missing command prints usage to standard error
// with status 2. The version line begins with the program name.
TEST_F(PresetToolRun, HelpAndUsage) {
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(out.find("kivander-preset decode IN.texture OUT.json"), std::string::npos);
    EXPECT_EQ(run(""), 2);
    EXPECT_NE(err.find("Usage: kivander-preset decode"), std::string::npos);
    EXPECT_EQ(run("--version"), 0);
    EXPECT_EQ(out.rfind("kivander-preset ", 0), 0u) << out;
}

// Every case: exit status 2, one line on stderr naming the fault, and the
// output file not written.
TEST_F(PresetToolRun, BadInputIsRefusedWithoutOutput) {
    // A valid river export and decode, plus inputs of the wrong size and a folder where a file is
    // expected.
    ASSERT_EQ(run("export river " + q("river.texture")), 0);
    ASSERT_EQ(run("decode " + q("river.texture") + " " + q("river.json")), 0);
    const std::string json = readText(file("river.json"));
    writeText(file("short.texture"), factoryBytes(2).substr(1));
    writeText(file("long.texture"), factoryBytes(2) + "x");
    writeText(file("empty.texture"), "");
    fs::create_directories(file("folder.texture"));

    // Edits of the valid document: (text to find, replacement, expected message)
    // with the line of the found text as the expected line.
    struct JsonCase {
        const char* find;
        const char* replace;
        const char* message;
    };
    // Each case replaces the first match in river's JSON. No replacement adds a newline before the
    // match, so the match's line in the original is the line the error must report.
    const JsonCase jsonCases[] = {
        {"\"speed\": 1}", "\"sped\": 1}", "current.layers[0]: unknown field \"sped\""},
        {"\"speed\": 1}", "\"speed\": \"1\"}",
         "current.layers[0].speed: expected a number, \"inf\", \"-inf\", \"nan\""},
        {"\"speed\": 1}", "\"speed\": true}", "current.layers[0].speed: expected a number, found true or false"},
        {"\"speed\": 1}", "\"speed\": 1e39}", "current.layers[0].speed: 1e39 is out of range for a 32-bit float"},
        {"\"speed\": 1}", "\"speed\": 1e-50}", "1e-50 is too small for a 32-bit float"},
        {"\"speed\": 1}", "\"speed\": 01}", "expected ',' or '}'"},
        {"\"speed\": 1}", "\"speed\": 1,}", "expected a key in double quotes"},
        {"\"speed\": 1}", "\"speed\": 1, \"speed\": 1}", "duplicate key \"speed\""},
        {"{\"gainDb\": -140, \"speed\": 1}", "{\"gainDb\": -140}", "current.layers[0]: missing field \"speed\""},
        {"\"Drops01.gpack\"", "\"Drops01.gpack-with-a-much-longer-name\"", "longer than the slot's 29 bytes"},
        {"\"Drops01.gpack\"", "\"Drops\\u0000.gpack\"", "a zero byte ends the text"},
        {"\"Drops01.gpack\"", "\"Drops\xff.gpack\"", "invalid UTF-8 in a string"},
        {"\"Drops01.gpack\"", "\"Drops\\q\"", "unknown escape \\'q'"},
        {"\"Drops01.gpack\"", "\"Drops01.gpack", "control character in a string"},
        {"\"Drops01.gpack\"", "{\"bytes\": \"4\"}", "hex digits come in pairs"},
        {"\"Drops01.gpack\"", "{\"bytes\": \"zz\"}", "not a hex digit"},
        {"\"Drops01.gpack\"", "{\"hex\": \"00\"}", "unknown field \"hex\""},
        {"\"Drops01.gpack\"", "7", "expected a string or {\"bytes\": \"<hex>\"}, found a number"},
        {"\"packName\"", "\"gust\": {\"rate\": 256, \"depth\": 0}, \"packName\"",
         "gust.rate: 256 is not a whole number 0..255"},
        {"\"packName\"", "\"gust\": {\"rate\": 1.5, \"depth\": 0}, \"packName\"", "1.5 is not a whole number 0..255"},
        {"\"packName\"", "\"gust\": {\"rate\": 10}, \"packName\"", "gust: missing field \"depth\""},
        {"\"x\": 0.5", "\"x\": 1", "anchors[1]: anchor 1 sits at x 0.5, y 0"},
        {"\"loopNames\": [", "\"loopNames\": [\"\", ", "loopNames: expected 9 items, found 10"},
        {"\"current\": {", "\"current\": {{", "expected a key in double quotes, found '{'"},
    };
    // A fresh input name per case keeps every edited document on disk for inspection.
    int n = 0;
    for (const JsonCase& c : jsonCases) {
        SCOPED_TRACE(c.replace);
        const std::size_t at = json.find(c.find);
        ASSERT_NE(at, std::string::npos) << c.find;
        std::string edited = json;
        edited.replace(at, std::strlen(c.find), c.replace);
        const std::string in = "case" + std::to_string(n++) + ".json";
        writeText(file(in), edited);
        EXPECT_EQ(run("encode " + q(in) + " " + q("out.texture")), 2);
        // Errors read "path:line: message", so the prefix pins both the file and the line.
        const std::string expected = file(in).string() + ":" + std::to_string(lineOf(json, at)) + ": ";
        EXPECT_NE(err.find(expected), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Exactly one newline means one line on standard error.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // A refused encode must not create its output, not even an empty file.
        EXPECT_FALSE(fs::exists(file("out.texture")));
    }

    struct FileCase {
        std::string arguments;
        std::string message;
    };
    writeText(file("empty.json"), "");
    writeText(file("trailing.json"), json + "{}");
    writeText(file("array.json"), "[]");
    // A relative link in the test folder, pointing at river.texture, so writing through it would
    // overwrite an input.
    fs::create_symlink("river.texture", file("link.json"));
    // Size and system errors, wrong argument counts, unreadable JSON, names outside the nine
    // factory presets (so "9" is refused), and outputs that resolve to the input, whether through
    // "./", through a link or by naming the input twice.
    const FileCase fileCases[] = {
        {"decode " + q("short.texture") + " " + q("out.json"), "is 8659 bytes; a preset is exactly 8660"},
        {"decode " + q("long.texture") + " " + q("out.json"), "is 8661 bytes"},
        {"decode " + q("empty.texture") + " " + q("out.json"), "is 0 bytes"},
        {"decode " + q("missing.texture") + " " + q("out.json"), "missing.texture: No such file or directory"},
        {"decode " + q("folder.texture") + " " + q("out.json"), "folder.texture: Is a directory"},
        {"decode " + q("river.texture"), "decode takes IN.texture OUT.json"},
        {"decode " + q("river.texture") + " " + q("no/such/folder/out.json"), "out.json: No such file or directory"},
        {"decode " + q("river.texture") + " " + q("folder.texture"), "folder.texture: Is a directory"},
        {"encode " + q("missing.json") + " " + q("out.texture"), "cannot read"},
        {"encode " + q("empty.json") + " " + q("out.texture"),
         "empty.json:1: expected a value, found the end of the input"},
        {"encode " + q("trailing.json") + " " + q("out.texture"), "unexpected text after the JSON value"},
        {"encode " + q("array.json") + " " + q("out.texture"), "array.json:1: expected an object, found an array"},
        {"export lava " + q("out.texture"), "no factory preset named \"lava\""},
        {"export user " + q("out.texture"), "no factory preset named \"user\""},
        {"export 9 " + q("out.texture"), "no factory preset named \"9\""},
        {"check " + q("short.texture"), "kivander-preset: " + file("short.texture").string() + ": is 8659 bytes"},
        {"decode " + q("river.texture") + " '" + (dir / "." / "river.texture").string() + "'",
         "output " + (dir / "." / "river.texture").string() + ": the same file as input " +
             file("river.texture").string()},
        {"decode " + q("river.texture") + " " + q("link.json"), "the same file as input"},
        {"encode " + q("river.json") + " " + q("river.json"), "the same file as input"},
        {"check", "check takes IN.texture"},
        {"convert a b", "unknown command \"convert\""},
    };
    for (const FileCase& c : fileCases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(c.arguments), 2);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // Neither possible output may exist after any refusal.
        EXPECT_FALSE(fs::exists(file("out.texture")));
        EXPECT_FALSE(fs::exists(file("out.json")));
    }
    // No leftover name may start with "out.", which also catches a temporary named after an
    // output.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().rfind("out.", 0), 0u) << "left behind: " << entry.path();
    // Refusals must leave inputs untouched, and the link must still be a link rather than a
    // replaced file.
    EXPECT_EQ(readText(file("river.texture")), factoryBytes(2)) << "inputs untouched";
    EXPECT_EQ(readText(file("river.json")), json);
    EXPECT_TRUE(fs::is_symlink(file("link.json")));
}

// Library textures by name: the user's folder first, then each system folder.
TEST_F(PresetToolRun, FindsLibraryTexturesByNameUserFirst) {
    // Runs a copy, so lookups by name see only the folders set up below.
    isolateTool();
    ASSERT_EQ(run("export river " + q("river.texture")), 0);
    ASSERT_EQ(run("export flame " + q("flame.texture")), 0);
    // The user's textures live under XDG_DATA_HOME/KIVA/Presets, and system textures under each
    // XDG_DATA_DIRS entry's kivander/presets.
    const fs::path user = dir / "data/KIVA/Presets", system = dir / "share/kivander/presets";
    for (const fs::path& family : {user / "Fire", system / "Fire", system / "Water"}) fs::create_directories(family);
    // Campfire exists in both places with different contents (flame for the user, river for the
    // system), so whichever is read shows which folder wins.
    fs::copy_file(file("flame.texture"), user / "Fire/Campfire.texture");
    fs::copy_file(file("river.texture"), system / "Fire/Campfire.texture");
    fs::copy_file(file("river.texture"), system / "Water/Creek.texture");
    // The first system entry does not exist, so a missing folder has to be passed over.
    const std::string env = "XDG_DATA_HOME='" + (dir / "data").string() + "' XDG_DATA_DIRS='" +
                            (dir / "elsewhere").string() + ":" + (dir / "share").string() + "' ";
    ASSERT_EQ(run("list", env), 0) << err;
    // One "name TAB path" line per texture. Campfire appears once, with the user's path.
    EXPECT_EQ(out, "Fire/Campfire\t" + (user / "Fire/Campfire.texture").string() + "\nWater/Creek\t" +
                       (system / "Water/Creek.texture").string() + "\n");
    ASSERT_EQ(run("decode Fire/Campfire " + q("campfire.json"), env), 0) << err;
    ASSERT_EQ(run("decode " + q("flame.texture") + " " + q("flame.json")), 0);
    EXPECT_EQ(readText(file("campfire.json")), readText(file("flame.json"))) << "the user's texture comes first";
    // A name may carry the .texture suffix.
    EXPECT_EQ(run("check Water/Creek.texture", env), 0) << err;
    EXPECT_EQ(run("decode Water/Pond " + q("pond.json"), env), 2);
    EXPECT_NE(err.find("Water/Pond: No such file or directory"), std::string::npos) << err;
    // list takes no arguments.
    EXPECT_EQ(run("list extra", env), 2);
}

// Run from its build tree, the tool finds the clone's library by name before
// anything is installed; the user's loose textures are found by their names,
// as the window lists them, and listed first.
TEST_F(PresetToolRun, FindsTheClonesLibraryAndLooseUserTexturesByName) {
    const fs::path user = dir / "data/KIVA/Presets";
    fs::create_directories(user);
    // No system folder exists, so any library entry listed has to come from the build tree.
    const std::string env =
        "XDG_DATA_HOME='" + (dir / "data").string() + "' XDG_DATA_DIRS='" + (dir / "nowhere").string() + "' ";
    ASSERT_EQ(run("list", env), 0) << err;
    // The leading newline requires Wind/Gale not to be the first line. Its path runs to the next
    // newline.
    const std::size_t gale = out.find("\nWind/Gale\t");
    ASSERT_NE(gale, std::string::npos) << out;
    const std::size_t start = gale + std::strlen("\nWind/Gale\t");
    const std::string galePath = out.substr(start, out.find('\n', start) - start);
    const std::string tail = "/Wind/Gale.texture";
    ASSERT_GT(galePath.size(), tail.size()) << out;
    EXPECT_NE(galePath.find("presets/"), std::string::npos) << galePath;
    // The path must end in /Wind/Gale.texture under some presets folder and be a real file.
    EXPECT_EQ(galePath.compare(galePath.size() - tail.size(), tail.size(), tail), 0) << galePath;
    EXPECT_TRUE(fs::is_regular_file(galePath)) << galePath;
    EXPECT_EQ(run("check Wind/Gale", env), 0) << err;

    // Loose files at the top of the user's folder. The hidden one must not be listed.
    writeText(user / "mine.texture", factoryBytes(4));
    writeText(user / ".hidden.texture", factoryBytes(4));
    ASSERT_EQ(run("list", env), 0) << err;
    // The user's loose texture is the very first line, listed by its bare name.
    EXPECT_EQ(out.rfind("mine\t" + (user / "mine.texture").string() + "\n", 0), 0u) << out;
    EXPECT_EQ(out.find("hidden"), std::string::npos) << out;
    // Both the bare name and the name with suffix reach the same file.
    for (const char* name : {"mine", "mine.texture"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(run(std::string("decode ") + name + " " + q("mine.json"), env), 0) << err;
        ASSERT_EQ(run("encode " + q("mine.json") + " " + q("again.texture")), 0) << err;
        EXPECT_EQ(readText(file("again.texture")), factoryBytes(4));
    }
    EXPECT_EQ(run("check yours", env), 2);
    EXPECT_NE(err.find("yours: No such file or directory"), std::string::npos) << err;
}

// As a user without privileges: an output the user may not write is refused
// with the reason and stays as it was, also through a link; a file of the
// user's own is replaced and keeps its mode.
TEST_F(PresetToolRun, RefusesOutputsTheUserMayNotWrite) {
    // From here on the copy the unprivileged user can reach is run. The test is skipped when
    // unprivileged::unavailable gives a reason.
    const unprivileged::Reachable reachable(tool);
    tool = reachable.program;
    if (const std::string why = unprivileged::unavailable(tool); !why.empty()) GTEST_SKIP() << why;
    const fs::path home = fs::path(reachable.folder) / "user";
    fs::create_directories(home);
    // The unprivileged user has to own the folder to create and replace files in it.
    ASSERT_TRUE(unprivileged::give(home.string()));
    // Writes "earlier", sets the mode, and can hand the file to the unprivileged user, so each
    // case can show its output left untouched.
    const auto made = [&](const std::string& name, fs::perms mode, bool theirs) {
        writeText(home / name, "earlier");
        fs::permissions(home / name, mode);
        if (theirs) EXPECT_TRUE(unprivileged::give((home / name).string()));
        return (home / name).string();
    };
    using P = fs::perms;
    // 0444 for read-only, and 0666 for shared.
    const P readOnly = P::owner_read | P::group_read | P::others_read;
    const P shared = readOnly | P::owner_write | P::group_write | P::others_write;
    struct Case {
        std::string output;
        std::string reason;
    };
    // Even the user's own file is refused while it is read-only, and a link to it is refused the
    // same way.
    std::vector<Case> cases = {{made("readonly.json", readOnly, true), "Permission denied"}};
    fs::create_symlink("readonly.json", home / "link.json");
    cases.push_back({(home / "link.json").string(), "Permission denied"});
    // A world-writable file owned by root is refused anyway, because a replacement would change
    // its owner.
    if (unprivileged::asRoot()) { // another user's files: only root can make them
        cases.push_back({made("roots.json", readOnly | P::owner_write, false), "Permission denied"});
        cases.push_back(
            {made("shared.json", shared, false), "belongs to another user (uid 0); a replacement would be yours"});
    }
    // The input is exported into the user's folder.
    ASSERT_EQ(run("export river '" + (home / "river.texture").string() + "'"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const int status =
            std::system((unprivileged::prefix() + "'" + tool + "' decode '" + (home / "river.texture").string() +
                         "' '" + c.output + "' 2>'" + (home / "err").string() + "'")
                            .c_str());
        EXPECT_EQ(WEXITSTATUS(status), 2);
        const std::string said = readText(home / "err");
        // The whole standard error is pinned: program name, output path, reason and the help hint,
        // on one line.
        EXPECT_EQ(said, "kivander-preset: cannot write " + c.output + ": " + c.reason + " (see --help)\n") << said;
        EXPECT_EQ(readText(c.output), "earlier");
    }
    // Mode 0640, owned by the user, must be replaced in place of refused.
    const std::string own = made("own.json", P::owner_read | P::owner_write | P::group_read, true);
    const int status = std::system(
        (unprivileged::prefix() + "'" + tool + "' decode '" + (home / "river.texture").string() + "' '" + own + "'")
            .c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readText(own), "earlier");
    struct stat info {};
    ASSERT_EQ(stat(own.c_str(), &info), 0);
    // The replacement keeps the old file's 0640 rather than taking the umask default.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The owner stays the unprivileged user: "nobody" when running as root, otherwise the current
    // effective user.
    EXPECT_EQ(info.st_uid, unprivileged::asRoot() ? getpwnam("nobody")->pw_uid : geteuid());
    // No name containing ".json." may remain, so any temporary written beside an output must be
    // gone.
    for (const auto& entry : fs::directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().find(".json."), std::string::npos) << "left: " << entry.path();
}
