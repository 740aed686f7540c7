/*
 * Builds the options panel that lies over the editor. It holds the output configuration list, MIDI
 * channel, random walk on/type/speed, MIDI Learn and Unlearn All buttons, and one label per
 * learnable parameter showing its controller. The constructor creates and places the widgets, then
 * fills the lists from the processor. comboBoxChanged writes list choices back to the processor. A
 * 20 ms timer refreshes the output list, the random walk on/off list and the assignment labels. An
 * invisible close button under everything hides the panel. The MIDI Learn toggle is passed out
 * through the setMidiLearn callback.
 */
#include "editor/OptionGUI.h"

#include "editor/Labels.h"
#include "processor/SylvixAudioProcessor.h"

namespace kivander {

namespace {

// Every edge counts as connected, so setUpButton's buttons have square corners.
constexpr int kAllEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight |
                          juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;

// The list shows the configurations in the table's order, item id = index + 1,
// the same numbers saved states and the renderer use; unknown values show Mono.
int listIndexOfOutputConfig(int config) { return isKnownOutputConfig(config) ? config : 0; }

// Whether a host with this many output channels can play a configuration; a
// width no configuration has enables none.
bool outputConfigFits(const OutputConfig& config, int hostChannels) {
    // If no configuration has exactly the host's channel count, all are disabled. Otherwise each
    // one needing no more channels than the host is enabled.
    bool known = false;
    for (const OutputConfig& c : kOutputConfigs) known = known || c.channels == hostChannels;
    return known && config.channels <= hostChannels;
}

juce::String assignmentLine(const char* name, int controller) {
    // Gives for example "Gain : CC 7", or "Gain : N/A " when the parameter has no controller (-1).
    return juce::String(name) + (controller == -1 ? " : N/A " : " : CC " + juce::String(controller));
}

} // namespace

OptionGUI::OptionGUI(SylvixAudioProcessor& p, std::function<void(bool)> learn)
    : processor(p), setMidiLearn(std::move(learn)) {
    // Fully transparent in both states. It is added first, so it lies under every later child and
    // takes only the clicks they leave.
    setUpHiddenButton(closeButton, "closeButton", 0x00ffffff, 0x00ffffff, this);
    closeButton.setTitle("Close options");
    closeButton.setWantsKeyboardFocus(false); // Escape closes the panel from the keyboard
    addAndMakeVisible(closeButton);

    outputConfigList.setName("presetList");
    outputConfigList.setTitle("Output channels");
    outputConfigList.setDescription("Output channels");
    setUpList(outputConfigList);
    setUpLabel(outputConfigCaption, "labelOutputConfig", "Output channels", 13.0f, juce::Justification::centred);
    midiChannelList.setName("presetList");
    midiChannelList.setTitle("MIDI channel");
    midiChannelList.setDescription("MIDI channel");
    setUpList(midiChannelList);
    // Ids put "All" at index 0 and channel n at index n. The selected index is therefore the
    // channel number, with 0 meaning all, and comboBoxChanged passes it to setMidiChannel as is.
    midiChannelList.addItem("All", 1);
    for (int channel = 1; channel <= 16; ++channel) midiChannelList.addItem(juce::String(channel), channel + 1);
    setUpLabel(midiChannelCaption, "midiChannel", "MIDI channel", 13.0f, juce::Justification::centred);
    setUpLabel(labelX, "labelX", "X: N/A", 11.0f, juce::Justification::centredLeft);
    setUpLabel(labelY, "labelY", "Y: N/A", 11.0f, juce::Justification::centredLeft);
    setUpLabel(labelTune, "labelTune", "Tune: N/A", 11.0f, juce::Justification::centredLeft);
    setUpLabel(labelGain, "labelGain", "Gain: N/A", 11.0f, juce::Justification::centredLeft);
    setUpLabel(labelAngle, "labelAngle", "Angle: N/A", 11.0f, juce::Justification::centredLeft);
    setUpButton(unlearnButton, "unlearnButton", "Unlearn All");
    setUpLabel(labelWidth, "labelWidth", "Width: N/A", 11.0f, juce::Justification::centredLeft);
    setUpButton(buttonMIDILearn, "buttonMIDILearn", "MIDI Learn");
    setUpLabel(assignmentsCaption, "midiChannel", "Controller assignments", 13.0f, juce::Justification::centred);
    randomWalkTypeList.setName("presetList");
    randomWalkTypeList.setTitle("Random walk type");
    randomWalkTypeList.setDescription("Random walk type");
    setUpList(randomWalkTypeList);
    // The processor receives the item's index as a float: brownian 0, mixed 1, linear 2.
    randomWalkTypeList.addItem("brownian", 1);
    randomWalkTypeList.addItem("mixed", 2);
    randomWalkTypeList.addItem("linear", 3);
    setUpLabel(randomWalkCaption, "labelOutputConfig", "Random walk", 13.0f, juce::Justification::centred);
    randomWalkSpeedList.setName("presetList");
    randomWalkSpeedList.setTitle("Random walk speed");
    randomWalkSpeedList.setDescription("Random walk speed");
    setUpList(randomWalkSpeedList);
    // Ids 1 to 10 are indices 0 to 9, so the speed shown as "1" reaches the processor as 0.
    for (int speed = 1; speed <= 10; ++speed) randomWalkSpeedList.addItem(juce::String(speed), speed);
    setUpLabel(typeCaption, "labelOutputConfig", "Type", 11.0f, juce::Justification::centred);
    setUpLabel(speedCaption, "labelOutputConfig", "Speed", 11.0f, juce::Justification::centred);
    randomWalkOnList.setName("presetList");
    randomWalkOnList.setTitle("Random walk");
    randomWalkOnList.setDescription("Random walk");
    setUpList(randomWalkOnList);
    randomWalkOnList.addItem("off", 1);
    randomWalkOnList.addItem("on", 2);

    setSize(550, 310);
    // The look is reset in the destructor, before the panel's members are destroyed.
    closeButton.setLookAndFeel(&transparentLookAndFeel);
    // Toggling makes getToggleState report whether learning is on when buttonClicked forwards it.
    buttonMIDILearn.setClickingTogglesState(true);

    // Speaker layouts first, the sound fields apart under their own heading.
    outputConfigList.addSectionHeading("Speakers");
    // Headings take no id and no item index, so item i keeps index i, matching the configuration's
    // number.
    for (int i = 0; i < kNumOutputConfigs; ++i) {
        if (i == kFirstAmbisonicConfig) outputConfigList.addSectionHeading("Sound field");
        outputConfigList.addItem(kOutputConfigs[i].label, i + 1);
    }
    // A configuration not chosen yet (-1) becomes Mono. One the host's bus
    // picked is shown, not written back, so that it stays the bus's.
    if (!isKnownOutputConfig(processor.getOutputConfig())) processor.setOutputConfig(0);
    showOutputConfigs();

    // The change notifications write the same values back.
    midiChannelList.setSelectedItemIndex(processor.getMidiChannel(), juce::sendNotificationAsync);
    // The processor stores these values as floats; the cast truncates, so 1.0 selects index 1
    // ("on").
    randomWalkOnList.setSelectedItemIndex(static_cast<int>(processor.getRandomWalkOn()), juce::sendNotificationAsync);
    randomWalkTypeList.setSelectedItemIndex(static_cast<int>(processor.getRandomWalkType()),
                                            juce::sendNotificationAsync);
    randomWalkSpeedList.setSelectedItemIndex(static_cast<int>(processor.getRandomWalkSpeed()),
                                             juce::sendNotificationAsync);
    // Refreshes from the processor 50 times a second.
    startTimer(20);
}

OptionGUI::~OptionGUI() { closeButton.setLookAndFeel(nullptr); }

void OptionGUI::setUpLabel(juce::Label& label, const char* name, const char* text, float height,
                           juce::Justification justification) {
    // Labels get near-white text and are added as children here, so callers need not add them.
    kivander::setUpLabel(label, name, text, height, justification, juce::Colour(0xfffcfcfc));
    addAndMakeVisible(label);
}

// Lists are read-only and blank when nothing is selected. This panel listens to all of them and
// tells them apart by pointer in comboBoxChanged.
void OptionGUI::setUpList(juce::ComboBox& list) {
    list.setEditableText(false);
    list.setJustificationType(juce::Justification::centredLeft);
    list.setTextWhenNothingSelected({});
    list.setTextWhenNoChoicesAvailable("(no choices)");
    list.addListener(this);
    addAndMakeVisible(list);
}

// Black face with white text whether on or off; connected edges keep it square.
void OptionGUI::setUpButton(juce::TextButton& button, const char* name, const char* text) {
    button.setName(name);
    button.setButtonText(text);
    button.setConnectedEdges(kAllEdges);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff000000));
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff000000));
    button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xffffffff));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffffffff));
    button.addListener(this);
    addAndMakeVisible(button);
}

// Only the square over the pad is darkened; the speaker display shows
// through the rest, where the invisible close button takes the clicks.
void OptionGUI::paint(juce::Graphics& g) {
    g.setColour(juce::Colour(0x90000000));
    // The 280 px square spans x 270 to 550 and y 30 to 310, the panel's right-hand part.
    g.fillRect(270, 30, 280, 280);
}

void OptionGUI::resized() {
    // Covers the whole 550 × 310 panel, so any click outside the lists and buttons closes it.
    closeButton.setBounds(0, 0, 550, 310);
    outputConfigList.setBounds(339, 76, 143, 16);
    outputConfigCaption.setBounds(342, 49, 142, 24);
    midiChannelList.setBounds(296, 227, 70, 16);
    midiChannelCaption.setBounds(292, 200, 76, 24);
    labelX.setBounds(381, 224, 82, 24);
    labelY.setBounds(463, 224, 82, 24);
    labelTune.setBounds(381, 270, 82, 24);
    labelGain.setBounds(463, 270, 82, 24);
    labelAngle.setBounds(381, 246, 82, 24);
    unlearnButton.setBounds(296, 273, 70, 16);
    labelWidth.setBounds(463, 248, 82, 24);
    buttonMIDILearn.setBounds(296, 250, 70, 16);
    assignmentsCaption.setBounds(375, 200, 158, 24);
    randomWalkTypeList.setBounds(349, 145, 70, 16);
    randomWalkCaption.setBounds(338, 118, 142, 24);
    randomWalkSpeedList.setBounds(462, 145, 36, 16);
    typeCaption.setBounds(297, 141, 78, 24);
    speedCaption.setBounds(419, 141, 55, 24);
    randomWalkOnList.setBounds(462, 122, 36, 16);
}

// The list follows the processor, whose outputs and configuration the host's
// bus (or the Standalone's device) may change while the panel exists.
void OptionGUI::showOutputConfigs() {
    // Item enabling is recomputed only when the host's channel count changes. The selection is set
    // again on every call, without notification, so comboBoxChanged does not write it back.
    const int hostChannels = processor.getTotalNumOutputChannels();
    if (hostChannels != shownHostChannels) {
        shownHostChannels = hostChannels;
        for (int i = 0; i < kNumOutputConfigs; ++i)
            outputConfigList.setItemEnabled(i + 1, outputConfigFits(kOutputConfigs[i], hostChannels));
    }
    // An unknown configuration shows as index 0, Mono.
    outputConfigList.setSelectedItemIndex(listIndexOfOutputConfig(processor.getOutputConfig()),
                                          juce::dontSendNotification);
}

void OptionGUI::timerCallback() {
    showOutputConfigs();
    // Re-read every tick without notification, so a change on the processor's side shows without
    // being written back.
    randomWalkOnList.setSelectedItemIndex(static_cast<int>(processor.getRandomWalkOn()), juce::dontSendNotification);
    const auto controller = [this](int parameter) { return processor.getMidiController(parameter); };
    labelX.setText(assignmentLine("X", controller(paramX)), juce::dontSendNotification);
    labelY.setText(assignmentLine("Y", controller(paramY)), juce::dontSendNotification);
    labelTune.setText(assignmentLine("Tune", controller(paramTune)), juce::dontSendNotification);
    labelGain.setText(assignmentLine("Gain", controller(paramGain)), juce::dontSendNotification);
    labelAngle.setText(assignmentLine("Angle", controller(paramAngle)), juce::dontSendNotification);
    labelWidth.setText(assignmentLine("Width", controller(paramWidth)), juce::dontSendNotification);
}

void OptionGUI::buttonClicked(juce::Button* button) {
    // Closing only hides the panel; its widgets and timer stay alive.
    if (button == &closeButton)
        setVisible(false);
    else if (button == &unlearnButton)
        processor.unlearnAll();
    else if (button == &buttonMIDILearn && setMidiLearn)
        setMidiLearn(buttonMIDILearn.getToggleState());
}

void OptionGUI::comboBoxChanged(juce::ComboBox* list) {
    // The index counts items only, so it lines up with the ids set in the constructor; it is -1
    // when nothing is selected.
    const int i = list->getSelectedItemIndex();
    if (list == &outputConfigList) {
        // The user's choice, which then stays through the host's bus changes.
        processor.setOutputConfig(isKnownOutputConfig(i) ? i : 0);
    } else if (list == &midiChannelList) {
        processor.setMidiChannel(i);
    } else if (list == &randomWalkTypeList) {
        processor.setRandomWalkType(static_cast<float>(i));
    } else if (list == &randomWalkSpeedList) {
        processor.setRandomWalkSpeed(static_cast<float>(i));
    } else if (list == &randomWalkOnList) {
        processor.setRandomWalkOn(static_cast<float>(i));
    }
}

} // namespace kivander
