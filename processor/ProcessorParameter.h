#pragma once
// One host parameter. The value is stored exactly as received, unclamped;
// the processor reacts to every change.
#include <atomic>
#include <functional>

#include <juce_audio_processors/juce_audio_processors.h>

namespace kivander {

class ProcessorParameter : public juce::AudioProcessorParameterWithID {
public:
    using ChangeHandler = std::function<void(float)>;

    ProcessorParameter(const juce::String& id, const juce::String& displayName, float defaultValue,
                       ChangeHandler onChange);

    float getValue() const override { return value.load(std::memory_order_relaxed); }
    void setValue(float newValue) override;
    float getDefaultValue() const override { return defaultValue; }
    juce::String getText(float v, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }

    // "%g": six significant digits, no trailing zeros.
    static juce::String format(float v);

private:
    std::atomic<float> value;
    const float defaultValue;
    const ChangeHandler onChange;
};

} // namespace kivander
