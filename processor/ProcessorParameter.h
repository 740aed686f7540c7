#pragma once
// One host parameter: a view of the instrument's parameter of that index.
// The value is stored exactly as received, unclamped.
#include <juce_audio_processors/juce_audio_processors.h>

#include "instrument/Instrument.h"

namespace kivander {

class ProcessorParameter : public juce::AudioProcessorParameterWithID {
public:
    ProcessorParameter(Instrument& instrument, int index);

    float getValue() const override { return instrument.getParameter(index); }
    void setValue(float newValue) override { instrument.setParameter(index, newValue); }
    float getDefaultValue() const override { return kParameterInfo[index].defaultValue; }
    juce::String getText(float v, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override { return text.getFloatValue(); }

    static juce::String format(float v) { return Instrument::formatValue(v); }

private:
    Instrument& instrument;
    const int index;
};

} // namespace kivander
