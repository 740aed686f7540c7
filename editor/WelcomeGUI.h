#pragma once
// The about box: a card with the title and version and a link to the web
// site, over the whole window. A click anywhere but on the link closes it.
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/AltLookAndFeel.h"

namespace kivander {

// The maker's web site, as the build gives it to every plug-in format.
constexpr const char* kWebSite = JucePlugin_ManufacturerWebsite;

class WelcomeGUI : public juce::Component, public juce::Button::Listener {
public:
    WelcomeGUI();
    ~WelcomeGUI() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    juce::Label labelTitle;
    juce::TextButton closeButton;
    juce::HyperlinkButton webLink;

private:
    AltLookAndFeel_transparentButton transparentLookAndFeel;
    juce::Image background;
};

} // namespace kivander
