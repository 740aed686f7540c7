#pragma once
// The plug-in window. It keeps no settings of its own: every control writes
// straight into the processor, and a 50 ms timer copies the processor's
// state back whenever the processor flags a change, so automation, MIDI and
// the random walk show up here and the window can close and reopen freely.
#include <array>
#include <functional>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/AltLookAndFeel.h"
#include "editor/Knob.h"
#include "editor/OptionGUI.h"
#include "editor/Pad.h"
#include "editor/UserTextureMenu.h"
#include "editor/VuMeter.h"
#include "editor/WelcomeGUI.h"
#include "instrument/Programs.h"

namespace kivander {

class SylvixAudioProcessor;

class SylvixAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public juce::Timer,
                                   public juce::Slider::Listener,
                                   public juce::Button::Listener,
                                   public juce::ComboBox::Listener,
                                   private juce::ComponentListener,
                                   private juce::FocusChangeListener {
public:
    explicit SylvixAudioProcessorEditor(SylvixAudioProcessor& processor);
    ~SylvixAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex(juce::Component& component) override;
    void timerCallback() override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragStarted(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* list) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void globalFocusChanged(juce::Component* focused) override;
    void parentHierarchyChanged() override;
    void mouseDown(const juce::MouseEvent& e) override;

    void setMidiLearn(bool on);

    // Asks the user for a preset file and calls back with it, or with an empty
    // file when cancelled. Replaceable so tests can stand in for the dialog.
    using PresetFileChooser = std::function<void(std::function<void(const juce::File&)>)>;
    PresetFileChooser choosePresetFile;

    // The picture the pad shows for the user preset: the PNG beside the file.
    juce::Image userPicture() const;

    // The look and feel lives on this component, not process-wide: with two
    // plug-in windows open, closing one must not pull it from the other.
    AltLookAndFeel lookAndFeel;
    AltLookAndFeel_transparentButton transparentLookAndFeel;

    int shownOutputConfig = -1;
    int shownProgram = 0;

    Knob sliderX;
    Pad pad;
    Spat spat;
    Knob sliderY, sliderTune, sliderAngle, sliderWidth, sliderGain;
    juce::ImageButton imageButtonON, engrenage;
    juce::TextButton aboutButton;
    juce::ImageButton imageButtonLiquid, imageButtonFire, imageButtonWind, imageButtonUser;
    std::array<std::unique_ptr<VuMeter>, 8> vuMeters;
    juce::ComboBox liquidPresetList, firePresetList, windPresetList, userPresetList;
    UserTextureMenu userTextureMenu; // the items of userPresetList after "Load..."
    juce::Label labelX, labelY, labelAngle, labelWidth, labelTune, labelGain;
    juce::Label programName; // what plays now, below the category buttons
    std::unique_ptr<OptionGUI> optionsPanel;
    std::unique_ptr<WelcomeGUI> aboutBox;

private:
    void componentVisibilityChanged(juce::Component& component) override;
    void addControls();
    void addAboutButton();
    void addCategoryButtons();
    void addMeters();
    void addPresetLists();
    void addLabels();
    void showCurrentState();
    void addPanels();
    void setUpSlider(Knob& slider, const char* name, int parameterIndex, juce::uint32 thumb, juce::uint32 track,
                     juce::uint32 fill);
    void setUpImageButton(juce::ImageButton& button, const char* name, const char* title);
    void setUpKeyboardOrder();
    void setUpPresetList(juce::ComboBox& list, const juce::StringArray& items);
    juce::ComboBox& listOf(ProgramFamily family);
    static int firstProgramOf(ProgramFamily family);
    void setUpLabel(juce::Label& label, const char* name, const char* text);
    int parameterOf(const juce::Slider* slider) const;
    void refreshFromProcessor();
    void placeMeters(int outputConfig);
    void showSpeakerPicture(int outputConfig);
    void showProgram(int program);
    void showProgramName(int program);
    void tickPlayingUserItem();
    void highlightCategory(const juce::ImageButton& selected);
    void chooseFactoryProgram(int program);
    void loadUserPresetFile(const juce::File& file);
    void deselectFactoryLists();

    SylvixAudioProcessor& processor;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::Image background;
    juce::String shownProgramName; // the program and user file the name shows
    bool focusRingShown = false;   // after Tab, until the next click

    // Keys that reach the host's or the Standalone's frame while nothing in
    // it has the focus: the first Tab there enters this window.
    struct FrameKeys : juce::KeyListener {
        explicit FrameKeys(SylvixAudioProcessorEditor& e) : editor(e) {}
        bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
        SylvixAudioProcessorEditor& editor;
    } frameKeys{*this};
    juce::Component::SafePointer<juce::Component> frame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SylvixAudioProcessorEditor)
};

// Where the file chooser starts: the first texture folder that exists (the
// user's, else the system library), else the home folder.
juce::File userPresetFolder();

} // namespace kivander
