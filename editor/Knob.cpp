#include "editor/Knob.h"

#include <cmath>

namespace kivander {

namespace {
// What one notch of a mouse wheel reports on X11; smooth wheels and
// trackpads send fractions of it, which add up.
constexpr float kWheelNotch = 50.0f / 256.0f;
} // namespace

std::optional<double> Knob::valueAfterKey(const juce::KeyPress& key) const {
    const juce::ModifierKeys mods = key.getModifiers();
    if (mods.isCommandDown() || mods.isAltDown() || mods.isCtrlDown()) return std::nullopt;
    const double low = getMinimum(), high = getMaximum();
    if (key.isKeyCode(juce::KeyPress::homeKey)) return low;
    if (key.isKeyCode(juce::KeyPress::endKey)) return high;
    int direction = 0;
    if (key.isKeyCode(juce::KeyPress::upKey) || key.isKeyCode(juce::KeyPress::rightKey)) direction = 1;
    if (key.isKeyCode(juce::KeyPress::downKey) || key.isKeyCode(juce::KeyPress::leftKey)) direction = -1;
    if (direction == 0) return std::nullopt;
    // A share of the range in display units, not of the (skewed) travel, and
    // never less than one of the knob's own steps, so every press moves it.
    // Whole steps of the knob's own, so that up and down mirror each other.
    const double share = (high - low) * (mods.isShiftDown() ? 0.1 : 0.01);
    const double interval = getInterval() > 0.0 ? getInterval() : share;
    const double step = std::max(1.0, std::round(share / interval)) * interval;
    return juce::jlimit(low, high, getValue() + direction * step);
}

bool Knob::keyPressed(const juce::KeyPress& key) {
    const std::optional<double> value = valueAfterKey(key);
    if (!value) return false;
    if (isEnabled()) change(*value);
    return true;
}

void Knob::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    if (wheelStep <= 0.0 || !isEnabled()) {
        juce::Slider::mouseWheelMove(e, wheel);
        return;
    }
    const float delta = (std::abs(wheel.deltaY) > std::abs(wheel.deltaX) ? wheel.deltaY : -wheel.deltaX) *
                        (wheel.isReversed ? -1.0f : 1.0f);
    wheelRemainder += delta;
    const int notches = static_cast<int>(wheelRemainder / (kWheelNotch * 0.99f));
    if (notches == 0) return;
    wheelRemainder -= static_cast<float>(notches) * kWheelNotch;
    if (std::abs(wheelRemainder) >= kWheelNotch) wheelRemainder = 0.0f;
    change(juce::jlimit(getMinimum(), getMaximum(), getValue() + notches * wheelStep));
}

void Knob::change(double value) {
    if (value == getValue()) return;
    if (changeAsGesture)
        changeAsGesture(value);
    else
        setValue(value, juce::sendNotificationSync);
}

} // namespace kivander
