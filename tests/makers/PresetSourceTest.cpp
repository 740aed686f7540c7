/*
 * Tests the preset source parser by feeding text through PresetParser into a PresetImage, checking
 * both the values it stores and the exact messages it refuses with. row() and validSource() build
 * a minimal source that holds every required row. parse() turns a thrown ParseError into its
 * message, so an accepted source yields an empty string. Most faults are made by appending one bad
 * line after a valid source, so the expected message names the line after the last valid one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "makers/PresetSource.h"

using namespace kivander;
using presets::ParseError;
using presets::PresetParser;

namespace {

// The field name is followed by the same value once per anchor. For example, row("band.jitter",
// "0.3") gives "band.jitter 0.3 0.3 …" with kNumAnchors copies.
std::string row(const std::string& field, const std::string& value) {
    std::string line = field;
    for (int a = 0; a < kNumAnchors; ++a) line += " " + value;
    return line + "\n";
}

// A complete preset source with every required row.
std::string validSource() {
    // Only loop slot 0 is given here. The first test relies on the other slots staying empty, and
    // a later case relies on slot 0 being taken.
    std::string s = "# test preset\nloop 0 \"Fire/Flame.wav\"\n";
    for (int p = 0; p < 2; ++p) {
        const std::string k = "stream" + std::to_string(p) + ".";
        s += row(k + "pack", "Drops01.gpack") + row(k + "levelDb", "-20") + row(k + "pitchMin", "0.5") +
             row(k + "pitchMax", "1.5") + row(k + "evenness", "5") + row(k + "rate", "10") +
             row(k + "densityMod", "0.3");
    }
    for (int u = 0; u < 4; ++u) {
        const std::string k = "peak" + std::to_string(u) + ".";
        s += row(k + "levelDb", "-60") + row(k + "levelModDb", "-60") + row(k + "freq", "1000") +
             row(k + "freqMod", "50") + row(k + "flat", "2") + row(k + "decay", "0.8");
    }
    s += row("band.gainDb", "6") + row("band.jitter", "0.3");
    for (int b = 0; b < kNumBands; ++b) s += row("band.db" + std::to_string(b), "-60");
    return s;
}

// The parse outcome: empty when accepted, else the error message.
std::string parse(const std::string& source, PresetImage& image) {
    std::istringstream in(source);
    try {
        // The name "test.preset" becomes the prefix of every message, followed by a line number
        // when the fault belongs to one line.
        PresetParser("test.preset", image).parse(in);
    } catch (const ParseError& e) {
        return e.message;
    }
    return "";
}

} // namespace

TEST(PresetSource, CompleteSourceFillsTheImage) {
    PresetImage image;
    const std::string source = validSource() + row("layer3.gainDb", "-6.5") + row("layer3.speed", "0.5") +
                               "layer4.gainDb -1 -2 -3 -4 -5 -6 -7 -8 -9   # per anchor\n" + row("layer4.speed", "1") +
                               "gust.rate 0 0.06 0.07 0 0 0 0 0 2.55\ngust.depth 0 3 3.04 0 0 0 0 0 25.5\n";
    // ASSERT stops the test here, so no field is checked on a refused source.
    ASSERT_EQ(parse(source, image), "");
    EXPECT_STREQ(image.loopNames[0], "Fire/Flame.wav");
    EXPECT_STREQ(image.loopNames[1], "");
    // The image keeps one entry per numbered field group and anchor, at group × 9 + anchor. Stream
    // 1 at anchor 8 is index 9 + 8, and peak 3 at anchor 4 is index 9 × 3 + 4.
    EXPECT_STREQ(image.anchorStreams[9 + 8].packName, "Drops01.gpack");
    EXPECT_EQ(image.anchorStreams[9 + 8].pitchMax, 1.5f);
    EXPECT_EQ(image.anchorPeaks[9 * 3 + 4].decay, 0.8f);
    // Band 31 is the last band; the fault cases show that band.db32 is an unknown field.
    EXPECT_EQ(image.anchorBands[8].bandDb[31], -60.0f);
    EXPECT_EQ(image.anchorLayers[9 * 3 + 2].gainDb, -6.5f);
    for (int a = 0; a < kNumAnchors; ++a) EXPECT_EQ(image.anchorLayers[9 * 4 + a].gainDb, -1.0f - a);
    // Gusts go to stream 0's spare bytes in steps of 0.01 Hz and 0.1 dB.
    EXPECT_EQ(image.anchorStreams[1].gust.rate, 6);
    EXPECT_EQ(image.anchorStreams[1].gust.depth, 30);
    EXPECT_EQ(image.anchorStreams[2].gust.depth, 30);
    // 2.55 Hz and 25.5 dB both reach 255, the top of the stored range. The bad-values test shows
    // that 2.56 is refused.
    EXPECT_EQ(image.anchorStreams[8].gust.rate, 255);
    EXPECT_EQ(image.anchorStreams[8].gust.depth, 255);
    // Stream 1's entries keep a gust of 0, because gusts are written only into stream 0's entries.
    EXPECT_EQ(image.anchorStreams[9 + 1].gust.rate, 0);
    // Unlisted layers keep the silent construction values.
    EXPECT_EQ(image.anchorLayers[0].gainDb, -140.0f);
    EXPECT_EQ(image.anchorLayers[0].speed, 1.0f);
}

TEST(PresetSource, FaultsAreRefusedWithTheLineAtFault) {
    const std::string valid = validSource();
    // Each source line ends in a newline, so the count of newlines equals the number of lines. An
    // appended line is therefore line lastLine + 1.
    const int lastLine = static_cast<int>(std::count(valid.begin(), valid.end(), '\n'));
    const std::string next = "test.preset:" + std::to_string(lastLine + 1) + ": ";
    struct Case {
        std::string extra;
        std::string message;
    };
    const Case cases[] = {
        {row("stream0.levl", "1"), next + "unknown field 'stream0.levl'"},
        {row("stream2.rate", "1"), next + "unknown field 'stream2.rate'"},
        {row("peak4.freq", "1"), next + "unknown field 'peak4.freq'"},
        {row("band.db32", "1"), next + "unknown field 'band.db32'"},
        {"band.db0 1 2 3 4 5 6 7 8\n", next + "'band.db0' needs 9 values, one for each anchor 0..8; found 8"},
        {"band.db0 1 2 3 4 5 6 7 8 9 10\n", next + "'band.db0' needs 9 values, one for each anchor 0..8; found 10"},
        {row("layer9.gainDb", "0"), next + "unknown field 'layer9.gainDb'"},
        {"loop 9 \"x.wav\"\n", next + "loop slot '9' is not a layer number 0..8"},
        {"loop -1 \"x.wav\"\n", next + "loop slot '-1' is not a layer number 0..8"},
        {"loop 2 x.wav\n", next + "a loop name is written in double quotes: loop <k> \"<name>\""},
        {"loop 0 \"again.wav\"\n", next + "loop 0 given twice"},
        {"loop 1 \"" + std::string(500, 'a') + "\"\n", next + "loop name longer than 499 characters"},
        {row("band.db0", "-60"), next + "'band.db0' given twice"},
        {row("layer0.gainDb", "0"),
         "test.preset:" + std::to_string(lastLine + 1) + ": layer 0 needs both gainDb and speed"},
    };
    for (const Case& c : cases) {
        PresetImage image;
        // Streaming c.extra prints the offending line next to any failing case.
        EXPECT_EQ(parse(valid + c.extra, image), c.message) << c.extra;
    }
}

TEST(PresetSource, BadValuesAreRefusedNamingFieldAndAnchor) {
    struct Case {
        std::string field;
        std::string value;
        std::string message;
    };
    const Case cases[] = {
        {"band.db5", "-6o", "'-6o' is not a number"},
        {"band.db5", "nan", "'nan' is not a number"},
        {"band.db5", "inf", "'inf' is not a number"},
        {"band.db5", "", "needs 9 values"},
        {"stream1.pitchMin", "0", "0 is outside"},
        {"stream1.evenness", "11", "11 is outside"},
        {"peak2.decay", "1", "1 is outside"},
        {"band.jitter", "-0.1", "-0.1 is outside"},
        {"band.db5", "-6", "-6 is outside"},
        {"stream0.levelDb", "60", "60 is outside"},
        {"peak1.levelDb", "0", "0 is outside"},
        {"gust.rate", "2.56", "2.56 is outside"},
        {"gust.depth", "-1", "-1 is outside"},
        {"stream0.pack", "Drops01", "'Drops01' is not a grain pack name"},
        {"stream0.pack", std::string(30, 'x') + ".gpack", "is longer than 29 characters"},
    };
    for (const Case& c : cases) {
        std::string source = validSource();
        // The gust rows are optional and absent from validSource, so a row is added first. This
        // lets the search below find the line to replace.
        if (source.find("\n" + c.field + " ") == std::string::npos) source += c.field + " 0\n"; // an optional row
        // The leading newline and the trailing space match a whole field name at the start of a
        // line. Adding 1 moves past the newline, to the line's first character.
        const std::size_t at = source.find("\n" + c.field + " ") + 1;
        const std::size_t end = source.find('\n', at);
        // The value goes to anchor 7 only, so the message must name that anchor.
        const bool level = c.field.rfind("band.db", 0) == 0 || c.field.find("levelDb") != std::string::npos;
        const std::string fill = c.field == "stream0.pack" ? "Drops01.gpack" : level ? "-60" : "0.5";
        std::string line = c.field;
        for (int a = 0; a < kNumAnchors; ++a) line += " " + (a == 7 ? c.value : fill);
        source.replace(at, end - at, line);
        PresetImage image;
        const std::string message = parse(source, image);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // An empty value leaves only 8 values, which is a count error for the whole line, so no
        // anchor can be named.
        if (!c.value.empty()) EXPECT_NE(message.find("'" + c.field + "' at anchor 7"), std::string::npos) << message;
        EXPECT_EQ(message.rfind("test.preset:", 0), 0u) << message;
    }
}

TEST(PresetSource, MissingRowsAndInvertedPitchRangesAreRefused) {
    PresetImage image;
    std::string source = validSource();
    // The erase includes the line's newline. A missing field is found only after the whole source
    // is read, so the message carries no line number.
    const std::size_t at = source.find("peak3.decay");
    source.erase(at, source.find('\n', at) + 1 - at);
    EXPECT_EQ(parse(source, image), "test.preset: missing field 'peak3.decay'");

    source = validSource();
    const std::size_t p = source.find("stream1.pitchMin");
    // Anchor 2's pitchMin of 2 is above the pitchMax of 1.5 that validSource gives every anchor.
    source.replace(p, source.find('\n', p) - p, "stream1.pitchMin 0.5 0.5 2 0.5 0.5 0.5 0.5 0.5 0.5");
    EXPECT_NE(parse(source, image).find("pitchMax below pitchMin at anchor 2"), std::string::npos);
}
