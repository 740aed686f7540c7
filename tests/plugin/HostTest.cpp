// Loads the built plug-in bundles through JUCE's plug-in hosting, the path a
// DAW takes, and checks what a host sees.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/plugin/HostedPlugin.h"

namespace {

using namespace kivander::test;

class HostedBundle : public ::testing::TestWithParam<PluginFormat> {
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P(HostedBundle, ShowsItsIdentityAndRendersFiniteAudio) {
    auto plugin = loadPlugin(GetParam());
    ASSERT_NE(plugin, nullptr) << GetParam().name;
    EXPECT_EQ(plugin->getName(), "Kivander");
    // Hosts may list programs and parameters in their own order (LV2 sorts them).
    ASSERT_EQ(plugin->getNumPrograms(), 10);
    juce::StringArray programs;
    for (int i = 0; i < 10; ++i) programs.add(plugin->getProgramName(i));
    for (const char* name :
         {"liquid", "bubbles", "river", "flame", "bonfire", "fireball", "wind", "breeze", "tornado", "user"})
        EXPECT_TRUE(programs.contains(name)) << name;
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());

    const float defaults[] = {0.0f, 0.0f, 0.33333f, 0.0f, 0.5f, 0.9f, 1.0f};
    for (int i = 0; i < 7; ++i) {
        const auto* p = findParameter(*plugin, kParameterNames[i]);
        ASSERT_NE(p, nullptr) << kParameterNames[i];
        EXPECT_NEAR(p->getDefaultValue(), defaults[i], 1e-5) << kParameterNames[i];
        EXPECT_NEAR(p->getValue(), defaults[i], 1e-5) << kParameterNames[i];
    }

    plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
    plugin->prepareToPlay(48000.0, 512);
    plugin->setCurrentProgram(4);
    juce::AudioBuffer<float> buffer(std::max(2, plugin->getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 40; ++block) {
        buffer.clear();
        plugin->processBlock(buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i) ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedBundle, ::testing::ValuesIn(kPluginFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// What a VST3 host lists from the class info: maker and version.
TEST(HostedVst3, ListsMakerAndVersion) {
    juce::ScopedJuceInitialiser_GUI juce;
    auto plugin = loadPlugin(vst3());
    ASSERT_NE(plugin, nullptr);
    const juce::PluginDescription description = plugin->getPluginDescription();
    EXPECT_EQ(description.manufacturerName, "Ostrelle");
    EXPECT_EQ(description.version, KIVANDER_VERSION);
}

// A VST3 host asking for an ambisonic bus gets it, as that channel set, and
// the first prepare plays the AmbiX configuration of its order: every
// channel that carries the horizon sounds, those that cannot stay silent.
TEST(HostedVst3, TakesAmbisonicBusesUpToThirdOrder) {
    juce::ScopedJuceInitialiser_GUI juce;
    for (int order = 1; order <= 3; ++order) {
        auto plugin = loadPlugin(vst3());
        ASSERT_NE(plugin, nullptr);
        const auto set = juce::AudioChannelSet::ambisonic(order);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        ASSERT_TRUE(plugin->setBusesLayout(layout)) << order;
        EXPECT_EQ(plugin->getChannelLayoutOfBus(false, 0), set) << order;
        plugin->prepareToPlay(48000.0, 512);
        plugin->setCurrentProgram(4);
        juce::AudioBuffer<float> buffer(set.size(), 512);
        juce::MidiBuffer midi;
        std::vector<double> energy(static_cast<std::size_t>(set.size()), 0.0);
        for (int block = 0; block < 100; ++block) {
            buffer.clear();
            plugin->processBlock(buffer, midi);
            for (int c = 0; c < set.size(); ++c)
                for (int i = 0; i < 512; ++i)
                    energy[static_cast<std::size_t>(c)] += std::pow(buffer.getSample(c, i), 2);
        }
        for (int c = 0; c < set.size(); ++c) {
            const int l = static_cast<int>(std::sqrt(c));
            const bool vanishes = (l + std::abs(c - l * (l + 1))) % 2 != 0;
            if (vanishes)
                EXPECT_EQ(energy[static_cast<std::size_t>(c)], 0.0) << "order " << order << " ACN " << c;
            else
                EXPECT_GT(energy[static_cast<std::size_t>(c)], 0.0) << "order " << order << " ACN " << c;
        }
        plugin->releaseResources();
    }
}

// JUCE's LV2 host keeps its own copy of parameter values, refreshed only by
// the plug-in's output events, so the round trip is checked through VST3.
TEST(HostedVst3, StateSurvivesSaveAndRestoreThroughTheHost) {
    juce::ScopedJuceInitialiser_GUI juce;
    auto first = loadPlugin(vst3());
    ASSERT_NE(first, nullptr);
    juce::Random random(11);
    for (const char* name : kParameterNames) findParameter(*first, name)->setValueNotifyingHost(random.nextFloat());
    first->setCurrentProgram(3);
    juce::MemoryBlock saved;
    first->getStateInformation(saved);

    auto second = loadPlugin(vst3());
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    for (const char* name : kParameterNames)
        EXPECT_NEAR(findParameter(*second, name)->getValue(), findParameter(*first, name)->getValue(), 1e-5) << name;
    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(again, saved);

    juce::MemoryBlock garbage(64, true);
    second->setStateInformation(garbage.getData(), static_cast<int>(garbage.getSize()));
    juce::MemoryBlock afterGarbage;
    second->getStateInformation(afterGarbage);
    EXPECT_EQ(afterGarbage, saved);
}

} // namespace
