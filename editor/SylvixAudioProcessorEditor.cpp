/*
 * Builds the plugin window and keeps it in step with the processor. Controls write straight to the
 * processor: the knobs through sliderValueChanged inside begin/end gestures, the category buttons
 * through hidden preset lists whose pop-up choices reach comboBoxChanged, and the pad and speaker
 * display by themselves. The other direction runs on a 50 ms timer: when the processor flags a GUI
 * update, refreshFromProcessor copies parameters, program and output configuration back without
 * sending notifications. The editor also moves keyboard focus across the window and the host's
 * frame, draws the focus ring and the MIDI learn marks, and checks user texture files before
 * loading them.
 */
#include "editor/SylvixAudioProcessorEditor.h"

#include <BinaryData.h>

#include "editor/Labels.h"
#include "engine/TextureFolders.h"
#include "instrument/PresetCheck.h"
#include "processor/SylvixAudioProcessor.h"

namespace kivander {

namespace {

// ImageCache keeps decoded images, so repeated calls with the same data reuse one decoding.
juce::Image embedded(const void* data, int size) { return juce::ImageCache::getFromMemory(data, size); }
// Pairs a BinaryData resource with its size constant, matched by name.
#define KIVANDER_IMAGE(name) embedded(BinaryData::name, BinaryData::name##Size)

// The speaker picture of each output configuration, a sound-field view for
// the ambisonic ones; unknown ones show Mono's.
juce::Image speakerPicture(int outputConfig) {
    int size = 0;
    const char* data = BinaryData::getNamedResource(outputConfigFacts(outputConfig).picture, size);
    jassert(data != nullptr); // the configuration table names a picture that is not embedded
    // A missing picture gives an invalid image, which Spat::paint then skips.
    return data != nullptr ? embedded(data, size) : juce::Image();
}

constexpr juce::uint32 kTextColour = 0xff525252;
constexpr juce::uint32 kTransparent = 0x00000000;
constexpr juce::uint32 kProgramNameColour = 0xffe8e8e8;
constexpr juce::uint32 kLearnColour = 0xffe10035;

} // namespace

// The file chooser starts in the first texture folder that exists, or else in the home folder.
juce::File userPresetFolder() {
    for (const std::string& path : textureFolders())
        if (const juce::File folder(juce::String::fromUTF8(path.c_str())); folder.isDirectory()) return folder;
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

SylvixAudioProcessorEditor::SylvixAudioProcessorEditor(SylvixAudioProcessor& p)
    : AudioProcessorEditor(p), pad(&p), spat(&p), processor(p) {
    setLookAndFeel(&lookAndFeel);
    // Tab cycles through the window's own controls; the window itself takes
    // focus so that the first Tab in a host's or the Standalone's frame
    // reaches them.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus(true);

    addControls();
    addAboutButton();
    addCategoryButtons();
    addMeters();
    addPresetLists();
    addLabels();
    // The lists are never seen, only their pop-up menus.
    for (juce::ComboBox* list : {&liquidPresetList, &firePresetList, &windPresetList, &userPresetList})
        list->setVisible(false);

    // The window is fixed at 740 by 310, the size that paint and resized lay out.
    background = KIVANDER_IMAGE(bg_editor_jpg);
    setSize(740, 310);

    // Shows the processor's program and output configuration before the first timer tick; the
    // async notification from showProgram finishes the work later.
    showCurrentState();
    addPanels();

    // The chooser is kept in fileChooser so it lives until the asynchronous dialog closes. A
    // cancel yields an empty File, which loadUserPresetFile treats as no choice.
    choosePresetFile = [this](std::function<void(const juce::File&)> done) {
        fileChooser =
            std::make_unique<juce::FileChooser>("Choose a preset file", userPresetFolder(), "*.texture", true);
        fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                 [done](const juce::FileChooser& chooser) { done(chooser.getResult()); });
    };

    setUpKeyboardOrder();
    // Every click in the window, on a control or not, hides the focus ring.
    addMouseListener(this, true);
    // Every focus change anywhere repaints the window while the focus ring is shown.
    juce::Desktop::getInstance().addFocusChangeListener(this);

    // Asks the processor to flag a full refresh, which the first timer tick, 50 ms later, carries
    // out through refreshFromProcessor.
    processor.requestGuiUpdate();
    startTimer(50);
    aboutButton.setLookAndFeel(&transparentLookAndFeel);
    // The toggle state is the mute state: buttonClicked turns on into paramOn 0.
    imageButtonON.setClickingTogglesState(true);
}

// The six knobs, the pad and speaker display between them, the on switch and the gear.
void SylvixAudioProcessorEditor::addControls() {
    setUpSlider(sliderX, "sliderX", paramX, 0xffe10035, 0xff00ff7c, 0xff3e5484);
    pad.setName("Pad");
    addAndMakeVisible(pad);
    spat.setName("Spat");
    addAndMakeVisible(spat);
    setUpSlider(sliderY, "sliderY", paramY, 0xffe10035, 0xff00ff7c, 0xff3e5484);
    setUpSlider(sliderTune, "sliderTune", paramTune, 0xff534741, 0xff00ff7c, 0xff534741);
    setUpSlider(sliderAngle, "sliderAngle", paramAngle, 0xff3e6484, 0xff00ff7c, 0xffe10035);
    setUpSlider(sliderWidth, "sliderWidth", paramWidth, 0xff3e6484, 0xff00ff7c, 0xffe10035);
    setUpSlider(sliderGain, "sliderGain", paramGain, 0xff534741, 0xff808080, 0xff534741);
    sliderGain.wheelStep = 1.0; // dB
    sliderX.setDescription("Intensity: sparse and quiet to dense and loud");
    sliderY.setDescription("Size: small and bright to large and deep");
    pad.setTitle("Pad");
    pad.setDescription("X is intensity, Y is size; arrow keys move it");
    spat.setTitle("Speaker display");
    spat.setDescription("Where the sound field faces and how far it spreads; the Angle and Width knobs set it");

    setUpImageButton(imageButtonON, "imageButtonON", "Mute"); // toggled on while the sound is off
    // The normal and hover images show sound on; the pressed image shows sound off.
    imageButtonON.setImages(false, true, true, KIVANDER_IMAGE(Sound_on_png), 1.0f, juce::Colour(kTransparent),
                            KIVANDER_IMAGE(Sound_on_png), 1.0f, juce::Colour(kTransparent),
                            KIVANDER_IMAGE(Sound_off_png), 1.0f, juce::Colour(kTransparent), 0.0f);
    setUpImageButton(engrenage, "engrenage", "Options");
    const juce::Image gear = KIVANDER_IMAGE(engrenage_png);
    engrenage.setImages(false, true, true, gear, 0.9f, juce::Colour(kTransparent), gear, 0.9f,
                        juce::Colour(kTransparent), gear, 0.8f, juce::Colour(kTransparent), 0.0f);
}

// Invisible, over the title bar.
void SylvixAudioProcessorEditor::addAboutButton() {
    setUpHiddenButton(aboutButton, "new button", 0x00bbbbff, 0x48e8e8e8, this);
    aboutButton.setTitle("About");
    addAndMakeVisible(aboutButton);
}

void SylvixAudioProcessorEditor::addCategoryButtons() {
    setUpImageButton(imageButtonLiquid, "Liquid", "Water programs");
    setUpImageButton(imageButtonFire, "imageButtonFire", "Fire programs");
    setUpImageButton(imageButtonWind, "imageButtonWind", "Wind programs");
    setUpImageButton(imageButtonUser, "imageButtonUser", "User textures");
    for (juce::ImageButton* b : {&imageButtonLiquid, &imageButtonFire, &imageButtonWind, &imageButtonUser}) {
        const juce::Image picture = b == &imageButtonLiquid ? KIVANDER_IMAGE(Liquid_on_png)
                                    : b == &imageButtonFire ? KIVANDER_IMAGE(Fire_on_png)
                                    : b == &imageButtonWind ? KIVANDER_IMAGE(Wind_on_png)
                                                            : KIVANDER_IMAGE(User_on_png);
        b->setImages(false, true, true, picture, 0.0f, juce::Colour(kTransparent), picture, 0.0f,
                     juce::Colour(kTransparent), picture, 1.0f, juce::Colour(kTransparent), 0.0f);
    }
}

// Created in the order of their places on the speaker display; placed and
// shown by the output configuration.
void SylvixAudioProcessorEditor::addMeters() {
    // kMeterChannels[i] is the output channel of the i-th meter; placeMeters finds each meter's
    // place by that channel, not by i.
    constexpr int kMeterChannels[8] = {0, 1, 2, 7, 3, 6, 5, 4};
    for (std::size_t i = 0; i < vuMeters.size(); ++i) {
        const int channel = kMeterChannels[i];
        // Each meter reads its own channel's level from the processor when it paints; channel is
        // captured by value.
        vuMeters[i] = std::make_unique<VuMeter>([this, channel] { return processor.getMeterLevel(channel); }, channel);
        vuMeters[i]->setName("vuMeter");
        // Drawn over the speaker display, whose drags must reach it.
        vuMeters[i]->setInterceptsMouseClicks(false, false);
        // The meters stay hidden until placeMeters shows the channels that the output
        // configuration uses.
        addChildComponent(*vuMeters[i]);
    }
}

// A factory family's menu lists its programs in program order.
void SylvixAudioProcessorEditor::addPresetLists() {
    for (const ProgramFamily family : {ProgramFamily::liquid, ProgramFamily::fire, ProgramFamily::wind}) {
        // Item i of a family's list is taken as program firstProgramOf(family) + i in
        // comboBoxChanged and showProgram, which holds only while each family's programs are
        // consecutive.
        juce::StringArray items;
        for (int p = 0; p < kNumFactoryPrograms; ++p)
            if (kPrograms[p].family == family) items.add(programLabel(p));
        setUpPresetList(listOf(family), items);
    }
    // Index 0 is the user program and index 1 opens the file chooser; library entries added by
    // each click on the user button follow them.
    setUpPresetList(userPresetList, {"User", "Load..."});
}

juce::ComboBox& SylvixAudioProcessorEditor::listOf(ProgramFamily family) {
    switch (family) {
    case ProgramFamily::liquid: return liquidPresetList;
    case ProgramFamily::fire: return firePresetList;
    case ProgramFamily::wind: return windPresetList;
    // The user family falls through to the user list.
    case ProgramFamily::user: break;
    }
    return userPresetList;
}

int SylvixAudioProcessorEditor::firstProgramOf(ProgramFamily family) {
    // Returns the lowest program number of the family; a family with no program gives
    // kUserProgram.
    for (int p = 0; p < kNumPrograms; ++p)
        if (kPrograms[p].family == family) return p;
    return kUserProgram;
}

void SylvixAudioProcessorEditor::addLabels() {
    setUpLabel(labelX, "labelX", "X");
    setUpLabel(labelY, "labelY", "Y");
    setUpLabel(labelAngle, "labelAngle", "Angle");
    setUpLabel(labelWidth, "labelWidth", "Width");
    setUpLabel(labelTune, "labelTune", "Tune");
    setUpLabel(labelGain, "labelGain", "Gain");
    kivander::setUpLabel(programName, "programName", "", 14.0f, juce::Justification::centred,
                         juce::Colour(kProgramNameColour));
    // Long names are squeezed down to 60 % of their width before they are cut.
    programName.setMinimumHorizontalScale(0.6f);
    programName.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(programName);
}

void SylvixAudioProcessorEditor::showCurrentState() {
    // The selection's change notification arrives after construction and
    // sets the pad picture and the category highlight.
    shownProgram = processor.getCurrentProgram();
    showProgram(shownProgram);
    showProgramName(shownProgram);

    shownOutputConfig = processor.getOutputConfig();
    // Places and shows the meters of the output configuration and sets its speaker picture.
    placeMeters(shownOutputConfig);
    showSpeakerPicture(shownOutputConfig);
}

// The options panel and the about box, hidden until their buttons show them.
void SylvixAudioProcessorEditor::addPanels() {
    // The panel calls back into setMidiLearn, so turning learn on also marks the knobs.
    optionsPanel = std::make_unique<OptionGUI>(processor, [this](bool on) { setMidiLearn(on); });
    optionsPanel->setTopLeftPosition(190, 0);
    // Listening to both panels lets componentVisibilityChanged react when either one opens or
    // closes.
    optionsPanel->addComponentListener(this);
    addChildComponent(*optionsPanel);
    aboutBox = std::make_unique<WelcomeGUI>();
    aboutBox->setTopLeftPosition(0, 0);
    aboutBox->addComponentListener(this);
    addChildComponent(*aboutBox);
}

// Reading order: the title bar, the program icons, the knobs row by row,
// then the pad. The options panel and the about box come right after the
// buttons that open them.
void SylvixAudioProcessorEditor::setUpKeyboardOrder() {
    int order = 0;
    // Gives explicit orders 1 to 16 in the order of this list, so each panel follows the button
    // that opens it.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &aboutButton, aboutBox.get(), &engrenage, optionsPanel.get(), &imageButtonON, &imageButtonLiquid,
             &imageButtonFire, &imageButtonWind, &imageButtonUser, &sliderX, &sliderY, &sliderAngle, &sliderWidth,
             &sliderTune, &sliderGain, &pad})
        c->setExplicitFocusOrder(++order);
    // The hidden lists would take focus without being visible, and Spat is set only through its
    // knobs.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&liquidPresetList, &firePresetList,
                                                                      &windPresetList, &userPresetList, &spat})
        c->setWantsKeyboardFocus(false);
}

SylvixAudioProcessorEditor::~SylvixAudioProcessorEditor() {
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    if (frame != nullptr) frame->removeKeyListener(&frameKeys);
    removeMouseListener(this);
    optionsPanel->removeComponentListener(this);
    aboutBox->removeComponentListener(this);
    setMidiLearn(false);
    stopTimer();
    fileChooser.reset();
    // Both look-and-feel pointers are cleared before the look-and-feel members are destroyed, as
    // JUCE expects no look and feel to be deleted while in use.
    aboutButton.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

void SylvixAudioProcessorEditor::setUpSlider(Knob& slider, const char* name, int parameterIndex, juce::uint32 thumb,
                                             juce::uint32 track, juce::uint32 fill) {
    const ParameterInfo& info = kParameterInfo[parameterIndex];
    slider.setName(name);
    slider.setTitle(info.name);
    slider.setWantsKeyboardFocus(true);
    // A double click returns the knob to the parameter's default, converted into the units the
    // knob shows.
    slider.setDoubleClickReturnValue(true, toDisplayUnits(parameterIndex, info.defaultValue));
    // Wraps one value change in a begin/end gesture pair; the synchronous notification sends the
    // value to the host between them.
    slider.changeAsGesture = [this, &slider](double value) {
        sliderDragStarted(&slider);
        slider.setValue(value, juce::sendNotificationSync);
        sliderDragEnded(&slider);
    };
    // Range, step and skew are in display units; sliderValueChanged converts back with
    // fromDisplayUnits.
    slider.setRange(info.displayMin, info.displayMax, info.displayStep);
    slider.setSkewFactor(info.displaySkew);
    slider.setTextValueSuffix(juce::String::fromUTF8(info.suffix));
    slider.setSliderStyle(juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, true, 80, 20);
    slider.setColour(juce::Slider::backgroundColourId, juce::Colour(0x00ffffff));
    slider.setColour(juce::Slider::thumbColourId, juce::Colour(thumb));
    slider.setColour(juce::Slider::trackColourId, juce::Colour(track));
    slider.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(fill));
    slider.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0xffb0b0b0));
    slider.setColour(juce::Slider::textBoxTextColourId, juce::Colour(kTextColour));
    slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0x00ffffff));
    slider.setColour(juce::Slider::textBoxHighlightColourId, juce::Colour(0x001111ee));
    slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colour(0x00808080));
    slider.addListener(this);
    addAndMakeVisible(slider);
}

void SylvixAudioProcessorEditor::setUpImageButton(juce::ImageButton& button, const char* name, const char* title) {
    button.setName(name);
    button.setTitle(title);
    button.setButtonText("new button");
    button.addListener(this);
    addAndMakeVisible(button);
}

void SylvixAudioProcessorEditor::setUpPresetList(juce::ComboBox& list, const juce::StringArray& items) {
    list.setName("presetList");
    list.setEditableText(false);
    list.setJustificationType(juce::Justification::centred);
    list.setTextWhenNothingSelected({});
    list.setTextWhenNoChoicesAvailable("(no choices)");
    // Ids start at 1 because ComboBox uses id 0 for no selection, so item index i has id i + 1.
    int id = 1;
    for (const juce::String& item : items) list.addItem(item, id++);
    list.addListener(this);
    addAndMakeVisible(list);
}

// A knob's caption overlaps the knob's top; the mouse goes through it.
void SylvixAudioProcessorEditor::setUpLabel(juce::Label& label, const char* name, const char* text) {
    kivander::setUpLabel(label, name, text, 17.0f, juce::Justification::centred, juce::Colour(kTextColour));
    label.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(label);
}

void SylvixAudioProcessorEditor::paint(juce::Graphics& g) {
    g.fillAll(juce::Colour(0xff000000));
    // The black shows only where the background picture is missing.
    if (background.isValid()) g.drawImageWithin(background, 0, 0, 740, 310, juce::RectanglePlacement::centred);
}

// Learn mode changes what moving a controller does, so while it is on the
// whole window says so: a red frame and a badge over the title bar.
void SylvixAudioProcessorEditor::paintOverChildren(juce::Graphics& g) {
    juce::Component* focused = getCurrentlyFocusedComponent();
    // The ring is drawn here, over every child, and only for a focused descendant that is showing,
    // never for the window itself.
    if (focusRingShown && focused != nullptr && focused != this && isParentOf(focused) && focused->isShowing())
        lookAndFeel.drawFocusRing(g, getLocalArea(focused, focused->getLocalBounds()).toFloat());
    if (!processor.isMidiLearnOn()) return;
    g.setColour(juce::Colour(kLearnColour));
    g.drawRect(getLocalBounds(), 3);
    const juce::Rectangle<float> badge(144.0f, 5.0f, 126.0f, 20.0f); // over the tagline
    g.fillRoundedRectangle(badge, 4.0f);
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(13.0f, juce::Font::bold));
    g.drawText("MIDI LEARN", badge, juce::Justification::centred);
}

void SylvixAudioProcessorEditor::resized() {
    // Fixed positions in the 740 by 310 window; each knob's label sits just above the knob.
    sliderX.setBounds(81, 52, 48, 64);
    pad.setBounds(475, 46, 250, 250);
    spat.setBounds(208, 46, 250, 250);
    sliderY.setBounds(133, 52, 48, 64);
    sliderTune.setBounds(81, 238, 48, 64);
    sliderAngle.setBounds(81, 146, 48, 64);
    sliderWidth.setBounds(133, 146, 48, 64);
    sliderGain.setBounds(133, 238, 48, 64);
    imageButtonON.setBounds(705, 9, 19, 12);
    engrenage.setBounds(679, 6, 18, 18);
    aboutButton.setBounds(0, 0, 140, 30);
    imageButtonLiquid.setBounds(24, 104, 23, 29);
    imageButtonFire.setBounds(24, 140, 23, 29);
    imageButtonWind.setBounds(24, 175, 23, 29);
    imageButtonUser.setBounds(24, 211, 23, 29);
    liquidPresetList.setBounds(50, 88, 112, 17);
    firePresetList.setBounds(50, 124, 112, 17);
    windPresetList.setBounds(50, 159, 112, 17);
    userPresetList.setBounds(50, 195, 112, 17);
    labelX.setBounds(80, 38, 50, 24);
    labelY.setBounds(132, 38, 50, 24);
    labelAngle.setBounds(80, 130, 50, 24);
    labelWidth.setBounds(132, 130, 50, 24);
    labelTune.setBounds(80, 223, 50, 24);
    labelGain.setBounds(132, 223, 50, 24);
    programName.setBounds(2, 250, 70, 40);
}

int SylvixAudioProcessorEditor::getControlParameterIndex(juce::Component& component) {
    // The names must match those given in setUpSlider, in parameter order, so the index of a match
    // is the parameter index; any other name gives -1.
    static const char* const kSliderNames[] = {"sliderX",     "sliderY",     "sliderTune",
                                               "sliderAngle", "sliderWidth", "sliderGain"};
    for (int i = 0; i < kNumLearnableParameters; ++i)
        if (component.getName() == kSliderNames[i]) return i;
    return -1;
}

int SylvixAudioProcessorEditor::parameterOf(const juce::Slider* slider) const {
    // The slider order matches the parameter indices, so the position of a match is the parameter
    // index; any other slider gives -1.
    const juce::Slider* const sliders[] = {&sliderX, &sliderY, &sliderTune, &sliderAngle, &sliderWidth, &sliderGain};
    for (int i = 0; i < kNumLearnableParameters; ++i)
        if (sliders[i] == slider) return i;
    return -1;
}

void SylvixAudioProcessorEditor::sliderValueChanged(juce::Slider* slider) {
    const int index = parameterOf(slider);
    // Knobs hold display units; fromDisplayUnits turns the value back into the parameter's own
    // range before it goes to the host.
    if (index >= 0)
        processor.setParameterNotifyingHost(index, static_cast<float>(fromDisplayUnits(index, slider->getValue())));
}

// The running random walk holds the X/Y gestures open itself.
void SylvixAudioProcessorEditor::sliderDragStarted(juce::Slider* slider) {
    const int index = parameterOf(slider);
    const bool walkHoldsGesture = (index == paramX || index == paramY) && processor.isRandomWalkOn();
    // sliderDragEnded applies the same test, so each gesture begun here is also ended.
    if (index >= 0 && !walkHoldsGesture) processor.beginParameterChangeGesture(index);
}

void SylvixAudioProcessorEditor::sliderDragEnded(juce::Slider* slider) {
    const int index = parameterOf(slider);
    const bool walkHoldsGesture = (index == paramX || index == paramY) && processor.isRandomWalkOn();
    if (index >= 0 && !walkHoldsGesture) processor.endParameterChangeGesture(index);
}

void SylvixAudioProcessorEditor::buttonClicked(juce::Button* button) {
    if (button == &imageButtonON) {
        // The toggle is the mute state, so toggled on sends 0 and toggled off sends 1.
        processor.setParameterNotifyingHost(paramOn, imageButtonON.getToggleState() ? 0.0f : 1.0f);
    } else if (button == &engrenage) {
        optionsPanel->setVisible(!optionsPanel->isVisible());
    } else if (button == &aboutButton) {
        aboutBox->setVisible(!aboutBox->isVisible());
    } else if (button == &imageButtonLiquid) {
        liquidPresetList.showPopup();
    } else if (button == &imageButtonFire) {
        firePresetList.showPopup();
    } else if (button == &imageButtonWind) {
        windPresetList.showPopup();
    } else if (button == &imageButtonUser) {
        // The user menu is refilled on each click, so textures added to the folders since then
        // appear, and the item playing is ticked.
        userTextureMenu.fill(userPresetList, textureFolders());
        tickPlayingUserItem();
        userPresetList.showPopup();
    }
}

// The options panel darkens the pad but lets it show through. A panel
// closed from the keyboard hands the focus back to the button that opened it.
void SylvixAudioProcessorEditor::componentVisibilityChanged(juce::Component& component) {
    if (&component == optionsPanel.get()) pad.setMarkerShown(!optionsPanel->isVisible());
    // True when focus sits on the window itself or nowhere, as happens after the focused control
    // inside a closing panel is hidden.
    const bool focusLost = hasKeyboardFocus(false) || getCurrentlyFocusedComponent() == nullptr;
    if (!component.isVisible() && focusLost) {
        if (&component == optionsPanel.get()) engrenage.grabKeyboardFocus();
        if (&component == aboutBox.get()) aboutButton.grabKeyboardFocus();
    }
}

bool SylvixAudioProcessorEditor::keyPressed(const juce::KeyPress& key) {
    const bool back = key.getModifiers().isShiftDown();
    juce::Component* focused = getCurrentlyFocusedComponent();
    if (key.isKeyCode(juce::KeyPress::tabKey)) {
        focusRingShown = true;
        // With focus on the window, nowhere, or outside it, Tab goes to the first control and
        // Shift+Tab to the last.
        if (focused == this || focused == nullptr || !isParentOf(focused)) {
            // From the window itself into its first (or last) control.
            const std::vector<juce::Component*> all = createKeyboardFocusTraverser()->getAllComponents(this);
            if (!all.empty()) (back ? all.back() : all.front())->grabKeyboardFocus();
        } else
            focused->moveKeyboardFocusToSibling(!back);
        // The repaint shows the ring at once.
        repaint();
        return true;
    }
    // Space works as Enter does on the buttons and the options' lists.
    if (key.isKeyCode(juce::KeyPress::spaceKey) && focused != nullptr && isParentOf(focused)) {
        if (auto* button = dynamic_cast<juce::Button*>(focused)) {
            button->triggerClick();
            return true;
        }
        if (auto* list = dynamic_cast<juce::ComboBox*>(focused)) {
            list->showPopup();
            return true;
        }
    }
    // Escape closes the options panel first and the about box only when the options are closed,
    // one panel per press.
    if (key.isKeyCode(juce::KeyPress::escapeKey)) {
        for (juce::Component* panel :
             {static_cast<juce::Component*>(optionsPanel.get()), static_cast<juce::Component*>(aboutBox.get())})
            if (panel->isVisible()) {
                panel->setVisible(false);
                return true;
            }
    }
    // Other keys are left for other handlers.
    return false;
}

void SylvixAudioProcessorEditor::parentHierarchyChanged() {
    juce::Component* top = getTopLevelComponent();
    // Same top-level component as before: the listener stays where it is.
    if (top == frame.getComponent()) return;
    if (frame != nullptr) frame->removeKeyListener(&frameKeys);
    // When the window is its own top level, there is no frame to listen to.
    frame = top != this ? top : nullptr;
    // The frame's key listener lets a Tab pressed while the host's frame holds focus reach
    // keyPressed.
    if (frame != nullptr) frame->addKeyListener(&frameKeys);
}

bool SylvixAudioProcessorEditor::FrameKeys::keyPressed(const juce::KeyPress& key, juce::Component*) {
    juce::Component* focused = getCurrentlyFocusedComponent();
    // Acts only with focus on nothing or on the frame itself; otherwise the key takes its normal
    // path.
    const bool nothingFocused = focused == nullptr || focused == editor.frame.getComponent();
    return nothingFocused && key.isKeyCode(juce::KeyPress::tabKey) && editor.keyPressed(key);
}

void SylvixAudioProcessorEditor::globalFocusChanged(juce::Component*) {
    // Repaints only while the ring is shown, so the ring follows the focus.
    if (focusRingShown) repaint();
}

void SylvixAudioProcessorEditor::mouseDown(const juce::MouseEvent&) {
    // Clicks from every child arrive here through the mouse listener added in the constructor.
    if (!focusRingShown) return;
    focusRingShown = false;
    repaint();
}

void SylvixAudioProcessorEditor::setMidiLearn(bool on) {
    processor.setMidiLearn(on);
    for (juce::Slider* s : {&sliderX, &sliderY, &sliderTune, &sliderAngle, &sliderWidth, &sliderGain})
        s->getProperties().set("midiLearnOn", on);
    repaint();
}

void SylvixAudioProcessorEditor::timerCallback() {
    // Closes and reopens the X/Y gestures after the host re-prepared us.
    if (processor.takeRandomWalkRearm()) {
        // Only a running walk is cycled; a stopped one stays off.
        if (static_cast<int>(processor.getRandomWalkOn()) != 0) {
            processor.setRandomWalkOn(0.0f);
            processor.setRandomWalkOn(1.0f);
        }
    }

    // Only the meters of channels the configuration uses are repainted, 20 times a second.
    const int metered = meteredChannels(shownOutputConfig);
    for (auto& meter : vuMeters)
        if (meter->getChannel() < metered) meter->repaint();

    // While learning, the target is the first knob in parameter order that is under the mouse or
    // being dragged, or -1 for none, and it is updated on every tick.
    if (processor.isMidiLearnOn()) {
        const juce::Slider* const sliders[] = {&sliderX,     &sliderY,     &sliderTune,
                                               &sliderAngle, &sliderWidth, &sliderGain};
        int target = -1;
        for (int i = 0; i < kNumLearnableParameters && target < 0; ++i)
            if (sliders[i]->isMouseOverOrDragging()) target = i;
        processor.setMidiLearnTarget(target);
    }

    if (processor.isGuiUpdatePending()) {
        refreshFromProcessor();
        (void)processor.takeGuiUpdate();
    }
}

void SylvixAudioProcessorEditor::refreshFromProcessor() {
    float p[kNumParameters];
    // Copies every parameter into p once, then shows that copy.
    for (int i = 0; i < kNumParameters; ++i) p[i] = processor.getParameterValue(i);
    juce::Slider* const sliders[] = {&sliderX, &sliderY, &sliderTune, &sliderAngle, &sliderWidth, &sliderGain};
    for (int i = 0; i < kNumLearnableParameters; ++i)
        sliders[i]->setValue(toDisplayUnits(i, p[i]), juce::dontSendNotification);
    // Toggled on means muted, so paramOn 0 shows the button as on.
    imageButtonON.setToggleState(p[paramOn] == 0.0f, juce::dontSendNotification);
    pad.x = p[paramX];
    pad.y = p[paramY];
    pad.repaint();
    // Spat places its handle from the values instead of taking x and y directly.
    spat.setAngleWidth(p[paramAngle], p[paramWidth]);

    const int program = processor.getCurrentProgram();
    showProgramName(program);
    if (program != shownProgram) {
        // kNumPrograms marks a file loaded through the user list that the processor has not yet
        // reported.
        if (shownProgram == kNumPrograms && program == kUserProgram) {
            // The file chosen through "Load..." has become program 9: it is
            // loaded already, and the picture and highlight are up.
            shownProgram = kUserProgram;
            tickPlayingUserItem();
        } else {
            shownProgram = program;
            // Any other change, from the host or a preset, selects the new entry; its async
            // notification loads the program once more and sets the picture and highlight.
            showProgram(program);
        }
    }

    const int config = processor.getOutputConfig();
    if (config != shownOutputConfig) {
        shownOutputConfig = config;
        placeMeters(config);
        showSpeakerPicture(config);
    }
}

void SylvixAudioProcessorEditor::placeMeters(int outputConfig) {
    // places is indexed by output channel; meters of unused channels are hidden.
    const auto places = meterPlaces(outputConfig);
    for (auto& meter : vuMeters) {
        const MeterPlace& place = places[static_cast<std::size_t>(meter->getChannel())];
        meter->setVisible(place.used);
        if (!place.used) continue;
        // Each meter is a 4 by 30 px bar at its speaker's place.
        meter->setBounds(place.topLeft.x, place.topLeft.y, 4, 30);
        meter->repaint();
    }
}

void SylvixAudioProcessorEditor::showSpeakerPicture(int outputConfig) {
    spat.setBackground(speakerPicture(outputConfig));
    spat.repaint();
}

// Selects the program's entry with an asynchronous notification, which runs
// the same handling as the user's choice: picture, highlight and one more
// load of the program.
void SylvixAudioProcessorEditor::showProgram(int program) {
    // A negative program shows nothing.
    if (program < 0) return;
    // Programs above kUserProgram are looked up as kUserProgram, so a file that is still pending
    // counts as the user family.
    const ProgramFamily family = kPrograms[std::min(program, kUserProgram)].family;
    // Example: if the fire family starts at program 4, program 6 selects index 2 of the fire list.
    listOf(family).setSelectedItemIndex(program - firstProgramOf(family), juce::sendNotificationAsync);
}

// Factory programs by their menu name; the user program by its file's name
// while that file is a preset the engine can load.
void SylvixAudioProcessorEditor::showProgramName(int program) {
    // Only the user program and the pending file number read the file name and the problem text;
    // factory programs get empty texts.
    const juce::String path = program >= kUserProgram ? processor.getOtherPresetName() : juce::String();
    const juce::String problem = program >= kUserProgram ? processor.getPresetProblem() : juce::String();
    // The three parts form one key, so the label is set again only when the program, the file or
    // the problem changes.
    const juce::String key = juce::String(program) + path + problem;
    if (key == shownProgramName) return;
    shownProgramName = key;
    // A preset the instrument refused: the fallback plays, and the name says so.
    if (problem.isNotEmpty()) {
        programName.setText("Preset refused", juce::dontSendNotification);
        return;
    }
    // A file's name is shown as the file spells it.
    if (path.isNotEmpty() && processor.getEngine().checkPresetFile(path.toRawUTF8()) == 0) {
        programName.setText(juce::File::createFileWithoutCheckingPath(path).getFileNameWithoutExtension(),
                            juce::dontSendNotification);
        return;
    }
    // The program is pinned to 0..kUserProgram, so a pending file number still finds a label.
    programName.setText(programLabel(juce::jlimit(0, kUserProgram, program)), juce::dontSendNotification);
}

// While the user program plays, its menu ticks the library texture playing,
// or "User" for any other file; otherwise it ticks nothing.
void SylvixAudioProcessorEditor::tickPlayingUserItem() {
    int id = 0;
    // Id 0 clears the tick, and it stays 0 when the user program is not playing.
    if (processor.getCurrentProgram() == kUserProgram) {
        const juce::String path = processor.getOtherPresetName();
        // A relative path is treated as not found in the library.
        id = juce::File::isAbsolutePath(path) ? userTextureMenu.itemIdOf(juce::File(path)) : 0;
        // A file not found in the library ticks the user entry, by its id, which is its index plus
        // 1.
        if (id == 0) id = UserTextureMenu::kUserItem + 1;
    }
    userPresetList.setSelectedId(id, juce::dontSendNotification);
}

void SylvixAudioProcessorEditor::highlightCategory(const juce::ImageButton& selected) {
    for (juce::ImageButton* b : {&imageButtonLiquid, &imageButtonFire, &imageButtonWind, &imageButtonUser}) {
        // The chosen category shows at full opacity and the others at a quarter; the pressed image
        // stays fully opaque.
        const float opacity = b == &selected ? 1.0f : 0.25f;
        // Reuses the button's current image and changes only its opacities.
        const juce::Image picture = b->getNormalImage();
        b->setImages(false, true, true, picture, opacity, juce::Colour(kTransparent), picture, opacity,
                     juce::Colour(kTransparent), picture, 1.0f, juce::Colour(kTransparent), 0.0f);
    }
}

void SylvixAudioProcessorEditor::deselectFactoryLists() {
    // No notification is sent, so clearing the lists loads nothing.
    for (juce::ComboBox* list : {&liquidPresetList, &firePresetList, &windPresetList})
        list->setSelectedItemIndex(-1, juce::dontSendNotification);
}

void SylvixAudioProcessorEditor::chooseFactoryProgram(int program) {
    const ProgramFamily family = kPrograms[program].family;
    const juce::ComboBox& list = listOf(family);
    shownProgram = program;
    // Only liquid and fire are tested; any other family gets the wind picture.
    pad.setBackground(family == ProgramFamily::liquid ? KIVANDER_IMAGE(PAD_Liquid_jpg)
                      : family == ProgramFamily::fire ? KIVANDER_IMAGE(PAD_Fire_jpg)
                                                      : KIVANDER_IMAGE(PAD_Wind_jpg));
    processor.setCurrentProgram(program);
    processor.reblendPad();
    // Every list but the chosen one is cleared, the user list too, so at most one list shows a
    // selection.
    for (juce::ComboBox* other : {&liquidPresetList, &firePresetList, &windPresetList, &userPresetList})
        if (other != &list) other->setSelectedItemIndex(-1, juce::dontSendNotification);
    highlightCategory(family == ProgramFamily::liquid ? imageButtonLiquid
                      : family == ProgramFamily::fire ? imageButtonFire
                                                      : imageButtonWind);
}

void SylvixAudioProcessorEditor::comboBoxChanged(juce::ComboBox* list) {
    const int i = list->getSelectedItemIndex();
    // A cleared selection, index -1, loads nothing.
    if (i < 0) return;
    for (const ProgramFamily family : {ProgramFamily::liquid, ProgramFamily::fire, ProgramFamily::wind})
        if (list == &listOf(family)) chooseFactoryProgram(firstProgramOf(family) + i);
    // The factory lists are handled above; only the user list goes on from here.
    if (list != &userPresetList) return;

    // Item 0 goes back to the user program, with the current file's picture.
    if (i == 0) {
        pad.setBackground(userPicture());
        shownProgram = kUserProgram;
        processor.setCurrentProgram(kUserProgram);
        processor.reblendPad();
        deselectFactoryLists();
        highlightCategory(imageButtonUser);
    } else if (i == 1) {
        // The editor may close before the chooser returns; the safe pointer is then null and the
        // result is dropped.
        juce::Component::SafePointer<SylvixAudioProcessorEditor> self(this);
        choosePresetFile([self](const juce::File& file) {
            if (self != nullptr) self->loadUserPresetFile(file);
        });
    } else {
        loadUserPresetFile(userTextureMenu.fileAt(i)); // a texture of the library
    }
}

// Runs once the chooser has closed; an empty file means it was cancelled.
void SylvixAudioProcessorEditor::loadUserPresetFile(const juce::File& file) {
    if (file != juce::File()) {
        // A file the instrument would refuse is not loaded: the texture
        // playing stays, and the window says why.
        juce::MemoryBlock bytes;
        // presetProblem gives an empty text for an acceptable preset; a file that cannot be read
        // gets its own reason.
        const std::string problem = file.loadFileAsData(bytes) ? presetProblem(bytes.getData(), bytes.getSize())
                                                               : std::string("the file cannot be read");
        if (!problem.empty()) {
            // Only the text up to the first "; " is shown.
            juce::AlertWindow::showMessageBoxAsync(
                juce::MessageBoxIconType::WarningIcon, "Texture not loaded",
                file.getFileName() + " was not loaded: " +
                    juce::String::fromUTF8(problem.c_str()).upToFirstOccurrenceOf("; ", false, false) +
                    ".\nThe texture playing stays.");
            // Clearing the selection and ticking again puts the menu back on the texture that is
            // still playing.
            userPresetList.setSelectedItemIndex(-1, juce::dontSendNotification);
            tickPlayingUserItem();
            return;
        }
        // The path is stored first, so userPicture and the name display see the new file.
        processor.setOtherPresetName(file.getFullPathName());
        pad.setBackground(userPicture());
        shownProgram = kNumPrograms; // becomes 9 once the processor reports it
        // This pending number is what refreshFromProcessor waits to see turn into kUserProgram.
        processor.setCurrentProgram(kNumPrograms);
        processor.reblendPad();
    } else
        userPresetList.setSelectedItemIndex(-1, juce::dontSendNotification); // so "Load..." can be chosen again
    // Reached on success and on cancel; a refused file returned earlier.
    deselectFactoryLists();
    highlightCategory(imageButtonUser);
}

juce::Image SylvixAudioProcessorEditor::userPicture() const {
    const juce::String path = processor.getOtherPresetName();
    const juce::Image fallback = KIVANDER_IMAGE(PAD_User_jpg);
    // A file that the engine does not accept shows the generic user picture.
    if (processor.getEngine().checkPresetFile(path.toRawUTF8()) != 0) return fallback;
    // Drops the last 8 characters, the length of ".texture", and adds ".png": "/a/rain.texture"
    // looks for "/a/rain.png".
    const juce::String picturePath = path.dropLastCharacters(8) + ".png";
    // juce::File needs an absolute path, so a relative result falls back.
    if (!juce::File::isAbsolutePath(picturePath)) return fallback;
    const juce::Image picture = juce::ImageFileFormat::loadFrom(juce::File(picturePath));
    // A missing or unreadable png gives an invalid image, and so the fallback.
    return picture.isValid() ? picture : fallback;
}

} // namespace kivander
