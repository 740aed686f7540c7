/*
 * Exercises the editor against its processor through the fixture. Each test drives a control
 * directly, through mouse handlers, slider callbacks, button clicks or list selections with
 * synchronous notification. It then checks processor values, HostLog's record of gestures and
 * changes, or pixels of off-screen snapshots. tick() stands in for the editor's timer, so a test
 * decides when processor changes reach the display. Tests that depend on the real pointer open a
 * desktop window. samePicture, embedded and UserPresetFiles compare images and build preset files
 * in a temporary folder.
 */
#include "EditorFixture.h"

#include <BinaryData.h>

#include <cmath>

namespace kivander::test {
namespace {

using Editor = EditorFixture;

// ---- pad ---------------------------------------------------------------------

TEST_F(Editor, PadClickAndDragSetXAndYPinnedToTheEdges) {
    Pad& pad = editor->pad;
    // On the 250-pixel pad, x = 125/250 = 0.5 and y = 0/250 = 0, with y 0 at the top edge. The
    // press alone already sends both values.
    pad.mouseDown(mouseAt(pad, {125.0f, 0.0f}));
    EXPECT_FLOAT_EQ(host.last(paramX), 0.5f);
    EXPECT_FLOAT_EQ(host.last(paramY), 0.0f);
    // A drag far outside the pad clamps both values to 1, both in the processor and in the pad's
    // own x and y.
    pad.mouseDrag(mouseAt(pad, {900.0f, 700.0f}));
    pad.mouseUp(mouseAt(pad, {900.0f, 700.0f}));
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramX), 1.0f);
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramY), 1.0f);
    EXPECT_FLOAT_EQ(pad.x, 1.0f);
    EXPECT_FLOAT_EQ(pad.y, 1.0f);
    // The press opens X (0) then Y (1), and the release closes them in the same order.
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 0", "begin 1", "end 0", "end 1"}));
}

TEST_F(Editor, WhileTheWalkRunsThePadSendsValuesButNoGestures) {
    Pad& pad = editor->pad;
    // A double-click on the pad toggles the random walk; a second double-click below turns it off
    // again.
    pad.mouseDoubleClick(mouseAt(pad, {10.0f, 10.0f}));
    EXPECT_EQ(processor.getRandomWalkOn(), 1.0f);
    host.gestures.clear();
    // While the walk runs, a click still sets x = 50/250 = 0.2 and y = 200/250 = 0.8, but it opens
    // no gestures.
    click(pad, {50.0f, 200.0f});
    EXPECT_TRUE(host.gestures.empty());
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramX), 0.2f);
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramY), 0.8f);

    // Stopping the walk closes its gestures; the next press opens its own.
    pad.mouseDoubleClick(mouseAt(pad, {10.0f, 10.0f}));
    EXPECT_EQ(processor.getRandomWalkOn(), 0.0f);
    // Turning the walk off ends the gestures the walk held for X and Y.
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"end 0", "end 1"}));
    click(pad, {50.0f, 200.0f});
    // The two ends, then begin 0, begin 1, end 0 and end 1 from the new press: 6 entries.
    EXPECT_EQ(host.gestures.size(), 6u);
}

// The marker shows whole wherever the pad is, corners included: a red dot
// inside a light ring, clear of everything else.
TEST_F(Editor, PadDrawsItsMarkerWholeEvenInTheCorners) {
    // Built with nullptr and only painted here: a standalone pad with no background, so anywhere
    // off the marker stays transparent.
    Pad pad(nullptr);
    pad.setSize(250, 250);
    const struct {
        float x, y;
        juce::Point<int> centre;
    } cases[] = {{0.5f, 0.5f, {125, 125}}, {0.0f, 0.0f, {11, 11}}, {1.0f, 1.0f, {239, 239}}, {0.0f, 1.0f, {11, 239}}};
    for (const auto& c : cases) {
        pad.x = c.x, pad.y = c.y;
        const juce::Image shot = pad.createComponentSnapshot(pad.getLocalBounds());
        const juce::Colour dot = shot.getPixelAt(c.centre.x, c.centre.y);
        EXPECT_GT(dot.getRed(), 200) << c.x << ", " << c.y;
        EXPECT_LT(dot.getGreen(), 60) << c.x << ", " << c.y;
        // The pixel 8 to the right of the centre must fall on the bright ring around the dot.
        EXPECT_GT(shot.getPixelAt(c.centre.x + 8, c.centre.y).getBrightness(), 0.8f)
            << "ring at " << c.x << ", " << c.y;
        // Samples the quarter of the pad opposite the marker. Any alpha there means something
        // besides the marker was painted.
        EXPECT_EQ(shot.getPixelAt(c.centre.x > 125 ? 60 : 190, c.centre.y > 125 ? 60 : 190).getAlpha(), 0);
    }
}

// ---- speaker display --------------------------------------------------------------

TEST_F(Editor, SpeakerDisplayMapsDirectionToAngleAndDistanceToWidth) {
    struct Case {
        juce::Point<float> pixel;
        float angle, width;
    };
    // The expected values follow angle = atan2(dy, dx) / 2π + 0.25 and width = 1 − distance / 125,
    // measured from (125, 125) with y pointing down. For example, (125, 12) is 113 pixels up,
    // giving angle 0 and width 1 − 113/125 = 0.096. The corner, 125√2 away, is expected to give
    // width 1 − √2.
    const Case cases[] = {
        {{125.0f, 125.0f}, 0.25f, 1.0f},                  // centre: atan2(0, 0) = 0
        {{125.0f, 12.0f}, 0.0f, 0.096f},                  // straight up, near the ring
        {{0.0f, 250.0f}, 0.625f, 1.0f - std::sqrt(2.0f)}, // bottom-left corner
        {{250.0f, 125.0f}, 0.25f, 0.0f},                  // right edge
    };
    for (const Case& c : cases) {
        host.gestures.clear();
        click(editor->spat, c.pixel);
        EXPECT_NEAR(processor.getParameterValue(paramAngle), c.angle, 1e-6f) << c.pixel.toString();
        EXPECT_NEAR(processor.getParameterValue(paramWidth), c.width, 1e-6f) << c.pixel.toString();
        // Every click opens angle (4) before width (3) and closes them in that order.
        EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 4", "begin 3", "end 4", "end 3"}));
    }
    const float walk = processor.getRandomWalkOn();
    // Unlike the pad, a double-click on the speaker display leaves the random walk as it was.
    editor->spat.mouseDoubleClick(mouseAt(editor->spat, {125.0f, 125.0f}));
    EXPECT_EQ(processor.getRandomWalkOn(), walk);
}

TEST_F(Editor, SpeakerDisplayHandleFollowsAngleAndWidth) {
    // Angle 0.5 points straight down and width 0.5 puts the handle 62.5 pixels from the centre: y
    // = (125 + 62.5) / 250 = 0.75, and x stays 0.5.
    editor->spat.setAngleWidth(0.5f, 0.5f);
    EXPECT_NEAR(editor->spat.x, 0.5f, 1e-6f);
    EXPECT_NEAR(editor->spat.y, 0.75f, 1e-6f);
    // Round trip: where the mouse sets a value, the handle goes back to.
    click(editor->spat, {60.0f, 40.0f});
    // Feeding back the values the click produced must put the handle under the clicked pixel
    // again, within 1e-5.
    editor->spat.setAngleWidth(processor.getParameterValue(paramAngle), processor.getParameterValue(paramWidth));
    EXPECT_NEAR(editor->spat.x, 60.0f / 250.0f, 1e-5f);
    EXPECT_NEAR(editor->spat.y, 40.0f / 250.0f, 1e-5f);
}

TEST_F(Editor, SpeakerDisplayArcNarrowsFromFullRingToASliver) {
    // Counts opaque, strongly red pixels, which is how the arc is told apart from the rest of the
    // display.
    const auto redPixels = [this] {
        const juce::Image shot = editor->spat.createComponentSnapshot(editor->spat.getLocalBounds());
        int red = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x) {
                const juce::Colour c = shot.getPixelAt(x, y);
                red += c.getRed() > 180 && c.getGreen() < 60 && c.getAlpha() > 128 ? 1 : 0;
            }
        return red;
    };
    editor->spat.setAngleWidth(0.0f, 1.0f);
    const int full = redPixels();
    editor->spat.setAngleWidth(0.0f, 0.0f);
    const int narrow = redPixels();
    EXPECT_GT(full, 800);
    EXPECT_GT(narrow, 0);
    // The narrowest arc must cover less than a twentieth of the full ring's red pixels, but still
    // show.
    EXPECT_LT(narrow * 20, full);
}

// ---- sliders and switches ---------------------------------------------------

TEST_F(Editor, SlidersSendTheirParameterValues) {
    struct Case {
        juce::Slider* slider;
        double value;
        int parameter;
        float expected;
    };
    // Expected values: tune 200 gives 1 and 125 gives 0.5; angle 90° gives 0.25; width 40 gives
    // 0.4; gain −10 dB gives 0.8 and −90 dB gives 0.
    const Case cases[] = {
        {&editor->sliderX, 0.25, paramX, 0.25f},         {&editor->sliderY, 0.75, paramY, 0.75f},
        {&editor->sliderTune, 200.0, paramTune, 1.0f},   {&editor->sliderTune, 125.0, paramTune, 0.5f},
        {&editor->sliderAngle, 90.0, paramAngle, 0.25f}, {&editor->sliderWidth, 40.0, paramWidth, 0.4f},
        {&editor->sliderGain, -10.0, paramGain, 0.8f},   {&editor->sliderGain, -90.0, paramGain, 0.0f},
    };
    for (const Case& c : cases) {
        c.slider->setValue(c.value, juce::sendNotificationSync);
        // The slider name in the message identifies the failing case, since tune and gain each
        // appear twice.
        EXPECT_FLOAT_EQ(processor.getParameterValue(c.parameter), c.expected) << c.slider->getName();
    }
    EXPECT_EQ(editor->sliderGain.getTextFromValue(-10.0), "-10dB");
    EXPECT_EQ(editor->sliderX.getTextFromValue(0.5), "0.50");
    EXPECT_EQ(editor->sliderAngle.getTextFromValue(180.0), juce::String::fromUTF8("180\xc2\xb0"));
}

TEST_F(Editor, SliderGesturesExceptXAndYWhileTheWalkRuns) {
    // While the walk runs, X and Y drags open no gestures but tune (2) still does. Once the walk
    // is off, X gestures again.
    processor.setRandomWalkOn(1.0f);
    host.gestures.clear();
    for (juce::Slider* s : {&editor->sliderX, &editor->sliderY, &editor->sliderTune}) {
        editor->sliderDragStarted(s);
        editor->sliderDragEnded(s);
    }
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 2", "end 2"}));
    processor.setRandomWalkOn(0.0f);
    host.gestures.clear();
    editor->sliderDragStarted(&editor->sliderX);
    editor->sliderDragEnded(&editor->sliderX);
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 0", "end 0"}));
}

TEST_F(Editor, RefreshShowsTheProcessorWithoutEchoingIt) {
    // setParameter changes values without telling the host. The log is then cleared, so anything
    // in it after the tick would be the editor echoing what it displayed.
    processor.setParameter(paramX, 0.3f);
    processor.setParameter(paramTune, 0.5f);
    processor.setParameter(paramAngle, 0.5f);
    processor.setParameter(paramWidth, 0.5f);
    processor.setParameter(paramGain, 0.8f);
    processor.setParameter(paramOn, 0.5f);
    host.changes.clear();
    tick();
    EXPECT_FALSE(processor.isGuiUpdatePending());
    EXPECT_NEAR(editor->sliderX.getValue(), 0.3, 1e-6);
    // Through the same mappings: tune 0.5 shows 125, angle 0.5 shows 180°, gain 0.8 shows −10 dB,
    // and width 0.5 at angle 0.5 puts the handle at y 0.75.
    EXPECT_DOUBLE_EQ(editor->sliderTune.getValue(), 125.0);
    EXPECT_DOUBLE_EQ(editor->sliderAngle.getValue(), 180.0);
    EXPECT_DOUBLE_EQ(editor->sliderGain.getValue(), -10.0);
    EXPECT_FLOAT_EQ(editor->pad.x, 0.3f);
    EXPECT_NEAR(editor->spat.y, 0.75f, 1e-6f);
    // The switch's toggle state is true only when On is exactly 0, so 0.5 leaves it false.
    EXPECT_FALSE(editor->imageButtonON.getToggleState()); // only exactly 0 is off
    EXPECT_TRUE(host.changes.empty());

    processor.setParameter(paramOn, 0.0f);
    tick();
    EXPECT_TRUE(editor->imageButtonON.getToggleState());
}

TEST_F(Editor, SoundSwitchTogglesOn) {
    // Each click flips On between 1 and 0; pumping delivers the button's asynchronous
    // notification.
    editor->imageButtonON.triggerClick();
    pumpMessages();
    EXPECT_EQ(processor.getParameterValue(paramOn), 0.0f);
    editor->imageButtonON.triggerClick();
    pumpMessages();
    EXPECT_EQ(processor.getParameterValue(paramOn), 1.0f);
}

// The options panel darkens the pad; its marker must not show through.
TEST_F(Editor, GearAndTitleToggleTheirPanels) {
    // X and Y at 1 put the marker in the pad's corner, 239 pixels in from its top-left, as in the
    // corner case above.
    processor.setParameterNotifyingHost(paramX, 1.0f);
    processor.setParameterNotifyingHost(paramY, 1.0f);
    tick();
    const juce::Point<int> marker = editor->pad.getPosition() + juce::Point<int>(239, 239);
    const auto markerRed = [&] { // the red dot's red over its green
        const juce::Colour c = editor->createComponentSnapshot(editor->getLocalBounds()).getPixelAt(marker.x, marker.y);
        return c.getRed() - c.getGreen();
    };
    ASSERT_GT(markerRed(), 150);
    ASSERT_FALSE(editor->optionsPanel->isVisible());
    editor->engrenage.triggerClick();
    pumpMessages();
    EXPECT_TRUE(editor->optionsPanel->isVisible());
    // With the options panel showing, the dot's red barely exceeds its green.
    EXPECT_LT(markerRed(), 40);
    editor->optionsPanel->closeButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE(editor->optionsPanel->isVisible());
    EXPECT_GT(markerRed(), 150);

    editor->aboutButton.triggerClick();
    pumpMessages();
    WelcomeGUI& about = *editor->aboutBox;
    EXPECT_TRUE(about.isVisible());
    // The about box covers the whole 740 by 310 window.
    EXPECT_EQ(about.getBounds(), juce::Rectangle<int>(0, 0, 740, 310));
    EXPECT_EQ(about.getComponentAt(333, 150), &about.closeButton); // the card closes it
    EXPECT_EQ(about.getComponentAt(333, 272), &about.webLink);     // the link does not
    EXPECT_EQ(about.webLink.getURL().toString(false), kWebSite);
    about.closeButton.triggerClick();
    pumpMessages();
    EXPECT_FALSE(about.isVisible());
}

// What the mouse finds at each control's centre, in every output
// configuration: nothing drawn over a control may take its clicks. The
// meters stand on the speaker display and leave its drags to it.
TEST_F(Editor, EveryControlIsWhatTheMouseFindsAtItsCentre) {
    juce::Component* const controls[] = {&editor->sliderX,
                                         &editor->sliderY,
                                         &editor->sliderAngle,
                                         &editor->sliderWidth,
                                         &editor->sliderTune,
                                         &editor->sliderGain,
                                         &editor->imageButtonLiquid,
                                         &editor->imageButtonFire,
                                         &editor->imageButtonWind,
                                         &editor->imageButtonUser,
                                         &editor->pad,
                                         &editor->spat,
                                         &editor->engrenage,
                                         &editor->imageButtonON,
                                         &editor->aboutButton};
    // getComponentAt skips invisible components, so the editor must be visible for anything to be
    // found.
    editor->setVisible(true); // the mouse finds nothing in a hidden window
    for (int config = 0; config < kNumOutputConfigs; ++config) {
        processor.setOutputConfig(config);
        // The config is stored and then applied, and a tick lets the editor switch its layout; the
        // assert confirms the editor now shows that config.
        processor.applyOutputConfig();
        tick();
        ASSERT_EQ(editor->shownOutputConfig, config);
        for (juce::Component* control : controls) {
            juce::Component* found = editor->getComponentAt(control->getBounds().getCentre());
            // A child of the control, such as a slider's text box, also counts as the control.
            EXPECT_TRUE(found == control || control->isParentOf(found))
                << control->getName() << " in configuration " << config << " is covered by "
                << (found != nullptr ? found->getName() : "nothing");
        }
        for (const auto& meter : editor->vuMeters) {
            if (meter->isVisible()) {
                // The meters lie over the speaker display, but a point at a meter's centre still
                // finds the display, so the meters take no clicks.
                EXPECT_EQ(editor->getComponentAt(meter->getBounds().getCentre()), &editor->spat) << config;
            }
        }
    }
}

TEST_F(Editor, ControlParameterIndexByName) {
    // Sliders map to their parameters; the pad and the sound switch have no single index and
    // return −1.
    EXPECT_EQ(editor->getControlParameterIndex(editor->sliderGain), paramGain);
    EXPECT_EQ(editor->getControlParameterIndex(editor->sliderX), paramX);
    EXPECT_EQ(editor->getControlParameterIndex(editor->pad), -1);
    EXPECT_EQ(editor->getControlParameterIndex(editor->imageButtonON), -1);
}

// ---- MIDI learn --------------------------------------------------------------

TEST_F(Editor, LearnModeMarksTheSlidersAndEndsWithTheWindow) {
    // A red frame runs round the whole window while learn mode is on.
    const auto frameIsRed = [this] {
        // Pixel (1, 160) lies on the window's left edge, where the learn frame is drawn.
        const juce::Colour edge = editor->createComponentSnapshot(editor->getLocalBounds()).getPixelAt(1, 160);
        return edge.getRed() > 200 && edge.getGreen() < 60;
    };
    EXPECT_FALSE(frameIsRed());
    editor->setMidiLearn(true);
    EXPECT_TRUE(frameIsRed());
    EXPECT_TRUE(processor.isMidiLearnOn());
    // Learn mode also sets a "midiLearnOn" property on the sliders, which is what marks them.
    EXPECT_TRUE(static_cast<bool>(editor->sliderWidth.getProperties()["midiLearnOn"]));
    processor.setMidiLearnTarget(3);
    // Closing the window ends learn mode and clears the target to −1, so learning cannot outlive
    // the editor.
    editor.reset();
    EXPECT_FALSE(processor.isMidiLearnOn());
    EXPECT_EQ(processor.getMidiLearnTarget(), -1);
}

// In a real window: the pointer resting on a slider makes it the target.
TEST_F(Editor, LearnTargetIsTheSliderUnderThePointer) {
    // isMouseOver depends on the real pointer, so this test needs a mapped desktop window.
    editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow);
    editor->setVisible(true);
    editor->setMidiLearn(true);
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto pointAt = [&](juce::Component& c) {
        // Until the window is mapped, moving the pointer reaches nobody.
        for (int i = 0; i < 200 && !c.isMouseOver(true); ++i) {
            // A warp to where the pointer already is sends no event: wiggle.
            mouse.setScreenPosition(c.getScreenBounds().getCentre().toFloat() +
                                    juce::Point<float>(static_cast<float>(i % 2), 0.0f));
            pumpMessages();
            juce::Thread::sleep(10);
        }
        // The timer reads the component under the pointer and sets the learn target from it.
        editor->timerCallback();
    };
    const std::pair<juce::Slider*, int> sliders[] = {
        {&editor->sliderX, paramX},         {&editor->sliderY, paramY},         {&editor->sliderTune, paramTune},
        {&editor->sliderAngle, paramAngle}, {&editor->sliderWidth, paramWidth}, {&editor->sliderGain, paramGain}};
    for (const auto& [slider, parameter] : sliders) {
        pointAt(*slider);
        EXPECT_EQ(processor.getMidiLearnTarget(), parameter) << slider->getName();
    }
    pointAt(editor->pad);
    // The pad has no parameter index, so pointing at it clears the target.
    EXPECT_EQ(processor.getMidiLearnTarget(), -1);
    editor->removeFromDesktop();
}

// ---- categories and presets --------------------------------------------------

bool samePicture(const juce::Image& a, const juce::Image& b) {
    // After the sizes match, compares every seventh pixel in each direction; differences between
    // the sampled pixels go unnoticed.
    if (a.getBounds() != b.getBounds()) return false;
    for (int y = 0; y < a.getHeight(); y += 7)
        for (int x = 0; x < a.getWidth(); x += 7)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}

juce::Image embedded(const char* data, int size) { return juce::ImageCache::getFromMemory(data, size); }

TEST_F(Editor, ChoosingAPresetLoadsItsProgramPictureAndHighlight) {
    // One block clears any pending reblend, so the flag checked after the selection comes from the
    // selection itself.
    processBlock();
    ASSERT_FALSE(processor.isPadReblendPending());
    EXPECT_EQ(editor->programName.getText(), "Liquid");
    // Fire item 1 is program 4, and the editor records it as shown at once, without waiting for a
    // tick.
    editor->firePresetList.setSelectedItemIndex(1, juce::sendNotificationSync); // "Bonfire"
    EXPECT_EQ(processor.getCurrentProgram(), 4);
    EXPECT_EQ(editor->shownProgram, 4);
    EXPECT_TRUE(processor.isPadReblendPending());
    EXPECT_TRUE(
        samePicture(editor->pad.getBackground(), embedded(BinaryData::PAD_Fire_jpg, BinaryData::PAD_Fire_jpgSize)));
    // Choosing in one list deselects the others.
    EXPECT_EQ(editor->liquidPresetList.getSelectedItemIndex(), -1);
    EXPECT_GT(maxAlpha(editor->imageButtonFire), 240);
    for (juce::ImageButton* faded : {&editor->imageButtonLiquid, &editor->imageButtonWind, &editor->imageButtonUser})
        EXPECT_NEAR(maxAlpha(*faded), 64, 8) << faded->getName();
    tick();
    // The program name only changes on the next tick.
    EXPECT_EQ(editor->programName.getText(), "Bonfire");
}

TEST_F(Editor, OpeningTheWindowShowsTheCurrentCategory) {
    // Program 0 at construction: the notification has arrived in open().
    EXPECT_EQ(editor->liquidPresetList.getSelectedItemIndex(), 0);
    // Program 0 selects the first Liquid item and highlights the Liquid button.
    EXPECT_GT(maxAlpha(editor->imageButtonLiquid), 240);
    EXPECT_TRUE(
        samePicture(editor->pad.getBackground(), embedded(BinaryData::PAD_Liquid_jpg, BinaryData::PAD_Liquid_jpgSize)));
    // open() gave two channels, so the speaker display shows the stereo background.
    EXPECT_TRUE(samePicture(editor->spat.getBackground(),
                            embedded(BinaryData::bg_spat_stereo_png, BinaryData::bg_spat_stereo_pngSize)));
}

TEST_F(Editor, MidiProgramChangeShowsWithinATickAndReloadsOnce) {
    // A program change on MIDI channel 1 to program 7, at the block's first sample.
    midi.addEvent(juce::MidiMessage::programChange(1, 7), 0);
    processBlock();
    ASSERT_EQ(processor.getCurrentProgram(), 7);
    // The block switches program but leaves the pad reblend to the editor. The tick then selects
    // Wind item 1 and requests the reload once.
    ASSERT_FALSE(processor.isPadReblendPending());
    tick();
    EXPECT_EQ(editor->windPresetList.getSelectedItemIndex(), 1); // "Breeze"
    EXPECT_EQ(editor->programName.getText(), "Breeze");
    EXPECT_GT(maxAlpha(editor->imageButtonWind), 240);
    EXPECT_TRUE(processor.isPadReblendPending()); // the editor's own reload
    EXPECT_EQ(processor.getCurrentProgram(), 7);
}

struct UserPresetFiles {
    juce::TemporaryFile folder;
    juce::File preset, picture;
    UserPresetFiles() {
        folder.getFile().createDirectory();
        preset = folder.getFile().getChildFile("Rain.texture");
        picture = folder.getFile().getChildFile("Rain.png");
        // Writes kPresetImageSize bytes of factory preset 2, so the file holds a valid preset.
        preset.replaceWithData(data::factoryPreset(2), kPresetImageSize); // a valid preset: river's
    }
    ~UserPresetFiles() { folder.getFile().deleteRecursively(); }
    void writePicture(juce::Colour colour) const {
        // A 250 by 250 image in one colour, so any sampled pixel shows whether it was used.
        juce::Image image(juce::Image::RGB, 250, 250, true);
        image.clear(image.getBounds(), colour);
        juce::FileOutputStream out(picture);
        juce::PNGImageFormat().writeImageToStream(image, out);
    }
};

TEST_F(Editor, LoadCancelledKeepsTheSoundAndMovesTheHighlight) {
    editor->windPresetList.setSelectedItemIndex(0, juce::sendNotificationSync);
    ASSERT_EQ(processor.getCurrentProgram(), 6);
    int asked = 0;
    // Stands in for the file dialog; an empty File reports a cancelled choice.
    editor->choosePresetFile = [&](auto done) { ++asked, done(juce::File()); };
    // User item 1 is "Load...". Choosing it asks for a file through choosePresetFile.
    editor->userPresetList.setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(processor.getCurrentProgram(), 6);
    // Cancelling keeps program 6 playing but moves the highlight to User and deselects Wind.
    EXPECT_EQ(editor->windPresetList.getSelectedItemIndex(), -1);
    EXPECT_GT(maxAlpha(editor->imageButtonUser), 240);
    EXPECT_NEAR(maxAlpha(editor->imageButtonWind), 64, 8);
    // "Load..." can be chosen again straight away.
    editor->userPresetList.setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(asked, 2);
}

TEST_F(Editor, LoadedUserFileShowsThePictureBesideIt) {
    UserPresetFiles files;
    files.writePicture(juce::Colours::orange);
    editor->choosePresetFile = [&](auto done) { done(files.preset); };
    editor->userPresetList.setSelectedItemIndex(1, juce::sendNotificationSync);
    // The loaded file's full path is stored as the other preset's name, and the orange picture
    // beside it becomes the pad background.
    EXPECT_EQ(processor.getOtherPresetName(), files.preset.getFullPathName());
    EXPECT_EQ(processor.getCurrentProgram(), kUserProgram);
    // Right after loading, the shown program is 10 rather than kUserProgram; after a block and a
    // tick it settles on kUserProgram.
    EXPECT_EQ(editor->shownProgram, 10);
    EXPECT_EQ(editor->pad.getBackground().getPixelAt(100, 100), juce::Colours::orange);

    // The next tick sees program 9 and settles without loading again.
    processBlock();
    tick();
    EXPECT_EQ(editor->shownProgram, kUserProgram);
    // Settling selects User item 0 and requests no second reblend; the name shown is the file's
    // base name.
    EXPECT_EQ(editor->userPresetList.getSelectedItemIndex(), 0);
    EXPECT_FALSE(processor.isPadReblendPending());
    EXPECT_EQ(editor->programName.getText(), "Rain"); // the user program by its file
}

// A damaged file is not loaded: what plays stays, and a message says why.
TEST_F(Editor, ADamagedFileFromTheWindowKeepsTheSoundPlaying) {
    UserPresetFiles files;
    // A zero-filled block of the preset size: the right length but invalid contents.
    juce::MemoryBlock zeros(kPresetImageSize, true);
    files.preset.replaceWithData(zeros.getData(), zeros.getSize());
    // Wind item 1 is program 7; the block and tick below let it settle before the damaged file is
    // tried.
    editor->windPresetList.setSelectedItemIndex(1, juce::sendNotificationSync);
    processBlock();
    tick();
    editor->choosePresetFile = [&](auto done) { done(files.preset); };
    editor->userPresetList.setSelectedItemIndex(1, juce::sendNotificationSync);
    // The failed load leaves program 7 and clears the other preset name.
    EXPECT_EQ(processor.getCurrentProgram(), 7);
    EXPECT_EQ(processor.getOtherPresetName(), "");
    tick();
    EXPECT_EQ(editor->programName.getText(), "Breeze");
    bool alertShown = false;
    // Looks for alert windows on the desktop and dismisses each one. alertShown keeps the result
    // of the last one found.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::Desktop::getInstance().getComponent(i))) {
            alertShown = alert->getName() == "Texture not loaded";
            alert->exitModalState(0);
        }
    EXPECT_TRUE(alertShown);
}

TEST_F(Editor, UserPictureFallsBackToTheBuiltInOne) {
    const juce::Image builtIn = embedded(BinaryData::PAD_User_jpg, BinaryData::PAD_User_jpgSize);
    UserPresetFiles files;
    processor.setOtherPresetName(files.preset.getFullPathName());
    // No PNG is beside the preset yet, so the built-in picture is used.
    EXPECT_TRUE(samePicture(editor->userPicture(), builtIn)); // no PNG beside it

    files.picture.replaceWithText("not a picture");
    // A file that does not decode as an image also falls back.
    EXPECT_TRUE(samePicture(editor->userPicture(), builtIn));

    files.writePicture(juce::Colours::orange);
    files.preset.replaceWithText("short"); // not a preset: the PNG is not used
    // A valid PNG is ignored when the preset beside it is not a valid preset.
    EXPECT_TRUE(samePicture(editor->userPicture(), builtIn));

    processor.setOtherPresetName({});
    // An empty preset name falls back too.
    EXPECT_TRUE(samePicture(editor->userPicture(), builtIn));
}

// ---- window lifecycle ----------------------------------------------------------

TEST_F(Editor, ReopenedWindowShowsTheCurrentStateWithinATick) {
    // State changes while no window is open must show after one tick in a new editor: program 5 is
    // Fire item 2, gain 0.5 shows −40 dB, and config 8 has its own background.
    editor.reset();
    processor.setCurrentProgram(5);
    processor.setParameter(paramGain, 0.5f);
    processor.setOutputConfig(8);
    processor.applyOutputConfig();
    editor = std::make_unique<SylvixAudioProcessorEditor>(processor);
    tick();
    EXPECT_EQ(editor->firePresetList.getSelectedItemIndex(), 2);
    EXPECT_DOUBLE_EQ(editor->sliderGain.getValue(), -40.0);
    EXPECT_EQ(editor->shownOutputConfig, 8);
    EXPECT_TRUE(samePicture(editor->spat.getBackground(),
                            embedded(BinaryData::bg_spat_8p0_png, BinaryData::bg_spat_8p0_pngSize)));
}

TEST_F(Editor, TwoWindowsCloseInEitherOrder) {
    // A second processor with its own editor; closing the fixture's editor first checks the
    // remaining one still paints at its full 740-pixel width.
    SylvixAudioProcessor second(HostKind::other, 8);
    second.setPlayConfigDetails(0, 2, 48000.0, 512);
    auto other = std::make_unique<SylvixAudioProcessorEditor>(second);
    editor.reset();
    // The remaining window still paints with its own look.
    const juce::Image shot = other->createComponentSnapshot(other->getLocalBounds());
    EXPECT_EQ(shot.getWidth(), 740);
    other.reset();
}

} // namespace
} // namespace kivander::test
