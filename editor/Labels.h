#pragma once
// Every label of the window is set up the same way: a plain read-only text
// whose (never shown) text editor is black on transparent. So is every
// invisible button (the about area over the title bar, the panels' close
// areas): a text button without text, square on all four edges.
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

inline void setUpHiddenButton(juce::TextButton& button, const char* name, juce::uint32 colour, juce::uint32 onColour,
                              juce::Button::Listener* listener) {
    button.setName(name);
    button.setButtonText({});
    button.setConnectedEdges(juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight |
                             juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(colour));
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(onColour));
    button.addListener(listener);
}

} // namespace kivander
