/*
 * Gives the editor its look on top of LookAndFeel_V3. The constructor loads Roboto from the
 * embedded font data and sets the combo box and text button colours. It copies the pop-up menu
 * colours from a default LookAndFeel_V4. The overrides swap Roboto in for the default sans-serif
 * font, fix button and list fonts at 14, add a red frame to toggled buttons, and draw combo arrows
 * and rotary knobs. drawFocusRing is no override, so editor code must call it itself.
 */
#include "editor/AltLookAndFeel.h"

#include <BinaryData.h>

namespace kivander {

namespace {
// Serves both the toggled-button border and the MIDI-learn corner marks on knobs.
const juce::Colour kLearnFrame{0xe6ff0000}; // red at alpha 0.9
// Half-transparent grey that replaces both the track and the fill colour of a disabled knob.
const juce::Colour kDisabledTrack{0x80808080};
} // namespace

// roboto may hold null if the font data fails to load; getTypefaceForFont then falls back to V3's
// typeface.
AltLookAndFeel::AltLookAndFeel()
    : roboto(juce::Typeface::createSystemTypefaceFor(BinaryData::RobotoRegular_ttf,
                                                     static_cast<size_t>(BinaryData::RobotoRegular_ttfSize))) {
    setColour(juce::ComboBox::backgroundColourId, juce::Colour(0xff000000));
    setColour(juce::ComboBox::buttonColourId, juce::Colour(0xff000000));
    setColour(juce::ComboBox::outlineColourId, juce::Colour(0xfff5f5f5));
    setColour(juce::ComboBox::arrowColourId, juce::Colour(0xffffffff));
    setColour(juce::ComboBox::textColourId, juce::Colour(0xffffffff));
    setColour(juce::TextButton::buttonColourId, juce::Colour(0xffffffff));
    setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffffffff));
    setColour(juce::TextButton::textColourOnId, juce::Colour(0xffffffff));
    setColour(juce::TextButton::textColourOffId, juce::Colour(0xffffffff));
    // Pop-up menus dark, like the ones the framework draws around the window
    // (the Standalone's options menu).
    const juce::LookAndFeel_V4 framework;
    // Only the colour values of the temporary V4 look are kept; it is destroyed when the
    // constructor returns.
    for (const int id :
         {juce::PopupMenu::backgroundColourId, juce::PopupMenu::textColourId, juce::PopupMenu::headerTextColourId,
          juce::PopupMenu::highlightedTextColourId, juce::PopupMenu::highlightedBackgroundColourId})
        setColour(id, framework.findColour(id));
}

juce::Typeface::Ptr AltLookAndFeel::getTypefaceForFont(const juce::Font& font) {
    // Only fonts that ask for the default sans-serif name get Roboto; fonts naming another
    // typeface keep V3's choice.
    if (roboto != nullptr && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName()) return roboto;
    return LookAndFeel_V3::getTypefaceForFont(font);
}

void AltLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool isMouseOver, bool isButtonDown) {
    LookAndFeel_V3::drawButtonBackground(g, button, backgroundColour, isMouseOver, isButtonDown);
    // A toggled button, such as a clicking-toggles MIDI Learn button, gets a 1-pixel red frame
    // over V3's face.
    if (button.getToggleState()) {
        g.setColour(kLearnFrame);
        g.drawRect(0, 0, button.getWidth(), button.getHeight(), 1);
    }
}

// The size is fixed whatever the button's height; getComboBoxFont below matches it.
juce::Font AltLookAndFeel::getTextButtonFont(juce::TextButton&, int) { return juce::Font(14.0f, juce::Font::plain); }

juce::Font AltLookAndFeel::getComboBoxFont(juce::ComboBox&) { return juce::Font(14.0f, juce::Font::plain); }

void AltLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                                  int buttonH, juce::ComboBox& box) {
    g.fillAll(box.findColour(juce::ComboBox::backgroundColourId));
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRect(0, 0, width, height, 1);

    // One triangle points up, spanning 0.25 to 0.45 of the button's height, and one points down,
    // spanning 0.55 to 0.75, both across 0.3 to 0.7 of its width. For bh = 16 the up arrow runs
    // from y 4 to 7.2 and the down arrow from 8.8 to 12.
    const float bx = static_cast<float>(buttonX), by = static_cast<float>(buttonY);
    const float bw = static_cast<float>(buttonW), bh = static_cast<float>(buttonH);
    juce::Path arrows;
    arrows.addTriangle(bx + bw * 0.5f, by + bh * 0.24999999f, bx + bw * 0.7f, by + bh * 0.45f, bx + bw * 0.3f,
                       by + bh * 0.45f);
    arrows.addTriangle(bx + bw * 0.5f, by + bh * 0.75f, bx + bw * 0.7f, by + bh * 0.55f, bx + bw * 0.3f,
                       by + bh * 0.55f);
    // Arrows are drawn at 70 % of the arrow colour's alpha.
    g.setColour(box.findColour(juce::ComboBox::arrowColourId).withMultipliedAlpha(0.7f));
    g.fillPath(arrows);
}

void AltLookAndFeel::drawFocusRing(juce::Graphics& g, juce::Rectangle<float> control) {
    // Grown by 2 px on each side. The 3.5 px dark stroke goes down first and the 1.5 px light
    // stroke is centred on it, leaving a dark rim on both sides of the light line.
    const juce::Rectangle<float> ring = control.expanded(2.0f);
    g.setColour(juce::Colour(0xb0000000));
    g.drawRoundedRectangle(ring, 4.0f, 3.5f);
    g.setColour(juce::Colour(0xfff5f5f5));
    g.drawRoundedRectangle(ring, 4.0f, 1.5f);
}

void AltLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float startAngle, float endAngle, juce::Slider& slider) {
    // Integer halves minus an 8 px margin: width 60 and height 70 give 30 − 8 = 22. The centre
    // sits 3 px below the middle.
    const float radius = static_cast<float>(juce::jmin(width / 2, height / 2) - 8);
    const float centreX = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float centreY = static_cast<float>(y) + static_cast<float>(height) * 0.5f + 3.0f;
    // sliderPos runs from 0 to 1, so 0.5 puts the angle halfway between startAngle and endAngle.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    const bool enabled = slider.isEnabled();
    const bool active = slider.isMouseOverOrDragging() && enabled;

    const float left = centreX - radius, top = centreY - radius, size = radius * 2.0f;
    juce::Path remaining;
    // The unfilled part of the arc runs from the value to the end. Inner radius 0.85 makes the
    // ring 15 % of the radius thick, about 3.3 px for radius 22.
    remaining.addPieSegment(left, top, size, size, angle, endAngle, 0.85f);
    g.setColour(enabled ? slider.findColour(juce::Slider::rotarySliderOutlineColourId) : kDisabledTrack);
    g.fillPath(remaining);

    const juce::Colour fill = enabled ? slider.findColour(juce::Slider::rotarySliderFillColourId) : kDisabledTrack;
    juce::Path covered;
    covered.addPieSegment(left, top, size, size, startAngle, angle, 0.85f);
    juce::Path needle;
    // A 2 px wide bar from the centre up to 1 px short of the rim. It is rotated by the value's
    // angle and then moved onto the centre.
    needle.addRectangle(-1.0f, -radius, 2.0f, radius - 1.0f);
    needle.applyTransform(juce::AffineTransform::rotation(angle).translated(centreX, centreY));
    g.setColour(fill);
    g.fillPath(covered);
    g.fillPath(needle);

    // The outline uses the fill colour at 30 % alpha even when the knob is disabled.
    g.setColour(slider.findColour(juce::Slider::rotarySliderFillColourId).withAlpha(0.3f));
    g.strokePath(covered, juce::PathStrokeType(1.0f));
    g.strokePath(needle, juce::PathStrokeType(1.0f));

    // Corner marks show only while the enabled knob is hovered or dragged and its "midiLearnOn"
    // property is set. A missing property reads as false.
    if (active && static_cast<bool>(slider.getProperties()["midiLearnOn"])) {
        // Four 5-pixel L-shaped corners, from y 10 down to height + 10, in the slider's own
        // coordinates.
        const float w = static_cast<float>(width), h = static_cast<float>(height + 10);
        juce::Path frame;
        const auto segment = [&frame](float x0, float y0, float x1, float y1) {
            frame.startNewSubPath(x0, y0);
            frame.lineTo(x1, y1);
        };
        segment(0, 15, 0, 10), segment(0, 10, 5, 10);
        segment(w, 15, w, 10), segment(w, 10, w - 5, 10);
        segment(w, h - 5, w, h), segment(w, h, w - 5, h);
        segment(0, h - 5, 0, h), segment(0, h, 5, h);
        g.setColour(kLearnFrame);
        g.strokePath(frame, juce::PathStrokeType(1.0f));
    }
}

} // namespace kivander
