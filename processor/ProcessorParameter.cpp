#include "processor/ProcessorParameter.h"

#include <cstdio>

namespace kivander {

ProcessorParameter::ProcessorParameter(const juce::String& id, const juce::String& displayName, float defaultValue_,
                                       ChangeHandler onChange_)
    : AudioProcessorParameterWithID(juce::ParameterID(id, 1), displayName),
      value(defaultValue_),
      defaultValue(defaultValue_),
      onChange(std::move(onChange_)) {}

void ProcessorParameter::setValue(float newValue) {
    value.store(newValue, std::memory_order_relaxed);
    onChange(newValue);
}

juce::String ProcessorParameter::getText(float v, int maximumLength) const {
    return format(v).substring(0, maximumLength);
}

juce::String ProcessorParameter::format(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

} // namespace kivander
