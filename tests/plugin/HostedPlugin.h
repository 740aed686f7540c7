#pragma once
// The built bundles loaded through JUCE's plug-in hosting, the path a DAW
// takes: VST3 and LV2. The VST2 build is not hosted here: JUCE's VST2 hosting
// over the fst interface corrupts memory in the host itself. The variables
// KIVANDER_VST3_BUNDLE and KIVANDER_LV2_BUNDLE point the tests at other
// bundles, such as those an installed package put in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

namespace kivander::test {

struct PluginFormat {
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    std::function<juce::String(juce::AudioPluginFormat&)> identifier;
};

// The bundle at the path the variable names, else the one of this build.
inline juce::String bundlePath(const char* variable, const char* built) {
    const char* path = std::getenv(variable);
    return juce::String(path != nullptr && path[0] != '\0' ? path : built);
}

inline const PluginFormat kPluginFormats[] = {
    {"VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
     [](juce::AudioPluginFormat&) { return bundlePath("KIVANDER_VST3_BUNDLE", KIVANDER_VST3_BUNDLE); }},
    {"LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); },
     [](juce::AudioPluginFormat& f) {
         const juce::File bundle(bundlePath("KIVANDER_LV2_BUNDLE", KIVANDER_LV2_BUNDLE));
         f.searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), true, false);
         return juce::String(KIVANDER_LV2_URI);
     }},
};

inline const PluginFormat& vst3() { return kPluginFormats[0]; }

// Test names show the format's name.
inline void PrintTo(const PluginFormat& format, std::ostream* out) { *out << format.name; }

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const PluginFormat& format, double rate = 48000.0,
                                                             int block = 512) {
    auto pluginFormat = format.make();
    juce::OwnedArray<juce::PluginDescription> found;
    pluginFormat->findAllTypesForFile(found, format.identifier(*pluginFormat));
    if (found.isEmpty()) return nullptr;
    juce::String error;
    auto instance = pluginFormat->createInstanceFromDescription(*found[0], rate, block, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    return instance;
}

inline const char* const kParameterNames[] = {"X", "Y", "Tune", "Angle", "Width", "Gain", "On"};

// Hosts add parameters of their own (bypass, program) and may reorder ours.
inline juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const char* name) {
    for (auto* p : plugin.getParameters())
        if (p->getName(64) == name) return p;
    return nullptr;
}

} // namespace kivander::test
