#pragma once
// The editor's look: Roboto everywhere, dark combo boxes with light arrows,
// dark pop-up menus, square dark buttons with a white border (red frame while
// toggled on), and rotary knobs drawn as a thick arc with a needle.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kivander {

class AltLookAndFeel : public juce::LookAndFeel_V3 {
public:
    AltLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool isMouseOver, bool isButtonDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float startAngle,
                          float endAngle, juce::Slider& slider) override;
    // The ring around the control that has the keyboard focus: light on a
    // dark rim, like the pad's marker, so it shows on every background.
    void drawFocusRing(juce::Graphics& g, juce::Rectangle<float> control);

private:
    juce::Typeface::Ptr roboto;
};

// The same look with no button face: an empty text button drawn with it is
// invisible but still takes clicks.
class AltLookAndFeel_transparentButton : public AltLookAndFeel {
public:
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
};

} // namespace kivander
