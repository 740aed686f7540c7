#pragma once
// A rotary knob that a person can also turn from the keyboard: the arrows
// step 1 % of its range (10 % with Shift), Home and End go to the ends. Each
// key press, and each notch of a stepped wheel, reaches the host as a whole
// gesture, as a drag does.
#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kivander {

class Knob : public juce::Slider {
public:
    // Sets the value in display units inside one begin/end gesture.
    std::function<void(double)> changeAsGesture;
    // Display units a wheel notch moves; 0 leaves the wheel to the slider.
    // A strongly skewed knob needs it: the slider's own wheel moves by a share
    // of the travel, which near the skewed end is tens of units.
    double wheelStep = 0.0;

    bool keyPressed(const juce::KeyPress& key) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // The value a key press would give, without applying it; nothing when the
    // key is not one of the knob's.
    std::optional<double> valueAfterKey(const juce::KeyPress& key) const;

private:
    void change(double value);
    float wheelRemainder = 0.0f;
};

} // namespace kivander
