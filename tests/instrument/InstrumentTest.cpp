// The instrument core and its C interface: the saved state's container, the
// tables every front end reads, and the C calls a game engine or script makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "instrument/Instrument.h"
#include "instrument/StateDocument.h"
#include "instrument/kivander.h"

namespace {

using namespace kivander;

// Wraps a state document in the saved container: the four-byte magic, the document's length as
// four little-endian bytes, the document, then a terminating NUL. A 22-character document gets the
// length bytes 22, 0, 0, 0, so the block is 4 + 4 + 22 + 1 = 31 bytes.
std::string block(const std::string& document) {
    std::string b = "VC2!";
    const auto n = static_cast<std::uint32_t>(document.size());
    for (int i = 0; i < 4; ++i) b += static_cast<char>((n >> (8 * i)) & 0xff);
    return b + document + '\0';
}

// Compares the whole saved block byte for byte, so any change to element order, spelling, default
// values or number formatting fails here.
TEST(StateDocument, AFreshInstrumentSavesTheDocumentHostsHaveAlwaysStored) {
    const Instrument instrument(1);
    EXPECT_EQ(
        instrument.saveState(),
        block("<Root><X>0</X><Y>0</Y><Tune>0.33333</Tune><Angle>0</Angle><Width>0.5</Width><Gain>0.9</Gain>"
              "<On>1</On><OtherPresetName></OtherPresetName><Preset>0</Preset><idxOutputConfig>-1</idxOutputConfig>"
              "<idxMidiChannel>0</idxMidiChannel><midiMapX>-1</midiMapX><midiMapY>-1</midiMapY>"
              "<midiMapTune>-1</midiMapTune><midiMapGain>-1</midiMapGain><midiMapAngle>-1</midiMapAngle>"
              "<midiMapWidth>-1</midiMapWidth><randomWalkOn>0</randomWalkOn><randomWalkType>1</randomWalkType>"
              "<randomWalkSpeedCoef>4</randomWalkSpeedCoef></Root>"));
}

// Multibyte UTF-8 sequences and the tab come out as numeric character references by code point,
// and the five XML specials are escaped, except the apostrophe. Reading back must undo all of it
// and give the exact original bytes.
TEST(StateDocument, PathsAreEscapedAsBeforeAndReadBackExactly) {
    const std::string path = "/home/jos\xc3\xa9/a&b <c> \"d\" 'e'\t\xe2\x82\xac.texture";
    const std::string saved = writeStateBlock({{"OtherPresetName", path}});
    EXPECT_NE(saved.find("jos&#233;/a&amp;b &lt;c&gt; &quot;d&quot; 'e'&#9;&#8364;.texture"), std::string::npos);
    std::vector<StateElement> read;
    ASSERT_TRUE(readStateBlock(saved.data(), saved.size(), read));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].second, path);
}

// Each case is wrapped by block(), so only the document varies. A readable document yields the
// first child's text with CDATA kept literal, nested element text joined ("0<b>.</b>5" reads as
// "0.5") and character references decoded.
TEST(StateDocument, ReadsWhatAnXmlWriterMayWriteAndRefusesTheRest) {
    struct Case {
        const char* document;
        bool readable;
        const char* firstText; // of the first child, when readable
    };
    const Case cases[] = {
        {"<Root><X>0.5</X></Root>", true, "0.5"},
        {"<?xml version=\"1.0\"?>\n<!-- saved --><Root a=\"1\">\n  <X>0.5</X>\n</Root>\n", true, "0.5"},
        {"<Root><X><![CDATA[0.<5]]></X></Root>", true, "0.<5"},
        {"<Root><X>0<b>.</b>5</X></Root>", true, "0.5"},
        {"<Root><X>&#x30;.5</X></Root>", true, "0.5"},
        {"<Root/>", true, nullptr},
        {"<Root><X>0.5</Y></Root>", false, nullptr},
        {"<Root><X>0.5</X>", false, nullptr},
        {"<Root><X>&bogus;</X></Root>", false, nullptr},
        {"<Root><X>&#0;</X></Root>", false, nullptr},
        {"<Root><X><?x?>0.5</X></Root>", false, nullptr}, // once hung the framework's reader
        {"<Root></Root><Root></Root>", false, nullptr},
        {"not xml", false, nullptr},
    };
    // firstText is only checked when non-null; a readable `<Root/>` has no child to compare.
    for (const Case& c : cases) {
        const std::string b = block(c.document);
        std::vector<StateElement> read;
        EXPECT_EQ(readStateBlock(b.data(), b.size(), read), c.readable) << c.document;
        if (c.readable && c.firstText != nullptr) {
            ASSERT_FALSE(read.empty()) << c.document;
            EXPECT_EQ(read[0].second, c.firstText) << c.document;
        }
    }
    // The container: too short, another magic number, no length.
    std::vector<StateElement> read;
    const std::string good = block("<Root><X>1</X></Root>");
    // Eight bytes hold the magic and the length but no document, so the reader must refuse it.
    EXPECT_FALSE(readStateBlock(good.data(), 8, read));
    std::string other = good;
    other[0] = 'W';
    EXPECT_FALSE(readStateBlock(other.data(), other.size(), read));
    std::string empty = good;
    // Zeroing the four length bytes declares an empty document, which is refused even though the
    // document bytes still follow.
    std::memset(&empty[4], 0, 4);
    EXPECT_FALSE(readStateBlock(empty.data(), empty.size(), read));
    EXPECT_FALSE(readStateBlock(nullptr, 100, read));
}

// Every setter below is read back through a second instance built with another seed, so the values
// come from the saved text and not from shared defaults.
TEST(InstrumentState, RestoresEveryMemberLowerCaseNamesIncludedAndIgnoresNonStates) {
    Instrument a(1);
    a.setParameter(paramX, 0.1234567f);
    a.setParameter(paramGain, 0.25f);
    a.setOutputConfig(7);
    a.setMidiController(paramTune, 74);
    a.setMidiChannel(3);
    a.setRandomWalkType(2.0f);
    a.setRandomWalkSpeed(8.0f);
    a.setProgram(4);
    Instrument b(2);
    const std::string saved = a.saveState();
    ASSERT_TRUE(b.loadState(saved.data(), saved.size()));
    // The saved text keeps six significant digits, so 0.1234567 comes back as 0.123457 and not as
    // the value that was set.
    EXPECT_EQ(b.getParameter(paramX), 0.123457f);
    EXPECT_EQ(b.getParameter(paramGain), 0.25f);
    EXPECT_EQ(b.getOutputConfig(), 7);
    EXPECT_EQ(b.getMidiController(paramTune), 74);
    EXPECT_EQ(b.getMidiChannel(), 3);
    EXPECT_EQ(b.getRandomWalkType(), 2.0f);
    EXPECT_EQ(b.getRandomWalkSpeed(), 8.0f);
    EXPECT_EQ(b.getProgram(), 4);
    // Saving the restored instance must reproduce the same bytes, so nothing is lost or reordered
    // in a round trip.
    EXPECT_EQ(b.saveState(), saved);

    // Element names match in lower case too. A number with trailing text reads up to the text
    // ("0.5abc" gives 0.5), and a fractional preset is cut to its integer part (2.7 gives program
    // 2).
    const std::string lower = block("<root><gain>0.5abc</gain><preset>2.7</preset></root>");
    ASSERT_TRUE(b.loadState(lower.data(), lower.size()));
    EXPECT_EQ(b.getParameter(paramGain), 0.5f);
    EXPECT_EQ(b.getProgram(), 2);

    const std::string before = b.saveState();
    // Bytes with another container's header must be refused, and the comparison after it shows the
    // refusal leaves every member as it was.
    const std::string wav = "RIFF\x24\0\0\0WAVEfmt ";
    EXPECT_FALSE(b.loadState(wav.data(), wav.size()));
    EXPECT_EQ(b.saveState(), before);
}

// Each factory program's source must exist under the build's source directory and be named by its
// index and name, as in "4-name.preset" for program 4.
TEST(InstrumentTables, EveryFactoryProgramHasItsSourceFileAndEveryConfigurationItsFacts) {
    for (int p = 0; p < kNumFactoryPrograms; ++p) {
        const std::filesystem::path source = std::filesystem::path(KIVANDER_SOURCE_DIR) / kPrograms[p].source;
        EXPECT_TRUE(std::filesystem::is_regular_file(source)) << source;
        EXPECT_EQ(source.filename().string(), std::to_string(p) + "-" + kPrograms[p].name + ".preset");
    }
    // Any program number past the factory ones, known or not, is named "user".
    EXPECT_STREQ(programName(kUserProgram), "user");
    EXPECT_STREQ(programName(99), "user");
    EXPECT_EQ(programLabel(4), "Bonfire");
    for (int c = 0; c < kNumOutputConfigs; ++c) {
        // Every channel of every configuration has a name, and asking one past the last channel
        // gives an empty string instead of failing.
        for (int ch = 0; ch < kOutputConfigs[c].channels; ++ch) EXPECT_FALSE(outputChannelName(c, ch).empty());
        EXPECT_EQ(outputChannelName(c, kOutputConfigs[c].channels), "");
    }
    EXPECT_EQ(outputChannelName(5, 3), "LFE");
    EXPECT_EQ(outputChannelName(13, 15), "P");
}

// ---- the C interface ---------------------------------------------------------

struct Instance {
    // Owns one C instance for a test scope and destroys it on exit. The defaults give the same
    // seed to every instance a test makes, which the sample comparisons rely on.
    explicit Instance(double rate = 48000, int block = 512, std::uint32_t seed = 7)
        : k(kivander_create(rate, block, seed)) {}
    ~Instance() { kivander_destroy(k); }
    kivander_instance* k;
};

// Renders in whole blocks and lays each block out frame by frame, channel inside frame, so the
// result compares directly with an interleaved render. Frames round up to whole blocks: 24000
// frames at 512 make 47 blocks, or 24064 frames.
std::vector<float> renderPlanar(kivander_instance* k, int frames, int block) {
    const int channels = kivander_channels(k);
    std::vector<float> out;
    std::vector<std::vector<float>> planar(static_cast<std::size_t>(channels), std::vector<float>(block));
    std::vector<float*> pointers;
    for (auto& c : planar) pointers.push_back(c.data());
    for (int done = 0; done < frames; done += block) {
        EXPECT_EQ(kivander_render(k, pointers.data(), block), 0);
        for (int i = 0; i < block; ++i)
            for (int c = 0; c < channels; ++c) out.push_back(planar[static_cast<std::size_t>(c)][i]);
    }
    return out;
}

// Each bad argument must return an error code or a null instance, never crash. A zero or NaN rate
// or a zero block size refuses creation.
TEST(CInterface, RefusesBadArgumentsWithoutCrashing) {
    EXPECT_EQ(kivander_api_version(), KIVANDER_API_VERSION);
    EXPECT_EQ(kivander_create(0, 512, 1), nullptr);
    EXPECT_EQ(kivander_create(NAN, 512, 1), nullptr);
    EXPECT_EQ(kivander_create(48000, 0, 1), nullptr);
    Instance i;
    ASSERT_NE(i.k, nullptr);
    EXPECT_EQ(kivander_set_program(i.k, -1), -1);
    EXPECT_EQ(kivander_set_program(i.k, kivander_program_count()), -1);
    EXPECT_EQ(kivander_program_name(kivander_program_count()), nullptr);
    // Parameter values live in [0, 1], so 1.5 and NaN are refused, as is index 7.
    EXPECT_EQ(kivander_set_parameter(i.k, 0, 1.5f), -1);
    EXPECT_EQ(kivander_set_parameter(i.k, 0, NAN), -1);
    EXPECT_EQ(kivander_set_parameter(i.k, 7, 0.5f), -1);
    EXPECT_EQ(kivander_set_config(i.k, kivander_config_count()), -1);
    // Both argument sets for the walk are refused; the later tests pass (1, 0, 9) and (1, 2, 3),
    // which are accepted.
    EXPECT_EQ(kivander_set_walk(i.k, 1, 3, 5), -1);
    EXPECT_EQ(kivander_set_walk(i.k, 1, 1, 11), -1);
    EXPECT_EQ(kivander_render(i.k, nullptr, 64), -1);
    EXPECT_EQ(kivander_render_interleaved(nullptr, nullptr, 64), -1);
    EXPECT_EQ(kivander_load_state(i.k, "x", 1), -1);
    // The refusals above left the fresh instance on program 0 with its default two channels.
    EXPECT_EQ(kivander_get_program(i.k), 0);
    EXPECT_EQ(kivander_channels(i.k), 2);
}

// Names come from the same tables the core uses, and parameter text must parse back to the value
// it was made from.
TEST(CInterface, NamesProgramsParametersAndChannelsFromTheTables) {
    EXPECT_EQ(kivander_program_count(), kNumPrograms);
    EXPECT_STREQ(kivander_program_name(4), "bonfire");
    EXPECT_STREQ(kivander_program_family(4), "Fire");
    EXPECT_STREQ(kivander_program_family(kUserProgram), "User");
    EXPECT_EQ(kivander_parameter_index("gain"), paramGain);
    EXPECT_EQ(kivander_parameter_index("nope"), -1);
    char text[32];
    const struct {
        int index;
        float value;
        const char* shown;
    } cases[] = {{paramGain, 0.9f, "0dB"},          {paramGain, 0.0f, "-90dB"}, {paramTune, 0.5f, "125%"},
                 {paramAngle, 0.5f, "180\xc2\xb0"}, {paramX, 0.25f, "0.25"},    {paramWidth, 1.0f, "100%"}};
    for (const auto& c : cases) {
        // A positive return is the text's length; the round trip must land within 1e-6 of the
        // value.
        ASSERT_GT(kivander_parameter_text(c.index, c.value, text, sizeof text), 0);
        EXPECT_STREQ(text, c.shown);
        float back = -1.0f;
        ASSERT_EQ(kivander_parameter_from_text(c.index, text, &back), 0) << text;
        EXPECT_NEAR(back, c.value, 1e-6) << text;
    }
    float v = 0;
    EXPECT_EQ(kivander_parameter_from_text(paramGain, "loud", &v), -1);
    EXPECT_EQ(kivander_parameter_from_text(paramGain, "-6 dB", &v), 0);
    EXPECT_NEAR(v, 0.84f, 1e-6);
    // Text above the range is clamped to 1.0 and not refused.
    EXPECT_EQ(kivander_parameter_from_text(paramGain, "99dB", &v), 0);
    EXPECT_EQ(v, 1.0f);
    // With room for four bytes, the call still returns the full length of 5 and writes the first
    // three characters plus the NUL.
    EXPECT_EQ(kivander_parameter_text(paramGain, 0.5f, text, 4), 5); // "-40dB", cut to "-40"
    EXPECT_STREQ(text, "-40");
    EXPECT_EQ(kivander_config_channels(13), 16);
    // The return is the name's length; a channel past the configuration's count returns -1.
    EXPECT_EQ(kivander_config_channel_name(2, 3, text, sizeof text), 3);
    EXPECT_STREQ(text, "LFE");
    EXPECT_EQ(kivander_config_channel_name(2, 6, text, sizeof text), -1);
}

// Two instances set up alike, one rendered planar and one interleaved, must give identical samples
// for each configuration tried, so the two entry points share one rendering path.
TEST(CInterface, PlanarAndInterleavedRendersAreTheSameSamples) {
    for (const int config : {0, 1, 5, 13}) {
        Instance a, b;
        for (Instance* i : {&a, &b}) {
            kivander_set_program(i->k, 4);
            kivander_set_config(i->k, config);
            kivander_set_parameter(i->k, paramX, 0.5f);
            kivander_set_parameter(i->k, paramY, 0.5f);
            kivander_set_walk(i->k, 1, 0, 9);
        }
        const std::vector<float> planar = renderPlanar(a.k, 48000 / 2, 512);
        std::vector<float> interleaved(planar.size());
        const int channels = kivander_channels(b.k);
        EXPECT_EQ(channels, kOutputConfigs[config].channels);
        // Steps by 512 frames times the channel count, so b renders the same 24064 frames as a.
        for (std::size_t done = 0; done < planar.size(); done += 512u * static_cast<std::size_t>(channels))
            ASSERT_EQ(kivander_render_interleaved(b.k, interleaved.data() + done, 512), 0);
        EXPECT_EQ(planar, interleaved) << config;
        float peak = 0.0f;
        for (float s : planar) peak = std::max(peak, std::abs(s));
        // The peak bounds make sure the comparison is of audible, unclipped sound and not of
        // silence.
        EXPECT_GT(peak, 1e-3f) << config;
        EXPECT_LT(peak, 1.0f) << config;
        EXPECT_GT(kivander_meter(a.k, 0), 0.0f);
    }
}

// A factory preset image is copied and one field set to NaN; every checking and loading path must
// refuse it, write the reason into `why`, and keep the instrument on program 2.
TEST(CInterface, ADamagedPresetIsRefusedWithItsReasonAndTheSoundStays) {
    Instance i;
    kivander_set_program(i.k, 2);
    char why[512] = "unchanged";
    std::vector<unsigned char> damaged(kPresetImageSize);
    std::memcpy(damaged.data(), data::factoryPreset(4), damaged.size());
    const float nan = NAN;
    std::memcpy(&damaged[offsetof(PresetImage, current.band.gainDb)], &nan, sizeof nan);
    EXPECT_EQ(kivander_check_preset(damaged.data(), damaged.size(), why, sizeof why), -1);
    EXPECT_NE(std::string(why).find("current.band.gainDb is nan"), std::string::npos) << why;
    EXPECT_EQ(kivander_load_preset(i.k, damaged.data(), damaged.size(), why, sizeof why), -1);
    // A buffer cut to 100 bytes is refused, and the reason must contain the number 8660.
    EXPECT_EQ(kivander_load_preset(i.k, damaged.data(), 100, why, sizeof why), -1);
    EXPECT_NE(std::string(why).find("8660"), std::string::npos) << why;
    EXPECT_EQ(kivander_get_program(i.k), 2);
    EXPECT_EQ(kivander_load_preset(i.k, nullptr, 0, why, sizeof why), -1);
}

// Calling save with no buffer returns the size needed, and a second call with that much room
// writes exactly that many bytes.
TEST(CInterface, StateSurvivesASaveAndLoadIntoANewInstance) {
    Instance a, b;
    kivander_set_program(a.k, 6);
    kivander_set_config(a.k, 11);
    kivander_set_parameter(a.k, paramAngle, 0.75f);
    kivander_set_walk(a.k, 1, 2, 3);
    const std::size_t size = kivander_save_state(a.k, nullptr, 0);
    std::vector<char> state(size);
    ASSERT_EQ(kivander_save_state(a.k, state.data(), state.size()), size);
    ASSERT_EQ(kivander_load_state(b.k, state.data(), state.size()), 0);
    EXPECT_EQ(kivander_get_program(b.k), 6);
    EXPECT_EQ(kivander_get_config(b.k), 11);
    // Configuration 11 has four channels, and loading the state must switch the output width too.
    EXPECT_EQ(kivander_channels(b.k), 4);
    EXPECT_EQ(kivander_get_parameter(b.k, paramAngle), 0.75f);
    std::vector<char> again(size);
    kivander_save_state(b.k, again.data(), again.size());
    EXPECT_EQ(state, again);
    // Two instances with the same state and seed play the same samples.
    EXPECT_EQ(renderPlanar(a.k, 8192, 256), renderPlanar(b.k, 8192, 256));
}

} // namespace
