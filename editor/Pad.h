#pragma once
// The X/Y pad, and the speaker display that reuses it for Angle and Width.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kivander {

class SylvixAudioProcessor;

// A category picture with an open cross at the pad position. Pressing and
// dragging sets X and Y; a double click switches the random walk. The arrow
// keys move it 1 % (10 % with Shift), each press one gesture. While the walk
// runs it holds the X/Y gestures open itself, so the pad opens none.
class Pad : public juce::Component {
public:
    explicit Pad(SylvixAudioProcessor* processor);
    ~Pad() override = default;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;
    void resized() override {}
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // The position as a screen reader reads it.
    virtual juce::String describe() const;

    void setBackground(const juce::Image& image);
    const juce::Image& getBackground() const { return background; }
    // Off while a panel covers the pad: the marker would show through it.
    void setMarkerShown(bool shown);

    float x = 0.0f; // 0 left edge .. 1 right edge
    float y = 0.0f; // 0 top edge .. 1 bottom edge

protected:
    static constexpr float kMarkerRadius = 8.0f;
    // Where the marker is drawn for the current position.
    juce::Point<float> markerCentre() const;
    // The mouse position as 0..1 across and down, pinned to the edges.
    void followMouse(const juce::MouseEvent& e);
    bool walkIsOff() const;
    void padPosition(const juce::MouseEvent& e);

    SylvixAudioProcessor* const processor;
    juce::Image background;
    bool markerShown = true;
};

// The speakers of the output configuration inside a ring, with a red arc
// pointing where the sound field faces, the wider the more it is spread.
// The direction from the centre to the mouse sets Angle, the distance Width
// (centre widest, ring narrowest).
class Spat : public Pad {
public:
    explicit Spat(SylvixAudioProcessor* processor);
    ~Spat() override = default;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent&) override {}
    bool keyPressed(const juce::KeyPress&) override { return false; }
    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    juce::String describe() const override;

    // Places the handle where the mouse would have set these values.
    void setAngleWidth(float angle, float width);

private:
    void spatPosition(const juce::MouseEvent& e);
};

} // namespace kivander
