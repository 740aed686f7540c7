// What the strictest plug-in validators check, done through the built VST3
// and LV2 bundles as a host loads them: cold and warm opening, every sample
// rate and block size without a release between prepares, programs at
// random, state round trips and garbage states, and values no control
// produces, through automation and through a state. Every block of output is
// finite, free of denormals and below a sane ceiling.
#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "instrument/Programs.h"
#include "instrument/kivander.h"
#include "tests/plugin/HostedPlugin.h"

namespace {

using namespace kivander::test;

// Peak ceiling at the default gain (about +12 dBFS); Gain pushed beyond its
// range is held at +40 dB, so a hundred times that bounds it.
constexpr float kCeiling = 4.0f;
constexpr float kWildCeiling = 400.0f;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kExtremes[] = {kNaN, kInf, -kInf, 1e5f, -1e5f};
const float kSane[] = {0.5f, 0.5f, 0.33333f, 0.0f, 0.5f, 0.9f, 1.0f};

bool isVst3(const PluginFormat& format) { return std::string(format.name) == "VST3"; }

int numChannels(juce::AudioPluginInstance& plugin) {
    return std::max({2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()});
}

struct Level {
    float peak = 0.0f;
    double sumSquares = 0.0;
    long long samples = 0;
    float rms() const { return samples == 0 ? 0.0f : static_cast<float>(std::sqrt(sumSquares / samples)); }
};

// Plays `blocks` blocks of `blockSize` samples (0: sizes at random up to
// `maxBlock`) and checks every output sample.
testing::AssertionResult play(juce::AudioPluginInstance& plugin, int blocks, int blockSize, float ceiling,
                              Level* level = nullptr, int maxBlock = 0, juce::Random* random = nullptr) {
    juce::AudioBuffer<float> buffer(numChannels(plugin), std::max(blockSize, maxBlock));
    juce::MidiBuffer midi;
    Level local;
    Level& l = level != nullptr ? *level : local;
    for (int b = 0; b < blocks; ++b) {
        const int n = blockSize > 0 || random == nullptr ? blockSize : 1 + random->nextInt(maxBlock);
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        plugin.processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i) {
                const float v = buffer.getSample(c, i);
                if (!std::isfinite(v)) return testing::AssertionFailure() << "not finite, block " << b;
                if (v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min())
                    return testing::AssertionFailure() << "denormal, block " << b;
                if (std::fabs(v) >= ceiling)
                    return testing::AssertionFailure() << "sample " << v << " beyond " << ceiling << ", block " << b;
                l.peak = std::max(l.peak, std::fabs(v));
                l.sumSquares += static_cast<double>(v) * v;
            }
        l.samples += static_cast<long long>(n) * buffer.getNumChannels();
    }
    return testing::AssertionSuccess();
}

void setParameters(juce::AudioPluginInstance& plugin, const float (&values)[7]) {
    for (int i = 0; i < 7; ++i) findParameter(plugin, kParameterNames[i])->setValueNotifyingHost(values[i]);
}

juce::MemoryBlock hostState(juce::AudioPluginInstance& plugin) {
    juce::MemoryBlock block;
    plugin.getStateInformation(block);
    return block;
}

void restore(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& block) {
    plugin.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

// Where the plug-in's own state sits in the host's block: base64 text in
// the VST3 host's XML (followed there by JUCE's private data), a string
// literal in the LV2 host's Turtle document.
constexpr const char* kLv2StateKey = ":StateString> \"";

juce::MemoryBlock pluginStateIn(const PluginFormat& format, const juce::MemoryBlock& host) {
    juce::MemoryBlock state;
    if (isVst3(format)) {
        const auto xml = juce::AudioProcessor::getXmlFromBinary(host.getData(), static_cast<int>(host.getSize()));
        if (xml == nullptr || xml->getChildByName("IComponent") == nullptr) return {};
        state.fromBase64Encoding(xml->getChildByName("IComponent")->getAllSubText());
        if (state.getSize() < 8) return {};
        const auto textLength =
            static_cast<size_t>(juce::ByteOrder::littleEndianInt(static_cast<char*>(state.getData()) + 4));
        state.setSize(std::min(state.getSize(), 8 + textLength + 1));
        return state;
    }
    const juce::String text = host.toString();
    const int start = text.indexOf(kLv2StateKey);
    if (start < 0) return {};
    const int from = start + static_cast<int>(std::strlen(kLv2StateKey));
    state.fromBase64Encoding(text.substring(from, text.indexOfChar(from, '"')));
    return state;
}

juce::MemoryBlock withPluginState(const PluginFormat& format, const juce::MemoryBlock& host,
                                  const juce::MemoryBlock& state) {
    juce::MemoryBlock result;
    if (isVst3(format)) {
        auto xml = juce::AudioProcessor::getXmlFromBinary(host.getData(), static_cast<int>(host.getSize()));
        auto* component = xml->getChildByName("IComponent");
        component->deleteAllTextElements();
        component->addTextElement(state.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary(*xml, result);
        return result;
    }
    const juce::String text = host.toString();
    const int from = text.indexOf(kLv2StateKey) + static_cast<int>(std::strlen(kLv2StateKey));
    const juce::String replaced =
        text.substring(0, from) + state.toBase64Encoding() + text.substring(text.indexOfChar(from, '"'));
    result.append(replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    return result;
}

// The plug-in's state format: magic number, text length, the XML document.
juce::MemoryBlock pluginState(const juce::String& document) {
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*juce::parseXML(document), block);
    return block;
}

float savedValue(const juce::MemoryBlock& state, const char* name) {
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    if (xml == nullptr || xml->getChildByName(name) == nullptr) return kNaN;
    return xml->getChildByName(name)->getAllSubText().getFloatValue();
}

class HostValidation : public ::testing::TestWithParam<PluginFormat> {
protected:
    std::unique_ptr<juce::AudioPluginInstance> open(double rate = 48000.0, int block = 512) {
        // Only prepareToPlay: JUCE's VST3 host skips preparing the plug-in
        // when the instance already shows the rate and block size.
        auto plugin = loadPlugin(GetParam(), rate, block);
        if (plugin != nullptr) plugin->prepareToPlay(rate, block);
        return plugin;
    }

    const PluginFormat& format() const { return GetParam(); }

    juce::ScopedJuceInitialiser_GUI juce;
};

// The first instance in a process loads the bundle cold; later ones find it
// loaded, also after an earlier instance is gone.
TEST_P(HostValidation, OpensColdAndWarmAndEveryInstancePlays) {
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < 3; ++i) {
        plugins.push_back(open());
        ASSERT_NE(plugins.back(), nullptr) << "instance " << i;
        plugins.back()->setCurrentProgram(3 * i + 2);
        setParameters(*plugins.back(), kSane);
    }
    plugins.erase(plugins.begin());
    plugins.push_back(open());
    ASSERT_NE(plugins.back(), nullptr);
    plugins.back()->setCurrentProgram(5);
    setParameters(*plugins.back(), kSane);
    for (int round = 0; round < 40; ++round)
        for (auto& plugin : plugins) ASSERT_TRUE(play(*plugin, 1, 512, kCeiling));
    for (auto& plugin : plugins) {
        Level level;
        ASSERT_TRUE(play(*plugin, 20, 512, kCeiling, &level));
        EXPECT_GT(level.rms(), 1e-4f);
    }
}

// A host shows program 0 on a new instance: the instance plays it, from the
// pad's quiet corner, before anyone chooses a program or restores a state.
TEST_P(HostValidation, FreshInstancePlaysTheProgramItReports) {
    auto plugin = open();
    ASSERT_NE(plugin, nullptr);
    // JUCE's LV2 host lists the programs in an order of its own and cannot
    // ask which one is current, so only the VST3 host can name it.
    if (isVst3(format())) EXPECT_EQ(plugin->getProgramName(plugin->getCurrentProgram()), "liquid");
    Level level;
    ASSERT_TRUE(play(*plugin, 200, 512, kCeiling, &level)); // about 2 s
    EXPECT_GT(level.rms(), 1e-3f) << "a fresh instance is silent";
}

// One instance, prepared again for every rate and block size with no
// release in between, as hosts do when the audio device changes; zero-length
// blocks (parameter flushes) follow every prepare.
TEST_P(HostValidation, PlaysAtEveryRateAndBlockSizeWithoutReleasingBetweenPrepares) {
    const double rates[] = {22050, 44100, 48000, 88200, 96000, 192000, 384000, 1234.5678};
    juce::Random random(7);
    std::vector<int> sizes = {1, 64, 128, 256, 512, 1024, 8192, 10000};
    for (int r = 0; r < 3; ++r) sizes.push_back(2 + random.nextInt(4095));
    sizes.push_back(0); // sizes at random up to 1024, every block
    auto plugin = open();
    ASSERT_NE(plugin, nullptr);
    int prepares = 0;
    for (double rate : rates)
        for (int size : sizes) {
            const int maxBlock = size == 0 ? 1024 : size;
            plugin->prepareToPlay(rate, maxBlock);
            ++prepares;
            plugin->setCurrentProgram(random.nextInt(9));
            findParameter(*plugin, "X")->setValueNotifyingHost(random.nextFloat());
            findParameter(*plugin, "Y")->setValueNotifyingHost(random.nextFloat());
            const std::string what = std::to_string(rate) + " Hz, block " + std::to_string(size);
            ASSERT_TRUE(play(*plugin, 3, 0, kCeiling)) << what << ", empty blocks";
            // A fifth of a second, three blocks, and 4096 samples at least:
            // a plug-in instantiated afresh for the rate (LV2) starts with
            // a few hundred samples of silence, long at a rate of 1234 Hz.
            const int blocks = std::clamp(static_cast<int>(std::max(rate * 0.2, 4096.0) / maxBlock) + 1, 3, 8000);
            Level level;
            ASSERT_TRUE(play(*plugin, blocks, size, kCeiling, &level, maxBlock, &random)) << what;
            EXPECT_GT(level.peak, 0.0f) << what << ": silent";
        }
    EXPECT_EQ(prepares, 8 * 12);
}

TEST_P(HostValidation, ProgramsChosenAtRandomPlayAndReadBack) {
    auto plugin = open();
    ASSERT_NE(plugin, nullptr);
    juce::Random random(3);
    for (int pick = 0; pick < 60; ++pick) {
        // The host's index; LV2 hosts list programs in an order of their own.
        const int program = random.nextInt(10);
        plugin->setCurrentProgram(program);
        EXPECT_EQ(plugin->getCurrentProgram(), program);
        const juce::String name = plugin->getProgramName(program);
        const auto* ours = std::find_if(std::begin(kivander::kPrograms), std::end(kivander::kPrograms),
                                        [&](const kivander::ProgramInfo& p) { return name == p.name; });
        ASSERT_NE(ours, std::end(kivander::kPrograms)) << name;
        EXPECT_EQ(savedValue(pluginStateIn(format(), hostState(*plugin)), "Preset"),
                  static_cast<float>(ours - std::begin(kivander::kPrograms)));
        ASSERT_TRUE(play(*plugin, 3, 256, kCeiling)) << "program " << program;
    }
}

// Save, move every control at random, restore: every value comes back, in
// the same instance and in a fresh one, and saving again gives the same bytes.
TEST_P(HostValidation, StateRestoresEveryValueAndSavesByteIdentical) {
    auto plugin = open();
    ASSERT_NE(plugin, nullptr);
    juce::Random random(5);
    for (int round = 0; round < 10; ++round) {
        float values[7];
        for (float& v : values) v = random.nextFloat();
        setParameters(*plugin, values);
        plugin->setCurrentProgram(random.nextInt(9));
        ASSERT_TRUE(play(*plugin, 2, 512, kWildCeiling));
        const juce::MemoryBlock saved = hostState(*plugin);
        const juce::MemoryBlock savedPlugin = pluginStateIn(format(), saved);
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(savedValue(savedPlugin, kParameterNames[i]), values[i], 1e-5);

        float moved[7];
        for (float& v : moved) v = random.nextFloat();
        setParameters(*plugin, moved);
        plugin->setCurrentProgram(9);
        ASSERT_TRUE(play(*plugin, 2, 512, kWildCeiling));
        restore(*plugin, saved);
        EXPECT_EQ(hostState(*plugin), saved) << "round " << round;

        auto fresh = open();
        ASSERT_NE(fresh, nullptr);
        restore(*fresh, saved);
        const juce::MemoryBlock again = hostState(*fresh);
        EXPECT_EQ(pluginStateIn(format(), again), savedPlugin) << "round " << round;
        if (isVst3(format())) {
            EXPECT_EQ(again, saved) << "round " << round;
            for (int i = 0; i < 7; ++i)
                EXPECT_NEAR(findParameter(*fresh, kParameterNames[i])->getValue(), values[i], 1e-5);
        }
        ASSERT_TRUE(play(*fresh, 4, 512, kWildCeiling));
    }
}

// Blocks that are not a state of ours, handed to the plug-in inside an
// otherwise valid host state, and bytes handed to the host as they are:
// nothing changes.
TEST_P(HostValidation, GarbageStatesAreRefusedWithoutChange) {
    auto plugin = open();
    ASSERT_NE(plugin, nullptr);
    const float values[7] = {0.2f, 0.7f, 0.4f, 0.1f, 0.9f, 0.8f, 1.0f};
    setParameters(*plugin, values);
    plugin->setCurrentProgram(6);
    ASSERT_TRUE(play(*plugin, 2, 512, kCeiling));
    const juce::MemoryBlock saved = hostState(*plugin);
    const juce::MemoryBlock real = pluginStateIn(format(), saved);
    ASSERT_GT(real.getSize(), 100u);

    juce::Random random(9);
    std::vector<juce::MemoryBlock> garbage;
    garbage.emplace_back(8, true);
    garbage.emplace_back(64, true);
    juce::MemoryBlock wrongMagic(real);
    static_cast<char*>(wrongMagic.getData())[0] ^= 0x55;
    garbage.push_back(wrongMagic);
    juce::MemoryBlock notXml(real);
    for (size_t i = 8; i < notXml.getSize() - 1; ++i) static_cast<char*>(notXml.getData())[i] = 'x';
    garbage.push_back(notXml);
    for (int cut : {9, 20, 100, static_cast<int>(real.getSize()) - 12})
        garbage.emplace_back(real.getData(), static_cast<size_t>(cut));
    for (int i = 0; i < 20; ++i) {
        juce::MemoryBlock noise(static_cast<size_t>(1 + random.nextInt(4096)));
        random.fillBitsRandomly(noise.getData(), noise.getSize());
        garbage.push_back(noise);
    }
    for (size_t g = 0; g < garbage.size(); ++g) {
        restore(*plugin, withPluginState(format(), saved, garbage[g]));
        ASSERT_EQ(pluginStateIn(format(), hostState(*plugin)), real) << "plug-in garbage " << g;
        restore(*plugin, garbage[g]);
        ASSERT_EQ(pluginStateIn(format(), hostState(*plugin)), real) << "host garbage " << g;
        ASSERT_TRUE(play(*plugin, 2, 512, kCeiling)) << "garbage " << g;
    }
    EXPECT_EQ(hostState(*plugin), saved);
}

// Automation that no control sends: after it the output is finite, and once
// sane values return the plug-in plays as before.
TEST_P(HostValidation, ExtremeAutomationLeavesTheOutputFiniteAndThePluginWorking) {
    auto plugin = open();
    ASSERT_NE(plugin, nullptr);
    plugin->setCurrentProgram(8);
    setParameters(*plugin, kSane);
    Level before;
    ASSERT_TRUE(play(*plugin, 40, 512, kCeiling, &before));
    for (int index = 0; index < 7; ++index)
        for (float value : kExtremes) {
            const std::string what = std::string(kParameterNames[index]) + " = " + std::to_string(value);
            findParameter(*plugin, kParameterNames[index])->setValueNotifyingHost(value);
            ASSERT_TRUE(play(*plugin, 8, 512, kWildCeiling)) << what;
            findParameter(*plugin, kParameterNames[index])->setValueNotifyingHost(kSane[index]);
            ASSERT_TRUE(play(*plugin, 4, 512, kWildCeiling)) << what << ", settling";
            Level after;
            ASSERT_TRUE(play(*plugin, 96, 512, kCeiling, &after)) << what << ", then back";
            EXPECT_GT(after.rms(), before.rms() * 0.1f) << what << ": no sound after";
        }
}

TEST_P(HostValidation, ExtremeValuesInAStateLeaveTheOutputFiniteAndThePluginWorking) {
    auto plugin = open();
    ASSERT_NE(plugin, nullptr);
    plugin->setCurrentProgram(8);
    setParameters(*plugin, kSane);
    ASSERT_TRUE(play(*plugin, 4, 512, kCeiling));
    const juce::MemoryBlock sane = hostState(*plugin);
    for (const char* text : {"nan", "inf", "-inf", "1e5", "-1e5", "1e300"}) {
        juce::String document = "<Root>";
        for (const char* name : kParameterNames) document << "<" << name << ">" << text << "</" << name << ">";
        document << "<Preset>" << text << "</Preset><randomWalkOn>" << text << "</randomWalkOn>"
                 << "<randomWalkSpeedCoef>" << text << "</randomWalkSpeedCoef></Root>";
        restore(*plugin, withPluginState(format(), sane, pluginState(document)));
        ASSERT_TRUE(play(*plugin, 16, 512, kWildCeiling)) << text;
        restore(*plugin, sane);
        ASSERT_TRUE(play(*plugin, 4, 512, kWildCeiling)) << text << ", settling";
        Level after;
        ASSERT_TRUE(play(*plugin, 96, 512, kCeiling, &after)) << text << ", then back";
        EXPECT_GT(after.rms(), 1e-4f) << text << ": no sound after";
    }
}

// Every front end plays the same instrument: with the same seed, program,
// pad and configuration the hosted bundle gives exactly the samples of the C
// interface; its saved state reads back into the C interface unchanged; and
// a damaged user preset is refused by both, the plug-in falling back to
// factory program 0 as a missing file does.
TEST_P(HostValidation, PlaysTheSamplesAndStateOfTheCInterface) {
    ::setenv("KIVANDER_SEED", "7", 1);
    auto plugin = open();
    ::unsetenv("KIVANDER_SEED");
    ASSERT_NE(plugin, nullptr);
    int bonfire = -1;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        if (plugin->getProgramName(i) == "bonfire") bonfire = i;
    ASSERT_GE(bonfire, 0);
    plugin->setCurrentProgram(bonfire);
    findParameter(*plugin, "X")->setValueNotifyingHost(0.5f);
    findParameter(*plugin, "Y")->setValueNotifyingHost(0.5f);

    kivander_instance* reference = kivander_create(48000, 512, 7);
    ASSERT_NE(reference, nullptr);
    kivander_set_program(reference, 4);
    kivander_set_parameter(reference, 0, 0.5f);
    kivander_set_parameter(reference, 1, 0.5f);

    juce::AudioBuffer<float> buffer(numChannels(*plugin), 512);
    std::vector<float> left(512), right(512);
    float* planar[] = {left.data(), right.data()};
    juce::MidiBuffer midi;
    long long differing = 0;
    for (int block = 0; block < 5 * 48000 / 512; ++block) {
        buffer.clear();
        plugin->processBlock(buffer, midi);
        ASSERT_EQ(kivander_render(reference, planar, 512), 0);
        for (int i = 0; i < 512; ++i)
            differing += (buffer.getSample(0, i) != left[i]) + (buffer.getSample(1, i) != right[i]);
    }
    EXPECT_EQ(differing, 0) << "samples that differ from the C interface's in 5 s of bonfire";

    const juce::MemoryBlock state = pluginStateIn(format(), hostState(*plugin));
    ASSERT_EQ(kivander_load_state(reference, state.getData(), state.getSize()), 0);
    std::vector<char> again(kivander_save_state(reference, nullptr, 0));
    kivander_save_state(reference, again.data(), again.size());
    EXPECT_EQ(std::string(again.begin(), again.end()),
              std::string(static_cast<const char*>(state.getData()), state.getSize()));

    const juce::File damaged = juce::File::createTempFile(".texture");
    juce::MemoryBlock zeros(8660, true);
    damaged.replaceWithData(zeros.getData(), zeros.getSize());
    char why[256] = "";
    EXPECT_EQ(kivander_load_preset(reference, zeros.getData(), zeros.getSize(), why, sizeof why), -1);
    EXPECT_TRUE(juce::String(why).contains("outside")) << why;
    restore(*plugin, withPluginState(format(), hostState(*plugin),
                                     pluginState("<Root><OtherPresetName>" + damaged.getFullPathName() +
                                                 "</OtherPresetName><Preset>9</Preset><X>0</X><Y>0</Y></Root>")));
    kivander_destroy(reference);
    Level played;
    ASSERT_TRUE(play(*plugin, 40, 512, kCeiling, &played));
    damaged.deleteFile();
    // The fallback plays factory program 0 under the user program's number:
    // a normal level, nowhere near the +33 dBFS such a file once played at.
    EXPECT_EQ(savedValue(pluginStateIn(format(), hostState(*plugin)), "Preset"), 9.0f);
    EXPECT_GT(played.peak, 1e-4f);
    EXPECT_LT(played.peak, 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Formats, HostValidation, ::testing::ValuesIn(kPluginFormats),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
