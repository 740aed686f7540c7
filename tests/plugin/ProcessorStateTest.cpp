/*
 * Tests how the processor saves and restores its state and how it selects programs. The helpers
 * work on JUCE's binary XML blocks: `wrap` packs XML text into a block, `documentOf` returns the
 * text of a saved block, and `writePreset` writes preset files under the test temporary directory.
 * The checks cover the exact saved document, round trips, lenient reading of names and numbers,
 * damaged blocks that must change nothing, and output configurations that are applied at the next
 * block. They also cover program clamping, MIDI program changes, the user program's file load with
 * its factory-zero fallback, and the order in which a state's elements take effect.
 */
#include <fstream>

#include "resources/FactoryPresets.h"
#include "tests/plugin/ProcessorFixture.h"

using namespace kivander;
using kivander::test::HostedProcessor;

namespace {

// Callers pass only well-formed XML, because the parsed document is used without a check.
juce::MemoryBlock wrap(const juce::String& xml) {
    juce::MemoryBlock block;
    const auto doc = juce::parseXML(xml);
    juce::AudioProcessor::copyXmlToBinary(*doc, block);
    return block;
}

juce::String documentOf(SylvixAudioProcessor& p) {
    juce::MemoryBlock block;
    p.getStateInformation(block);
    // `copyXmlToBinary` puts a 4-byte magic number and a 4-byte length before the text, so
    // skipping 8 bytes leaves the text, which is read up to its terminating zero.
    const char* text = static_cast<const char*>(block.getData()) + 8;
    return juce::String::fromUTF8(text);
}

void restore(SylvixAudioProcessor& p, const juce::MemoryBlock& block) {
    p.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// A valid preset (liquid with kMarkDb on its first loop layer) when the
// size is a preset's, zeros otherwise.
constexpr float kMarkDb = -7.5f;

// Only the exact preset size gets real content. Any other size, including 0, gives a file of zeros
// of that length.
std::string writePreset(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    if (size == static_cast<std::size_t>(kPresetImageSize)) {
        PresetImage image;
        // Starting from factory preset 0 keeps every other field valid. Only the first anchor
        // layer's gain changes, so a test can tell this file's image from the factory fallback.
        std::memcpy(&image, data::factoryPreset(0), sizeof image);
        image.anchorLayers[0].gainDb = kMarkDb;
        std::memcpy(bytes.data(), &image, sizeof image);
    }
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(ProcessorState, FreshDocumentIsOneLineInTheFixedOrder) {
    HostedProcessor host;
    // The document is compared exactly, so any change to element order, number formatting or
    // whitespace fails this test.
    EXPECT_EQ(documentOf(host.processor),
              "<Root><X>0</X><Y>0</Y><Tune>0.33333</Tune><Angle>0</Angle><Width>0.5</Width><Gain>0.9</Gain>"
              "<On>1</On><OtherPresetName></OtherPresetName><Preset>0</Preset><idxOutputConfig>-1</idxOutputConfig>"
              "<idxMidiChannel>0</idxMidiChannel><midiMapX>-1</midiMapX><midiMapY>-1</midiMapY>"
              "<midiMapTune>-1</midiMapTune><midiMapGain>-1</midiMapGain><midiMapAngle>-1</midiMapAngle>"
              "<midiMapWidth>-1</midiMapWidth><randomWalkOn>0</randomWalkOn><randomWalkType>1</randomWalkType>"
              "<randomWalkSpeedCoef>4</randomWalkSpeedCoef></Root>");
}

TEST(ProcessorState, SaveRestoreRoundTripsEverySavedMember) {
    HostedProcessor a;
    SylvixAudioProcessor& p = a.processor;
    // Saved with six significant digits, 0.1234567 comes back as 0.123457.
    p.setParameter(paramX, 0.1234567f);
    p.setParameter(paramGain, 0.75f);
    p.setMidiChannel(3);
    p.setMidiController(paramTune, 21);
    // The fresh document has no `midiMapOn` element, so this mapping is lost on restore.
    p.setMidiController(paramOn, 22);
    p.setRandomWalkType(2.0f);
    p.setCurrentProgram(4);
    juce::MemoryBlock saved;
    p.getStateInformation(saved);

    HostedProcessor b;
    restore(b.processor, saved);
    EXPECT_EQ(b.processor.getParameterValue(paramX), 0.123457f);
    EXPECT_EQ(b.processor.getParameterValue(paramGain), 0.75f);
    EXPECT_EQ(b.processor.getMidiChannel(), 3);
    EXPECT_EQ(b.processor.getMidiController(paramTune), 21);
    EXPECT_EQ(b.processor.getMidiController(paramOn), -1); // On is never saved
    EXPECT_EQ(b.processor.getRandomWalkType(), 2.0f);
    EXPECT_EQ(b.processor.getCurrentProgram(), 4);
    juce::MemoryBlock again;
    b.processor.getStateInformation(again);
    // Saving the restored processor gives the same bytes, so a restore keeps everything a save
    // writes.
    EXPECT_EQ(again, saved);
}

TEST(ProcessorState, NamesMatchInAnyCaseAndNumbersReadTheirLeadingPart) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    // Worked through: "0.5abc" reads as 0.5, "  -2x" reads as -2 (the leading spaces are skipped,
    // and the value is kept below 0), "12.7" becomes channel 12, "junk" reads as 0, and `Unknown`
    // is ignored.
    restore(p, wrap("<Root><gain>0.5abc</gain><PRESET>  -2x</PRESET><idxmidichannel>12.7</idxmidichannel>"
                    "<tune>junk</tune><Unknown>5</Unknown></Root>"));
    EXPECT_EQ(p.getParameterValue(paramGain), 0.5f);
    EXPECT_EQ(p.getCurrentProgram(), -2);
    EXPECT_EQ(p.getMidiChannel(), 12);
    EXPECT_EQ(p.getParameterValue(paramTune), 0.0f);
    EXPECT_EQ(p.getParameterValue(paramX), 0.0f); // missing elements leave members alone
}

TEST(ProcessorState, GarbageBlocksChangeNothing) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    p.setParameter(paramGain, 0.3f);
    juce::MemoryBlock before;
    p.getStateInformation(before);
    (void)p.takeGuiUpdate();

    juce::MemoryBlock wrongMagic = before;
    // Flipping bits of the first magic byte leaves the length and the text intact.
    static_cast<char*>(wrongMagic.getData())[0] ^= 0x55;
    // Only the header remains, with no text after it.
    juce::MemoryBlock truncated(before.getData(), 8);
    juce::MemoryBlock notXml = wrap("<Root/>");
    // The header stays valid, but the text can no longer be parsed.
    std::memcpy(static_cast<char*>(notXml.getData()) + 8, "<<<<<<<", 7);
    // JUCE's XML reader would loop for ever on this one; it is refused unread.
    const char hang[] = "<Root><Gain>0.9</Gain><?x?>text</Root>";
    juce::MemoryOutputStream hangBlock;
    // This is the header `copyXmlToBinary` writes. The length leaves out the terminating zero,
    // which is written after the text.
    hangBlock.writeInt(0x21324356);
    hangBlock.writeInt(static_cast<int>(sizeof hang - 1));
    hangBlock.write(hang, sizeof hang);
    juce::MemoryBlock processingInstruction = hangBlock.getMemoryBlock();
    for (const juce::MemoryBlock* block : {&wrongMagic, &truncated, &notXml, &processingInstruction}) {
        restore(p, *block);
        juce::MemoryBlock after;
        p.getStateInformation(after);
        // Each refused block leaves the saved document byte-for-byte as it was and raises no GUI
        // update.
        EXPECT_EQ(after, before);
        EXPECT_FALSE(p.isGuiUpdatePending());
    }
    // A null block of size zero is ignored in the same way.
    p.setStateInformation(nullptr, 0);
    EXPECT_FALSE(p.isGuiUpdatePending());
}

TEST(ProcessorState, OutputConfigurationIsDeferredAndOnlyFlaggedOnChange) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    host.prepare();
    host.process(16);
    EXPECT_FALSE(p.isOutputConfigPending());
    // Config 1 raises no flag on this stereo host, while config 0 does: only a change from what
    // already plays is flagged.
    restore(p, wrap("<Root><idxOutputConfig>1</idxOutputConfig></Root>"));
    EXPECT_FALSE(p.isOutputConfigPending());
    restore(p, wrap("<Root><idxOutputConfig>0</idxOutputConfig></Root>"));
    EXPECT_TRUE(p.isOutputConfigPending());
    EXPECT_EQ(p.getLayoutChannels(), 2); // applied by the next block
    host.process(16);
    EXPECT_EQ(p.getLayoutChannels(), 1);
}

TEST(ProcessorPrograms, NamesAndClamping) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    // Index 9 and any index out of range are all named "user".
    EXPECT_EQ(p.getProgramName(5), "fireball");
    EXPECT_EQ(p.getProgramName(9), "user");
    EXPECT_EQ(p.getProgramName(-1), "user");
    EXPECT_EQ(p.getProgramName(42), "user");
    for (int requested : {10, 127}) {
        p.setCurrentProgram(requested);
        EXPECT_EQ(p.getCurrentProgram(), 9);
    }
    p.setCurrentProgram(-1);
    EXPECT_EQ(p.getCurrentProgram(), -1);
}

TEST(ProcessorPrograms, MidiProgramChangeSelectsAndClamps) {
    HostedProcessor host;
    host.prepare();
    // The buffer is never cleared, so each block replays the earlier changes at sample 0 before
    // the new one. Because it was added last, the new number decides the program: 12 clamps to 9,
    // then 0 selects 0.
    for (auto [number, expected] : {std::pair{5, 5}, std::pair{12, 9}, std::pair{0, 0}}) {
        host.midi.addEvent(juce::MidiMessage::programChange(4, number), 0);
        host.process(32);
        EXPECT_EQ(host.processor.getCurrentProgram(), expected);
    }
}

TEST(ProcessorPrograms, UserProgramReadsTheFileOrFallsBackToFactoryZero) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    const std::string good = writePreset("user-good.texture", kPresetImageSize);
    // 8661 is not the preset size, so the file is zeros, and the problem text must name that size.
    const std::string bad = writePreset("user-bad.texture", 8661);
    p.setOtherPresetName(good);
    p.setCurrentProgram(9);
    EXPECT_EQ(p.getCurrentProgram(), 9);
    EXPECT_EQ(p.getEngine().presetImage().anchorLayers[0].gainDb, kMarkDb); // the file's

    p.setOtherPresetName(bad);
    p.setCurrentProgram(9);
    EXPECT_EQ(p.getCurrentProgram(), 9);
    // This is a separate engine on factory preset 0, so the fallback can be compared with it byte
    // by byte.
    AmbienceEngine reference(1);
    reference.loadFactoryPreset(0);
    EXPECT_EQ(std::memcmp(p.getEngine().presetImage().loopNames, reference.presetImage().loopNames,
                          sizeof reference.presetImage().loopNames),
              0);
    EXPECT_EQ(std::memcmp(p.getEngine().presetImage().anchorLayers, reference.presetImage().anchorLayers,
                          sizeof reference.presetImage().anchorLayers),
              0);
    // The failed file's name is kept, even though its content was not used.
    EXPECT_EQ(p.getOtherPresetName(), juce::String(bad));
    EXPECT_TRUE(p.getPresetProblem().contains("8661")) << p.getPresetProblem();

    // A file of the right size that fails the preset check plays the same fallback.
    const std::string zeros = writePreset("user-zeros.texture", 0);
    // The file is rewritten at the right size with all bytes zero, so it passes the size check and
    // fails the content check.
    std::ofstream(zeros, std::ios::binary) << std::string(kPresetImageSize, '\0');
    p.setOtherPresetName(zeros);
    p.setCurrentProgram(9);
    EXPECT_EQ(p.getCurrentProgram(), 9);
    EXPECT_EQ(std::memcmp(p.getEngine().presetImage().anchorLayers, reference.presetImage().anchorLayers,
                          sizeof reference.presetImage().anchorLayers),
              0);
    EXPECT_TRUE(p.getPresetProblem().contains("outside")) << p.getPresetProblem();
    p.setOtherPresetName(good);
    p.setCurrentProgram(9);
    // A successful load clears the earlier problem text.
    EXPECT_EQ(p.getPresetProblem(), "");
}

TEST(ProcessorState, PresetBeforeOtherPresetNameLoadsThePreviousFileThenTakesTheNewName) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    const std::string previous = writePreset("previous.texture", kPresetImageSize);
    p.setOtherPresetName(previous);
    // The elements are applied in document order. `Preset` loads program 9 from the name current
    // at that moment, and only then is the new name stored.
    restore(p, wrap("<Root><Preset>9</Preset><OtherPresetName>/nowhere/next.texture</OtherPresetName></Root>"));
    EXPECT_EQ(p.getCurrentProgram(), 9);
    EXPECT_EQ(p.getEngine().presetImage().anchorLayers[0].gainDb, kMarkDb); // the previous file's
    EXPECT_EQ(p.getOtherPresetName(), "/nowhere/next.texture");
}

TEST(ProcessorPrograms, SelectingTheSameProgramRestartsItsLoops) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    p.setCurrentProgram(5); // fireball plays the embedded flame loop on layer 0
    host.prepare();
    for (int block = 0; block < 8; ++block) host.process(512);
    // A reference, so the same layer is read again after the reselect.
    const auto& layer = p.getEngine().core->layerBank.layers[0];
    EXPECT_GT(layer.position, 0);
    // Selecting the current program is not skipped: the program loads again and its loops restart
    // at 0.
    p.setCurrentProgram(5);
    EXPECT_EQ(layer.position, 0);
}

// Every configuration a state names plays as saved on a host wide enough for
// all of them; one from a newer version plays Mono and is kept for the next save.
TEST(ProcessorState, SavedConfigurationsRestoreAndUnknownOnesFallBackToMono) {
    // The loop runs one past the last known index, which stands for a configuration from a newer
    // version.
    for (int config = 0; config <= kNumOutputConfigs; ++config) {
        // 16 channels is wide enough for every known configuration.
        HostedProcessor host(16);
        SylvixAudioProcessor& p = host.processor;
        host.prepare();
        restore(p, wrap("<Root><idxOutputConfig>" + juce::String(config) + "</idxOutputConfig></Root>"));
        host.process(16);
        const bool known = config < kNumOutputConfigs;
        EXPECT_EQ(p.getOutputConfig(), config);
        EXPECT_EQ(p.getLayoutChannels(), known ? kOutputConfigs[config].channels : 1) << config;
        EXPECT_EQ(p.getEngine().layoutCode, known ? config : 0) << config;
        // The unknown index is still written, so it survives the next save.
        EXPECT_TRUE(documentOf(p).contains("<idxOutputConfig>" + juce::String(config) + "</idxOutputConfig>"));
    }
}
