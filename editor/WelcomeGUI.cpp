/*
 * Builds the about box: a background card, a title label with the version, and a link to the
 * maker's web site. A transparent button covers the whole box and hides the component when
 * clicked. The link is added after the button, so it sits in front and takes clicks on itself.
 */
#include "editor/WelcomeGUI.h"

#include <BinaryData.h>
#include <KivanderVersion.h>

#include "editor/Labels.h"

namespace kivander {

// The link shows only the domain of the web address but opens the full address.
WelcomeGUI::WelcomeGUI()
    : webLink(juce::URL(kWebSite).getDomain(), juce::URL(kWebSite)),
      background(juce::ImageCache::getFromMemory(BinaryData::bg_welcome_png, BinaryData::bg_welcome_pngSize)) {
    setUpLabel(labelTitle, "labelTitle", "KIVA v" KIVANDER_VERSION_SHORT, 22.0f, juce::Justification::centred,
               juce::Colour(0xfffcfcfc));
    addAndMakeVisible(labelTitle);

    setUpHiddenButton(closeButton, "closeButton", 0x00ffffff, 0x00ffffff, this);
    // The destructor detaches this look-and-feel again. The look-and-feel is a member that is
    // destroyed before the button, so the button must not still point to it.
    closeButton.setLookAndFeel(&transparentLookAndFeel);
    closeButton.setTitle("Close");
    closeButton.setWantsKeyboardFocus(false); // Escape closes the box from the keyboard
    addAndMakeVisible(closeButton);

    webLink.setTooltip(kWebSite);
    webLink.setColour(juce::HyperlinkButton::textColourId, juce::Colour(0xffe10035));
    webLink.setFont(juce::Font(14.0f, juce::Font::plain), false, juce::Justification::horizontallyCentred);
    addAndMakeVisible(webLink);

    setSize(740, 310);
}

WelcomeGUI::~WelcomeGUI() { closeButton.setLookAndFeel(nullptr); }

void WelcomeGUI::paint(juce::Graphics& g) {
    if (background.isValid())
        g.drawImage(background, 223, 22, 220, 280, 0, 0, background.getWidth(), background.getHeight());
}

void WelcomeGUI::resized() {
    labelTitle.setBounds(246, 95, 175, 24);
    // The button spans the whole box, so a click anywhere off the link closes it.
    closeButton.setBounds(0, 0, 740, 310);
    webLink.setBounds(249, 261, 168, 22);
}

void WelcomeGUI::buttonClicked(juce::Button* button) {
    // The box is hidden, not deleted, so its owner can show it again.
    if (button == &closeButton) setVisible(false);
}

} // namespace kivander
