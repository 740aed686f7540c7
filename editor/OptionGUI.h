#pragma once
// The options panel over the right part of the window: output
// configuration, random walk, MIDI channel, MIDI learn and the controller
// assignments. Every control writes straight into the processor; a click
// on an empty spot closes the panel.
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/AltLookAndFeel.h"
#include "engine/SpeakerLayout.h"

namespace kivander {

class SylvixAudioProcessor;

class OptionGUI : public juce::Component,
                  public juce::Timer,
                  public juce::Button::Listener,
                  public juce::ComboBox::Listener {
public:
    // setMidiLearn is the editor's: learn mode also marks its sliders.
    OptionGUI(SylvixAudioProcessor& processor, std::function<void(bool)> setMidiLearn);
    ~OptionGUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* list) override;

    juce::TextButton closeButton;
    juce::ComboBox outputConfigList;
    juce::Label outputConfigCaption;
    juce::ComboBox midiChannelList;
    juce::Label midiChannelCaption;
    juce::Label labelX, labelY, labelTune, labelGain, labelAngle;
    juce::TextButton unlearnButton;
    juce::Label labelWidth;
    juce::TextButton buttonMIDILearn;
    juce::Label assignmentsCaption;
    juce::ComboBox randomWalkTypeList;
    juce::Label randomWalkCaption;
    juce::ComboBox randomWalkSpeedList;
    juce::Label typeCaption, speedCaption;
    juce::ComboBox randomWalkOnList;

private:
    void showOutputConfigs();
    void setUpLabel(juce::Label& label, const char* name, const char* text, float height,
                    juce::Justification justification);
    void setUpList(juce::ComboBox& list);
    void setUpButton(juce::TextButton& button, const char* name, const char* text);

    AltLookAndFeel_transparentButton transparentLookAndFeel;
    SylvixAudioProcessor& processor;
    std::function<void(bool)> setMidiLearn;
    int shownHostChannels = -1;
};

} // namespace kivander
