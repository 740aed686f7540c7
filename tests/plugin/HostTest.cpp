// Loads the built plug-in bundles through JUCE's plug-in hosting, the path a
// DAW takes, and checks what a host sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

struct Format {
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    std::function<juce::String(juce::AudioPluginFormat&)> identifier;
};

std::unique_ptr<juce::AudioPluginInstance> load(const Format& format) {
    auto pluginFormat = format.make();
    juce::OwnedArray<juce::PluginDescription> found;
    pluginFormat->findAllTypesForFile(found, format.identifier(*pluginFormat));
    if (found.isEmpty()) return nullptr;
    juce::String error;
    auto instance = pluginFormat->createInstanceFromDescription(*found[0], 48000.0, 512, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

const char* const kParameterNames[] = {"X", "Y", "Tune", "Angle", "Width", "Gain", "On"};

// Hosts add parameters of their own (bypass, program) and may reorder ours.
juce::AudioProcessorParameter* find(juce::AudioPluginInstance& plugin, const char* name) {
    for (auto* p : plugin.getParameters())
        if (p->getName(64) == name) return p;
    return nullptr;
}

class HostedBundle : public ::testing::TestWithParam<Format> {
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P(HostedBundle, ShowsItsIdentityAndRendersFiniteAudio) {
    auto plugin = load(GetParam());
    ASSERT_NE(plugin, nullptr) << GetParam().name;
    EXPECT_EQ(plugin->getName(), "Kivander");
    // Hosts may list programs and parameters in their own order (LV2 sorts them).
    ASSERT_EQ(plugin->getNumPrograms(), 10);
    juce::StringArray programs;
    for (int i = 0; i < 10; ++i) programs.add(plugin->getProgramName(i));
    for (const char* name : {"liquid", "bubbles", "river", "flame", "bonfire", "fireball", "wind", "breeze", "tornado", "user"})
        EXPECT_TRUE(programs.contains(name)) << name;
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());

    const float defaults[] = {0.0f, 0.0f, 0.33333f, 0.0f, 0.5f, 0.9f, 1.0f};
    for (int i = 0; i < 7; ++i) {
        const auto* p = find(*plugin, kParameterNames[i]);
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
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
    }
    plugin->releaseResources();
}

const Format kFormats[] = {
    {"VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
     [](juce::AudioPluginFormat&) { return juce::String(KIVANDER_VST3_BUNDLE); }},
    {"LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); },
     [](juce::AudioPluginFormat& f) {
         f.searchPathsForPlugins(juce::FileSearchPath(juce::File(KIVANDER_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                                 true, false);
         return juce::String(KIVANDER_LV2_URI);
     }},
};

INSTANTIATE_TEST_SUITE_P(Formats, HostedBundle, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// JUCE's LV2 host keeps its own copy of parameter values, refreshed only by
// the plug-in's output events, so the round trip is checked through VST3.
TEST(HostedVst3, StateSurvivesSaveAndRestoreThroughTheHost) {
    juce::ScopedJuceInitialiser_GUI juce;
    auto first = load(kFormats[0]);
    ASSERT_NE(first, nullptr);
    juce::Random random(11);
    for (const char* name : kParameterNames) find(*first, name)->setValueNotifyingHost(random.nextFloat());
    first->setCurrentProgram(3);
    juce::MemoryBlock saved;
    first->getStateInformation(saved);

    auto second = load(kFormats[0]);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    for (const char* name : kParameterNames)
        EXPECT_NEAR(find(*second, name)->getValue(), find(*first, name)->getValue(), 1e-5) << name;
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
