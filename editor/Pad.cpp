/*
 * Draws and drives two controls bound to the processor. Pad turns a click, drag or arrow key into
 * X and Y in 0..1 and sends both to the host. Spat, built on Pad, turns the same mouse position
 * into Angle and Width. Both keep the handle position in the shared x and y fields, which the
 * editor also writes when the processor changes. A press opens host gestures, a drag sends values
 * and a release closes them; Pad skips its gestures while the random walk runs. Each control gives
 * a screen reader its values as one read-only text.
 */
#include "editor/Pad.h"

#include <cmath>

#include "processor/SylvixAudioProcessor.h"

namespace kivander {

namespace {
const juce::Colour kRingColour{0xfff5f5f5};
const juce::Colour kRimColour{0xb0000000};
const juce::Colour kGuideColour{0x60ffffff};
const juce::Colour kArcColour{0xffe10035};
// A quarter turn and a full turn in radians, used to convert between Angle in turns and screen
// angles.
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;
} // namespace

// ---- Pad ---------------------------------------------------------------------

Pad::Pad(SylvixAudioProcessor* p) : processor(p) {
    // Only the pad takes arrow keys; Spat turns this off again in its own constructor.
    setWantsKeyboardFocus(true);
    // Without a processor the pad keeps its default top-left position and only moves on screen.
    if (processor != nullptr) {
        x = processor->getParameterValue(paramX);
        y = processor->getParameterValue(paramY);
    }
}

// False without a processor, so a true result also means processor can be dereferenced.
bool Pad::walkIsOff() const { return processor != nullptr && !processor->isRandomWalkOn(); }

void Pad::setBackground(const juce::Image& image) {
    // The same image again causes no repaint.
    if (image == background) return;
    background = image;
    repaint();
}

void Pad::setMarkerShown(bool shown) {
    if (shown == markerShown) return;
    markerShown = shown;
    repaint();
}

void Pad::followMouse(const juce::MouseEvent& e) {
    // Example: on a 250 px pad, a press at 125 px gives 0.5; a drag past the edge, to -10 px or
    // 300 px, is pinned to 0 or 1.
    x = juce::jlimit(0.0f, 1.0f, e.position.x / static_cast<float>(getWidth()));
    y = juce::jlimit(0.0f, 1.0f, e.position.y / static_cast<float>(getHeight()));
    repaint();
}

void Pad::mouseDown(const juce::MouseEvent& e) {
    // Opens the X and Y gestures before the first value is sent, so the host records the whole
    // press as one change.
    if (walkIsOff()) {
        processor->beginParameterChangeGesture(paramX);
        processor->beginParameterChangeGesture(paramY);
    }
    padPosition(e);
}

void Pad::mouseDrag(const juce::MouseEvent& e) { padPosition(e); }

void Pad::padPosition(const juce::MouseEvent& e) {
    followMouse(e);
    // The marker moves even without a processor; only the host notification needs one.
    if (processor == nullptr) return;
    processor->setParameterNotifyingHost(paramX, x);
    processor->setParameterNotifyingHost(paramY, y);
}

void Pad::mouseUp(const juce::MouseEvent&) {
    // Ends the pair that mouseDown began under the same test.
    if (walkIsOff()) {
        processor->endParameterChangeGesture(paramX);
        processor->endParameterChangeGesture(paramY);
    }
}

void Pad::mouseDoubleClick(const juce::MouseEvent&) {
    // Flips the walk: a running walk is set to 0, a stopped one to 1.
    if (processor != nullptr) processor->setRandomWalkOn(processor->isRandomWalkOn() ? 0.0f : 1.0f);
}

bool Pad::keyPressed(const juce::KeyPress& key) {
    const juce::ModifierKeys mods = key.getModifiers();
    // Combinations with Command, Alt or Ctrl are left unhandled, so other handlers get them; Shift
    // alone is allowed.
    if (mods.isCommandDown() || mods.isAltDown() || mods.isCtrlDown()) return false;
    const float step = mods.isShiftDown() ? 0.1f : 0.01f;
    float dx = 0.0f, dy = 0.0f;
    if (key.isKeyCode(juce::KeyPress::leftKey))
        dx = -step;
    else if (key.isKeyCode(juce::KeyPress::rightKey))
        dx = step;
    else if (key.isKeyCode(juce::KeyPress::upKey))
        dy = -step;
    else if (key.isKeyCode(juce::KeyPress::downKey))
        dy = step;
    else
        return false;
    // Whole percent steps: repeated presses land on round values.
    const auto moved = [](float v, float d) { return juce::jlimit(0.0f, 1.0f, std::round((v + d) * 100.0f) / 100.0f); };
    // Example: x at 0.123 and Right gives round(13.3) / 100 = 0.13; at 0.995, Shift+Right gives
    // 1.095, pinned to 1. The axis that does not move is rounded too.
    x = moved(x, dx);
    y = moved(y, dy);
    repaint();
    // The screen moves even without a processor, and the key still counts as handled.
    if (processor == nullptr) return true;
    // Each key press is one complete gesture: begin, both values, end.
    const bool gesture = walkIsOff();
    if (gesture) {
        processor->beginParameterChangeGesture(paramX);
        processor->beginParameterChangeGesture(paramY);
    }
    processor->setParameterNotifyingHost(paramX, x);
    processor->setParameterNotifyingHost(paramY, y);
    if (gesture) {
        processor->endParameterChangeGesture(paramX);
        processor->endParameterChangeGesture(paramY);
    }
    // Tells a screen reader that the spoken position changed, since keys move the pad without the
    // mouse.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
    return true;
}

namespace {
// The pad and the speaker display have two values each; they read them as
// one text.
class PositionText : public juce::AccessibilityTextValueInterface {
public:
    explicit PositionText(const Pad& owner) : pad(owner) {}
    // The values can only be read; setValueAsString ignores any text.
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return pad.describe(); }
    void setValueAsString(const juce::String&) override {}

private:
    const Pad& pad;
};
} // namespace

// Pad reports itself as a slider and Spat as an image; both speak their describe() text.
std::unique_ptr<juce::AccessibilityHandler> Pad::createAccessibilityHandler() {
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces{std::make_unique<PositionText>(*this)});
}

// Reads the local x and y, so the text matches the marker even before the host reports the values
// back.
juce::String Pad::describe() const {
    return "X " + juce::String::fromUTF8(parameterText(paramX, x).c_str()) + ", Y " +
           juce::String::fromUTF8(parameterText(paramY, y).c_str());
}

// The marker must stand out on every picture: a light ring on a dark rim
// around a red dot, with faint guides across the pad. It stays whole inside
// the pad, so it still shows in the corners.
juce::Point<float> Pad::markerCentre() const {
    // Example: the radius 8 plus 3 gives an 11 px inset. On a 250 px pad, x = 0 puts the centre at
    // 11 and x = 1 at 239, so the 5 px rim never leaves the pad.
    const float inset = kMarkerRadius + 3.0f;
    return {inset + (static_cast<float>(getWidth()) - 2.0f * inset) * x,
            inset + (static_cast<float>(getHeight()) - 2.0f * inset) * y};
}

void Pad::paint(juce::Graphics& g) {
    // The picture is centred and only ever shrunk to fit the pad, never enlarged.
    if (background.isValid())
        g.drawImageWithin(background, 0, 0, getWidth(), getHeight(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    // With the marker hidden, only the picture is drawn.
    if (!markerShown) return;
    const juce::Point<float> c = markerCentre();
    g.setColour(kGuideColour);
    g.drawLine(c.x, 0.0f, c.x, static_cast<float>(getHeight()), 1.0f);
    g.drawLine(0.0f, c.y, static_cast<float>(getWidth()), c.y, 1.0f);
    const auto circle = [c](float radius) {
        return juce::Rectangle<float>(2.0f * radius, 2.0f * radius).withCentre(c);
    };
    // The wide dark stroke goes first, so the thin light ring sits in its middle as a rim.
    g.setColour(kRimColour);
    g.drawEllipse(circle(kMarkerRadius), 5.0f);
    g.setColour(kRingColour);
    g.drawEllipse(circle(kMarkerRadius), 2.0f);
    g.setColour(kArcColour);
    g.fillEllipse(circle(3.5f));
}

// ---- Spat --------------------------------------------------------------------

Spat::Spat(SylvixAudioProcessor* p) : Pad(p) {
    setWantsKeyboardFocus(false); // the Angle and Width knobs are its keyboard way
    // Places the handle from the stored Angle and Width; without a processor it stays at the
    // top-left.
    if (processor != nullptr)
        setAngleWidth(processor->getParameterValue(paramAngle), processor->getParameterValue(paramWidth));
}

std::unique_ptr<juce::AccessibilityHandler> Spat::createAccessibilityHandler() {
    return std::make_unique<juce::AccessibilityHandler>(
        *this, juce::AccessibilityRole::image, juce::AccessibilityActions(),
        juce::AccessibilityHandler::Interfaces{std::make_unique<PositionText>(*this)});
}

juce::String Spat::describe() const {
    // Without a processor there are no values to read, so the text is empty.
    if (processor == nullptr) return {};
    return "Angle " +
           juce::String::fromUTF8(parameterText(paramAngle, processor->getParameterValue(paramAngle)).c_str()) +
           ", Width " +
           juce::String::fromUTF8(parameterText(paramWidth, processor->getParameterValue(paramWidth)).c_str());
}

void Spat::setAngleWidth(float angle, float width) {
    // This is the inverse of spatPosition: Angle in turns runs clockwise from straight up, and
    // Width 1 is the centre. Example: angle 0 and width 0 give t = pi/2 and d = 1, so x 0.5, y 0
    // (top middle). Angle 0.25 gives t = 0, so x 1, y 0.5 (right middle). Width 1 gives d = 0, the
    // centre.
    const float t = kHalfPi - kTwoPi * angle;
    const float d = 1.0f - width;
    x = (std::cos(t) * d + 1.0f) * 0.5f;
    y = (1.0f - std::sin(t) * d) * 0.5f;
    repaint();
}

void Spat::mouseDown(const juce::MouseEvent& e) {
    // Unlike Pad, Spat opens the Angle and Width gestures even while the random walk runs.
    if (processor != nullptr) {
        processor->beginParameterChangeGesture(paramWidth);
        processor->beginParameterChangeGesture(paramAngle);
    }
    spatPosition(e);
}

void Spat::mouseDrag(const juce::MouseEvent& e) { spatPosition(e); }

void Spat::mouseUp(const juce::MouseEvent&) {
    if (processor != nullptr) {
        processor->endParameterChangeGesture(paramWidth);
        processor->endParameterChangeGesture(paramAngle);
    }
}

void Spat::spatPosition(const juce::MouseEvent& e) {
    followMouse(e);
    // Offsets from the centre scaled to -1..1, with up as positive.
    const float dx = static_cast<float>((static_cast<double>(x) - 0.5) * 2.0);
    const float dy = static_cast<float>((0.5 - static_cast<double>(y)) * 2.0);
    // Angle counts clockwise turns from straight up. Example: the top middle gives dx 0, dy 1 and
    // atan2 pi/2, so angle 0. The left middle gives atan2 pi, so angle -0.25, which wraps to 0.75.
    float angle = (kHalfPi - std::atan2(dy, dx)) / kTwoPi;
    if (angle < 0.0f) angle += 1.0f;
    // Distance from the centre: 0 at the centre gives Width 1, and 1 at the middle of an edge
    // gives Width 0.
    const float r = std::sqrt(dx * dx + dy * dy);
    const float width = static_cast<float>(1.0 - static_cast<double>(r));
    // The handle has already moved at this point; without a processor nothing is sent.
    if (processor == nullptr) return;
    processor->setParameterNotifyingHost(paramAngle, angle);
    processor->setParameterNotifyingHost(paramWidth, width);
}

void Spat::paint(juce::Graphics& g) {
    // The speaker picture goes into a fixed area inside the ring, centred and only ever shrunk.
    if (background.isValid())
        g.drawImageWithin(background, 60, 56, 131, 150,
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    const float dx = (x - 0.5f) * 2.0f;
    const float dy = (y - 0.5f) * 2.0f; // downwards positive, as on screen
    const float direction = std::atan2(dy, dx);
    // The clamp means a handle near the centre still yields a full ring.
    const float distance = juce::jlimit(0.1f, 1.0f, std::sqrt(dx * dx + dy * dy));
    // 6.1831856 is 2 pi minus 0.1. Distance 0.1 gives a full 2 pi arc and distance 1 an arc of 0.1
    // radians, shrinking linearly in between; for example, 0.55 gives about 3.19 radians.
    const float span = kTwoPi - (distance - 0.1f) / 0.9f * 6.1831856f;

    // The ring keeps a 12 px margin on every side; the inner proportion 0.985 leaves only a thin
    // band.
    const float size = static_cast<float>(getWidth() - 24);
    const float height = static_cast<float>(getHeight() - 24);
    juce::Path ring;
    ring.addPieSegment(12.0f, 12.0f, size, height, 0.0f, kTwoPi, 0.985f);
    g.setColour(kRingColour);
    g.fillPath(ring);

    const float centre = direction + kHalfPi; // pie angles run clockwise from straight up
    juce::Path arc;
    // The arc spans span radians, centred on the handle's direction. Example: a handle at the
    // right middle has dx 1 and dy 0, so direction 0 and centre pi/2, which is the right side in
    // pie angles.
    arc.addPieSegment(12.0f, 12.0f, size, height, centre + span / 2.0f, centre - span / 2.0f, 0.985f);
    g.setColour(kArcColour);
    g.fillPath(arc);
}

} // namespace kivander
