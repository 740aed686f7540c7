/*
 * Exposes one instrument parameter to the host, reading and writing the instrument's value
 * directly.
 */
#include "processor/ProcessorParameter.h"

namespace kivander {

ProcessorParameter::ProcessorParameter(Instrument& instrument_, int index_)
    : AudioProcessorParameterWithID(juce::ParameterID(kParameterInfo[index_].id, 1), kParameterInfo[index_].name),
      instrument(instrument_),
      index(index_) {}

// Cuts the instrument's formatted text to the host's length limit.
juce::String ProcessorParameter::getText(float v, int maximumLength) const {
    return format(v).substring(0, maximumLength);
}

} // namespace kivander
