// The Windows VST3 bundle loaded through JUCE's VST3 hosting, the path a
// Windows DAW takes; run under Wine. Usage:
//   windows_host_tests <Kivander.vst3> <Linux bonfire render.wav> <silent.texture> [gtest options]
// where silent.texture is a texture that plays nothing, at a path with
// letters outside ASCII.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#define NOMINMAX
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs

namespace {

juce::String bundlePath;
juce::String linuxRenderPath;
juce::String silentTexturePath;

const char* const kParameterNames[] = {"X", "Y", "Tune", "Angle", "Width", "Gain", "On"};
const char* const kProgramNames[] = {"liquid",   "bubbles", "river",  "flame",   "bonfire",
                                     "fireball", "wind",    "breeze", "tornado", "user"};
constexpr int kBonfire = 4;
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::unique_ptr<juce::AudioPluginInstance> loadPlugin() {
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundlePath);
    if (found.isEmpty()) return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*found[0], kRate, kBlock, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const char* name) {
    for (auto* p : plugin.getParameters())
        if (p->getName(64) == name) return p;
    return nullptr;
}

// Plays `seconds` of stereo from the instance as it is set; every sample must be finite.
juce::AudioBuffer<float> play(juce::AudioPluginInstance& plugin, double seconds) {
    plugin.setPlayConfigDetails(2, 2, kRate, kBlock);
    plugin.prepareToPlay(kRate, kBlock);
    const int frames = static_cast<int>(seconds * kRate);
    juce::AudioBuffer<float> out(2, frames);
    juce::AudioBuffer<float> block(std::max(2, plugin.getTotalNumOutputChannels()), kBlock);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += kBlock) {
        block.clear();
        plugin.processBlock(block, midi);
        const int n = std::min(kBlock, frames - start);
        for (int c = 0; c < 2; ++c) out.copyFrom(c, start, block, c, 0, n);
    }
    plugin.releaseResources();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i) EXPECT_TRUE(std::isfinite(out.getSample(c, i))) << c << " " << i;
    return out;
}

double rmsDb(const juce::AudioBuffer<float>& b) {
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i) sum += double(b.getSample(c, i)) * b.getSample(c, i);
    return 10.0 * std::log10(sum / (double(b.getNumChannels()) * b.getNumSamples()) + 1e-30);
}

class WindowsVst3 : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(WindowsVst3, ShowsItsIdentityParametersAndPrograms) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr) << bundlePath;
    EXPECT_EQ(plugin->getName(), "Kivander");
    const juce::PluginDescription description = plugin->getPluginDescription();
    EXPECT_EQ(description.manufacturerName, "Ostrelle");
    EXPECT_EQ(description.version, KIVANDER_VERSION);
    EXPECT_TRUE(description.isInstrument);

    const float defaults[] = {0.0f, 0.0f, 0.33333f, 0.0f, 0.5f, 0.9f, 1.0f};
    for (int i = 0; i < 7; ++i) {
        const auto* p = findParameter(*plugin, kParameterNames[i]);
        ASSERT_NE(p, nullptr) << kParameterNames[i];
        EXPECT_NEAR(p->getDefaultValue(), defaults[i], 1e-5) << kParameterNames[i];
    }
    ASSERT_EQ(plugin->getNumPrograms(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(plugin->getProgramName(i), kProgramNames[i]);
}

TEST_F(WindowsVst3, StateSurvivesSaveAndRestoreByteForByte) {
    auto first = loadPlugin();
    ASSERT_NE(first, nullptr);
    juce::Random random(11);
    for (const char* name : kParameterNames) findParameter(*first, name)->setValueNotifyingHost(random.nextFloat());
    first->setCurrentProgram(3);
    juce::MemoryBlock saved;
    first->getStateInformation(saved);

    auto second = loadPlugin();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(again, saved);
}

TEST_F(WindowsVst3, FreshInstanceIsAudible) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_GT(rmsDb(play(*plugin, 2.0)), -60.0);
}

// A hosted instance takes its seed from the clock, so its bonfire is another
// take of the Linux render: the same program at the same place must play at
// the same loudness. (Seeded renders are compared sample by sample through
// kivander-render.)
TEST_F(WindowsVst3, BonfirePlaysAtTheLevelOfTheLinuxRender) {
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(linuxRenderPath)));
    ASSERT_NE(reader, nullptr) << linuxRenderPath;
    juce::AudioBuffer<float> reference(2, static_cast<int>(reader->lengthInSamples));
    reader->read(&reference, 0, reference.getNumSamples(), 0, true, true);

    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setCurrentProgram(kBonfire);
    findParameter(*plugin, "X")->setValueNotifyingHost(0.5f);
    findParameter(*plugin, "Y")->setValueNotifyingHost(0.5f);
    const auto windows = play(*plugin, reference.getNumSamples() / kRate);
    EXPECT_NEAR(rmsDb(windows), rmsDb(reference), KIVANDER_LEVEL_TOLERANCE_DB);
}

// The instance's state as a host keeps it, with the plug-in's own document
// (the first thing in its component's state) set to play the user program
// from `texture`.
juce::MemoryBlock statePlaying(juce::AudioPluginInstance& plugin, const juce::String& texture) {
    juce::MemoryBlock saved;
    plugin.getStateInformation(saved);
    auto host = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    auto* component = host != nullptr ? host->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock bytes;
    if (component == nullptr || !bytes.fromBase64Encoding(component->getAllSubText()) || bytes.getSize() < 8) return {};
    const auto* data = static_cast<const char*>(bytes.getData());
    const auto length = static_cast<std::size_t>(juce::ByteOrder::littleEndianInt(data + 4));
    if (8 + length + 1 > bytes.getSize()) return {};
    std::string document(data + 8, length);
    const auto replace = [&document](const std::string& from, const std::string& to) {
        const std::size_t at = document.find(from);
        if (at != std::string::npos) document.replace(at, from.size(), to);
        return at != std::string::npos;
    };
    if (!replace("<OtherPresetName></OtherPresetName>",
                 "<OtherPresetName>" + texture.toStdString() + "</OtherPresetName>") ||
        !replace("<Preset>0</Preset>", "<Preset>9</Preset>"))
        return {};
    juce::MemoryOutputStream changed;
    changed.write(data, 4); // the document's magic number
    changed.writeInt(static_cast<int>(document.size()));
    changed.write(document.data(), document.size() + 1);
    changed.write(data + 8 + length + 1, bytes.getSize() - (8 + length + 1)); // the wrapper's own data
    component->deleteAllTextElements();
    component->addTextElement(changed.getMemoryBlock().toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(*host, state);
    return state;
}

// A saved session names the user's texture by its path; a path with letters
// outside ASCII plays that texture, not the fallback a missing file gets.
TEST_F(WindowsVst3, PlaysATextureFromAPathOutsideAscii) {
    for (const bool present : {true, false}) {
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        const juce::String path = present ? silentTexturePath : silentTexturePath + ".missing";
        const juce::MemoryBlock state = statePlaying(*plugin, path);
        ASSERT_FALSE(state.isEmpty());
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_EQ(plugin->getCurrentProgram(), 9);
        const double level = rmsDb(play(*plugin, 1.0));
        if (present)
            EXPECT_LT(level, -100.0) << path << " did not play";
        else
            EXPECT_GT(level, -60.0) << "a missing " << path << " is not the audible fallback";
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The paths from the wide command line: Windows gives argv in the ANSI
    // code page, which cannot spell every name.
    juce::StringArray paths;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            if (const juce::String arg(wide[i]); !arg.startsWith("--gtest")) paths.add(arg);
        LocalFree(wide);
    }
    if (argc != 4 || paths.size() != 3) {
        std::fprintf(stderr,
                     "usage: windows_host_tests <Kivander.vst3> <bonfire.wav> <silent.texture> [gtest options]\n");
        return 2;
    }
    bundlePath = paths[0];
    linuxRenderPath = paths[1];
    silentTexturePath = paths[2];
    return RUN_ALL_TESTS();
}
