#pragma once
// Every label of the window is set up the same way: a plain read-only text
// whose (never shown) text editor is black on transparent.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kivander {

inline void setUpLabel(juce::Label& label, const char* name, const char* text, float height,
                       juce::Justification justification, juce::Colour textColour) {
    label.setName(name);
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(height, juce::Font::plain));
    label.setJustificationType(justification);
    label.setEditable(false, false, false);
    label.setColour(juce::Label::textColourId, textColour);
    label.setColour(juce::TextEditor::textColourId, juce::Colour(0xff000000));
    label.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
}

} // namespace kivander
