#pragma once
// A channel's output level as a thin bar beside its speaker icon: the lower
// part of a colour scale, as tall as the level.
#include <array>
#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kivander {

class VuMeter : public juce::Component {
public:
    // readLevel gives the channel's level, 0..1, each time the meter paints.
    VuMeter(std::function<float()> readLevel, int channel);
    ~VuMeter() override = default;

    void paint(juce::Graphics& g) override;
    void resized() override {}

    int getChannel() const { return channel; }

private:
    const std::function<float()> readLevel;
    juce::Image picture;
    const int channel;
};

// Where the meter of each output channel stands for an output configuration:
// the top-left corner in editor pixels, or none for channels the
// configuration does not have or does not meter. The LFE, which has no
// icon, shares the top-left cell; a sound field meters its W channel alone.
struct MeterPlace {
    bool used;
    juce::Point<int> topLeft;
};
std::array<MeterPlace, 8> meterPlaces(int outputConfig);

// How many output channels a configuration shows meters for.
int meteredChannels(int outputConfig);

} // namespace kivander
