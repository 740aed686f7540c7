/*
 * Picks one word out of a configuration's channel-name list.
 */
#include "instrument/OutputConfigs.h"

namespace kivander {

std::string outputChannelName(int config, int channel) {
    if (!isKnownOutputConfig(config) || channel < 0 || channel >= kOutputConfigs[config].channels) return {};
    const std::string names = kOutputConfigFacts[config].channelNames;
    std::size_t start = 0;
    // Channel 2 of "L R C LFE" starts after the second space, at "C".
    for (int c = 0; c < channel; ++c) start = names.find(' ', start) + 1;
    return names.substr(start, names.find(' ', start) - start);
}

} // namespace kivander
