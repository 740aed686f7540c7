// The bundle's entry point and factory: one plug-in, Kivander.
#include <cstring>

#include <clap/plugin-features.h>

#include "KivanderVersion.h"
#include "processor/clap/ClapPlugin.h"

namespace kivander::clap {

namespace {

// Null-terminated, as the descriptor's features list must be: the host reads entries up to the
// nullptr.
const char* const kFeatures[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                                 CLAP_PLUGIN_FEATURE_STEREO,     CLAP_PLUGIN_FEATURE_SURROUND,
                                 CLAP_PLUGIN_FEATURE_AMBISONIC,  nullptr};

// Exactly one plug-in: the count is 1, and index 0 yields the descriptor while any other index
// yields null.
const clap_plugin_factory_t kFactory = {
    [](const clap_plugin_factory_t*) -> std::uint32_t { return 1; },
    [](const clap_plugin_factory_t*, std::uint32_t index) { return index == 0 ? &kDescriptor : nullptr; },
    [](const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t* {
        // A null host, an unknown id or a host whose CLAP version is incompatible gets null
        // instead of an instance.
        if (host == nullptr || id == nullptr || std::strcmp(id, kDescriptor.id) != 0 ||
            !clap_version_is_compatible(host->clap_version))
            return nullptr;
        // The host owns the new instance from here; its destroy callback deletes it.
        return (new ClapPlugin(host))->clapPlugin();
    },
};

} // namespace

// Declared extern in the header so the factory above can use its address and id before this
// definition.
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    KIVANDER_BUNDLE_ID,
    JucePlugin_Name,
    JucePlugin_Manufacturer,
    JucePlugin_ManufacturerWebsite,
    JucePlugin_ManufacturerWebsite,
    JucePlugin_ManufacturerWebsite,
    KIVANDER_VERSION_TEXT,
    JucePlugin_Desc,
    const_cast<const char**>(kFeatures),
};

} // namespace kivander::clap

// Init always succeeds and deinit has nothing to release; all the real work happens through the
// factory.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    [](const char*) { return true; },
    [] {},
    [](const char* id) -> const void* {
        // Only the plug-in factory id is answered; any other id or a null one gets null.
        return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kivander::clap::kFactory : nullptr;
    },
};
