// The window from the keyboard and for screen readers: what each key does to
// the knobs and the pad, what reaches the host, the Tab order, the focus
// ring, and what the accessibility layer says about every control.
#include "EditorFixture.h"

#include <cmath>

namespace kivander::test {
namespace {

struct Keyboard : EditorFixture {
    // Focus needs a window on the screen.
    void SetUp() override {
        EditorFixture::SetUp();
        editor->addToDesktop(0);
        editor->setVisible(true);
        pumpMessages();
    }

    Knob& knob(int parameter) {
        Knob* const knobs[] = {&editor->sliderX,     &editor->sliderY,     &editor->sliderTune,
                               &editor->sliderAngle, &editor->sliderWidth, &editor->sliderGain};
        return *knobs[parameter];
    }

    static juce::KeyPress key(int code, bool shift = false) {
        return juce::KeyPress(code, shift ? juce::ModifierKeys::shiftModifier : 0, 0);
    }

    // Presses a key as the window would: to the focused component first,
    // then up through its parents until one uses it.
    void press(const juce::KeyPress& k) {
        for (juce::Component* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr;
             c = c->getParentComponent())
            if (c->keyPressed(k)) break;
        pumpMessages();
    }
};

// ---- knobs -------------------------------------------------------------------

// 1 % and 10 % of each knob's range in its own units, never less than one
// of its steps; a skewed knob (Tune, Gain) steps evenly all the same.
TEST_F(Keyboard, ArrowsStepKnobsByAShareOfTheirRangeAndHomeEndGoToTheEnds) {
    struct Case {
        int parameter;
        double from, up, shiftUp, down;
    };
    const Case cases[] = {
        {paramX, 0.50, 0.51, 0.60, 0.49}, {paramY, 0.0, 0.01, 0.10, 0.0}, {paramTune, 100, 102, 115, 98},
        {paramAngle, 180, 184, 216, 176}, {paramWidth, 50, 51, 60, 49},   {paramGain, -90, -89, -80, -90},
    };
    for (const Case& c : cases) {
        Knob& k = knob(c.parameter);
        const auto after = [&](const juce::KeyPress& kp) {
            k.setValue(c.from, juce::dontSendNotification);
            EXPECT_TRUE(k.keyPressed(kp));
            return k.getValue();
        };
        SCOPED_TRACE(kParameterInfo[c.parameter].name);
        EXPECT_NEAR(after(key(juce::KeyPress::upKey)), c.up, 1e-9);
        EXPECT_NEAR(after(key(juce::KeyPress::rightKey)), c.up, 1e-9);
        EXPECT_NEAR(after(key(juce::KeyPress::upKey, true)), c.shiftUp, 1e-9);
        EXPECT_NEAR(after(key(juce::KeyPress::downKey)), c.down, 1e-9);
        EXPECT_NEAR(after(key(juce::KeyPress::leftKey)), c.down, 1e-9);
        EXPECT_EQ(after(key(juce::KeyPress::homeKey)), k.getMinimum());
        EXPECT_EQ(after(key(juce::KeyPress::endKey)), k.getMaximum());
        k.setValue(k.getMaximum(), juce::dontSendNotification);
        EXPECT_TRUE(k.keyPressed(key(juce::KeyPress::upKey, true)));
        EXPECT_EQ(k.getValue(), k.getMaximum()) << "pinned at the top";
        // Keys it does not use go on to the window (Tab, letters, shortcuts).
        EXPECT_FALSE(k.keyPressed(key(juce::KeyPress::tabKey)));
        EXPECT_FALSE(k.keyPressed(juce::KeyPress('a')));
        EXPECT_FALSE(k.keyPressed(juce::KeyPress(juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0)));
    }
}

// A key press reaches the host as a mouse drag does: one gesture around the
// new value, none while the walk holds X and Y; a press that changes nothing
// sends nothing.
TEST_F(Keyboard, KnobKeysReachTheHostAsGestures) {
    Knob& tune = knob(paramTune);
    tune.grabKeyboardFocus();
    tune.setValue(100, juce::dontSendNotification);
    press(key(juce::KeyPress::upKey));
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 2", "end 2"}));
    EXPECT_FLOAT_EQ(host.last(paramTune), static_cast<float>(fromDisplayUnits(paramTune, 102)));
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramTune), host.last(paramTune));

    press(key(juce::KeyPress::endKey));
    host.gestures.clear(), host.changes.clear();
    press(key(juce::KeyPress::endKey));
    EXPECT_TRUE(host.gestures.empty());
    EXPECT_TRUE(host.changes.empty());

    processor.setRandomWalkOn(1.0f);
    host.gestures.clear();
    editor->sliderX.grabKeyboardFocus();
    press(key(juce::KeyPress::upKey));
    EXPECT_TRUE(host.gestures.empty());
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramX), 0.01f);
}

// One wheel notch moves Gain one dB wherever it stands, even at the skewed
// bottom of its travel; a smooth wheel's fractions add up to notches.
TEST_F(Keyboard, GainWheelMovesInEvenDecibelSteps) {
    Knob& gain = editor->sliderGain;
    juce::MouseWheelDetails notch{};
    notch.deltaY = 50.0f / 256.0f;
    const auto wheel = [&](float deltaY) {
        notch.deltaY = deltaY;
        gain.mouseWheelMove(mouseAt(gain, {24.0f, 25.0f}), notch);
    };
    for (const double from : {-90.0, -45.0, 0.0}) {
        gain.setValue(from, juce::dontSendNotification);
        wheel(50.0f / 256.0f);
        EXPECT_EQ(gain.getValue(), from + 1.0) << from;
        wheel(-50.0f / 256.0f);
        wheel(-50.0f / 256.0f);
        EXPECT_EQ(gain.getValue(), from - (from == -90.0 ? 0.0 : 1.0)) << from;
    }
    gain.setValue(-20.0, juce::dontSendNotification);
    for (int i = 0; i < 8; ++i) wheel(50.0f / 256.0f / 4.0f);
    EXPECT_EQ(gain.getValue(), -18.0);
    host.gestures.clear();
    wheel(50.0f / 256.0f);
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 5", "end 5"}));
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramGain), static_cast<float>(fromDisplayUnits(paramGain, -17.0)));
}

// A double click puts a knob back to the parameter's default, as a gesture.
TEST_F(Keyboard, DoubleClickResetsEveryKnobToItsDefault) {
    for (int p = 0; p < kNumLearnableParameters; ++p) {
        Knob& k = knob(p);
        k.setValue(k.getMaximum() - k.getInterval(), juce::sendNotificationSync);
        host.gestures.clear();
        k.mouseDoubleClick(mouseAt(k, {24.0f, 25.0f}, 2));
        SCOPED_TRACE(kParameterInfo[p].name);
        EXPECT_NEAR(processor.getParameterValue(p), kParameterInfo[p].defaultValue, 0.004);
        EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin " + std::to_string(p), "end " + std::to_string(p)}));
    }
}

// ---- pad -------------------------------------------------------------------------

TEST_F(Keyboard, ArrowsMoveThePadPinnedToItsEdges) {
    Pad& pad = editor->pad;
    pad.grabKeyboardFocus();
    ASSERT_TRUE(pad.hasKeyboardFocus(false));
    press(key(juce::KeyPress::rightKey));
    press(key(juce::KeyPress::downKey, true));
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramX), 0.01f);
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramY), 0.1f);
    EXPECT_EQ(host.gestures, (std::vector<std::string>{"begin 0", "begin 1", "end 0", "end 1", "begin 0", "begin 1",
                                                       "end 0", "end 1"}));
    for (int i = 0; i < 12; ++i) press(key(juce::KeyPress::upKey, true));
    press(key(juce::KeyPress::leftKey));
    press(key(juce::KeyPress::leftKey));
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramX), 0.0f);
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramY), 0.0f);
    for (int i = 0; i < 101; ++i) press(key(juce::KeyPress::rightKey));
    EXPECT_FLOAT_EQ(processor.getParameterValue(paramX), 1.0f) << "a hundred 1 % steps reach the edge exactly";
    EXPECT_FLOAT_EQ(pad.x, 1.0f);
}

// ---- focus -------------------------------------------------------------------

TEST_F(Keyboard, TabVisitsEveryControlInReadingOrderAndShiftTabGoesBack) {
    editor->grabKeyboardFocus();
    const std::vector<juce::Component*> expected = {&editor->aboutButton,     &editor->engrenage,
                                                    &editor->imageButtonON,   &editor->imageButtonLiquid,
                                                    &editor->imageButtonFire, &editor->imageButtonWind,
                                                    &editor->imageButtonUser, &editor->sliderX,
                                                    &editor->sliderY,         &editor->sliderAngle,
                                                    &editor->sliderWidth,     &editor->sliderTune,
                                                    &editor->sliderGain,      &editor->pad};
    std::vector<juce::Component*> visited;
    for (std::size_t i = 0; i < expected.size() + 1; ++i) {
        press(key(juce::KeyPress::tabKey));
        visited.push_back(juce::Component::getCurrentlyFocusedComponent());
    }
    std::vector<juce::Component*> wanted = expected;
    wanted.push_back(expected.front()); // round again
    EXPECT_EQ(visited, wanted);
    press(key(juce::KeyPress::tabKey, true));
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), expected.back());

    // An open panel's controls come right after the button that opened it.
    editor->optionsPanel->setVisible(true);
    editor->engrenage.grabKeyboardFocus();
    press(key(juce::KeyPress::tabKey));
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), &editor->optionsPanel->outputConfigList);
    // Escape closes it and gives the focus back to the gear.
    press(key(juce::KeyPress::escapeKey));
    EXPECT_FALSE(editor->optionsPanel->isVisible());
    EXPECT_EQ(juce::Component::getCurrentlyFocusedComponent(), &editor->engrenage);
}

// The ring shows around the control Tab reached and goes at the next click.
TEST_F(Keyboard, FocusRingFollowsTabAndGoesAwayOnAClick) {
    const juce::Image plain = editor->createComponentSnapshot(editor->getLocalBounds());
    // Pixels along the top of a control's ring that differ from the plain window.
    const auto ringPixels = [&](juce::Component& c) {
        const juce::Image shot = editor->createComponentSnapshot(editor->getLocalBounds());
        const juce::Rectangle<int> r = c.getBounds().expanded(2);
        int changed = 0;
        for (int x = r.getX() + 5; x < r.getRight() - 5; ++x)
            for (int y = r.getY() - 1; y <= r.getY() + 1; ++y)
                changed +=
                    std::abs(shot.getPixelAt(x, y).getBrightness() - plain.getPixelAt(x, y).getBrightness()) > 0.15f;
        return changed;
    };
    editor->sliderX.grabKeyboardFocus();
    EXPECT_EQ(ringPixels(editor->sliderX), 0) << "no ring for focus that came from elsewhere than Tab";
    press(key(juce::KeyPress::tabKey));
    ASSERT_EQ(juce::Component::getCurrentlyFocusedComponent(), &editor->sliderY);
    EXPECT_GT(ringPixels(editor->sliderY), 35); // most of its top edge
    EXPECT_EQ(ringPixels(editor->sliderX), 0);
    press(key(juce::KeyPress::tabKey));
    press(key(juce::KeyPress::tabKey));
    press(key(juce::KeyPress::tabKey));
    press(key(juce::KeyPress::tabKey));
    press(key(juce::KeyPress::tabKey));
    ASSERT_EQ(juce::Component::getCurrentlyFocusedComponent(), &editor->pad);
    EXPECT_GT(ringPixels(editor->pad), 200) << "on the pad's dark picture too";
    editor->mouseDown(mouseAt(*editor, {300.0f, 20.0f}));
    EXPECT_EQ(ringPixels(editor->pad), 0);
}

// Space opens the menus as Enter does; a program icon opens its list.
TEST_F(Keyboard, EnterAndSpaceOpenTheMenus) {
    for (const int code : {static_cast<int>(juce::KeyPress::returnKey), static_cast<int>(juce::KeyPress::spaceKey)}) {
        editor->imageButtonFire.grabKeyboardFocus();
        press(juce::KeyPress(code));
        EXPECT_TRUE(editor->firePresetList.isPopupActive()) << code;
        editor->firePresetList.hidePopup();
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages();
    }
    editor->optionsPanel->setVisible(true);
    editor->optionsPanel->midiChannelList.grabKeyboardFocus();
    press(key(juce::KeyPress::spaceKey));
    EXPECT_TRUE(editor->optionsPanel->midiChannelList.isPopupActive());
    juce::PopupMenu::dismissAllActiveMenus();
}

// ---- accessibility --------------------------------------------------------------

// What a screen reader gets for every control: a role, a title, and for the
// knobs and the pad a value as read.
TEST_F(Keyboard, EveryControlHasATitleRoleAndValue) {
    processor.setParameterNotifyingHost(paramGain, static_cast<float>(fromDisplayUnits(paramGain, -6.0)));
    processor.setParameterNotifyingHost(paramX, 0.25f);
    processor.setParameterNotifyingHost(paramY, 0.5f);
    tick();
    struct Case {
        juce::Component* control;
        juce::AccessibilityRole role;
        const char* title;
        const char* value; // nullptr: none
    };
    const Case cases[] = {
        {&editor->aboutButton, juce::AccessibilityRole::button, "About", nullptr},
        {&editor->engrenage, juce::AccessibilityRole::button, "Options", nullptr},
        {&editor->imageButtonON, juce::AccessibilityRole::button, "Mute", nullptr},
        {&editor->imageButtonLiquid, juce::AccessibilityRole::button, "Water programs", nullptr},
        {&editor->imageButtonUser, juce::AccessibilityRole::button, "User textures", nullptr},
        {&editor->sliderX, juce::AccessibilityRole::slider, "X", "0.25"},
        {&editor->sliderTune, juce::AccessibilityRole::slider, "Tune", "100%"},
        {&editor->sliderGain, juce::AccessibilityRole::slider, "Gain", "-6dB"},
        {&editor->pad, juce::AccessibilityRole::slider, "Pad", "X 0.25, Y 0.50"},
        {&editor->spat, juce::AccessibilityRole::image, "Speaker display", "Angle 0\xc2\xb0, Width 50%"},
        {&editor->optionsPanel->outputConfigList, juce::AccessibilityRole::comboBox, "Output channels", nullptr},
    };
    for (const Case& c : cases) {
        juce::AccessibilityHandler* handler = c.control->getAccessibilityHandler();
        ASSERT_NE(handler, nullptr) << c.title;
        EXPECT_EQ(handler->getRole(), c.role) << c.title;
        // A list reads its choice as its title, and its caption as its description.
        const bool isList = c.role == juce::AccessibilityRole::comboBox;
        EXPECT_EQ(isList ? handler->getDescription() : handler->getTitle(), c.title);
        if (c.value != nullptr) {
            ASSERT_NE(handler->getValueInterface(), nullptr) << c.title;
            EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), juce::String::fromUTF8(c.value))
                << c.title;
        }
    }
    // The hidden menus' lists are not offered on their own.
    EXPECT_FALSE(editor->firePresetList.isShowing());
}

} // namespace
} // namespace kivander::test
