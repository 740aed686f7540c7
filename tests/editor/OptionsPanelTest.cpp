/*
 * Checks the editor's options panel against the processor. It covers which output configurations
 * the host's channel count enables, the list order shared with kOutputConfigs, and how the
 * selection follows the host's bus until the user picks one. It also checks that a new
 * configuration takes effect after the next processBlock and shows after tick, along with MIDI
 * controller lines, learn mode, the walk lists, the close area and the level meters. Most cases
 * use EditorFixture, whose open(n) builds the editor for an n-output host. The fixture's
 * timerCallback, pumpMessages, processBlock and tick calls stand in for the timer, message loop
 * and audio thread, in that order.
 */
#include "EditorFixture.h"

#include <BinaryData.h>

#include <algorithm>

namespace kivander::test {
namespace {

using OptionsPanel = EditorFixture;

// ---- output configuration ------------------------------------------------------

struct HostChannels : EditorFixture, ::testing::WithParamInterface<std::pair<int, std::vector<int>>> {
    // Each parameter opens the editor for a host with `first` output channels.
    void SetUp() override { open(GetParam().first); }
};

// Item ids are indices plus one. An id must be enabled exactly when it is in the expected list, so
// a 4-output host enables ids 1, 2 and 12 and disables all others.
TEST_P(HostChannels, EnableTheConfigurationsThatFit) {
    const std::vector<int>& enabled = GetParam().second;
    const juce::ComboBox& list = editor->optionsPanel->outputConfigList;
    ASSERT_EQ(list.getNumItems(), kNumOutputConfigs);
    for (int id = 1; id <= kNumOutputConfigs; ++id)
        EXPECT_EQ(list.isItemEnabled(id), std::find(enabled.begin(), enabled.end(), id) != enabled.end())
            << "id " << id;
}

// Each pair is the host's output count and the ids it enables. 8 outputs enable ids 1 to 12, and
// 16 outputs add 13 and 14.
INSTANTIATE_TEST_SUITE_P(
    OptionsPanel, HostChannels,
    ::testing::Values(std::pair{1, std::vector<int>{1}}, std::pair{2, std::vector<int>{1, 2}},
                      std::pair{4, std::vector<int>{1, 2, 12}}, std::pair{6, std::vector<int>{1, 2, 3, 4, 5, 10, 12}},
                      std::pair{8, std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                      std::pair{16, std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}));

// One order everywhere: the list's index is the table's, which saved states
// and the renderer's --config N use; the sound fields come after a heading.
TEST_F(OptionsPanel, ListsConfigurationsInTheTablesOrder) {
    const juce::ComboBox& list = editor->optionsPanel->outputConfigList;
    // getItemText takes a zero-based index, so list row i must carry row i's label from
    // kOutputConfigs.
    for (int i = 0; i < kNumOutputConfigs; ++i) EXPECT_EQ(list.getItemText(i), kOutputConfigs[i].label) << i;
    EXPECT_EQ(list.getItemText(5), "L R C LFE Lsr Rsr Lss Rss");
    EXPECT_EQ(list.getItemText(9), "L R Lsr Rsr C LFE");
    EXPECT_EQ(list.getItemText(13), "Ambisonics 3rd order (AmbiX)");
    std::vector<juce::String> headings;
    // Walks the root menu in order and keeps only the section headings, so both their text and
    // their order are checked.
    for (juce::PopupMenu::MenuItemIterator it(*list.getRootMenu()); it.next();)
        if (it.getItem().isSectionHeader) headings.push_back(it.getItem().text);
    EXPECT_EQ(headings, (std::vector<juce::String>{"Speakers", "Sound field"}));
    EXPECT_EQ(list.getSelectedItemIndex(), 1); // stereo host: Stereo
}

// Opening the window writes the shown configuration back. That is no choice
// of the user's: the host's next bus still picks the configuration, until
// the user picks one in the list, which then stays.
TEST_F(OptionsPanel, OpeningItLeavesTheConfigurationToTheHostsBus) {
    // Simulates the host changing its bus: release, set the new output count, prepare again, then
    // pump so the processor's asynchronous updates arrive.
    const auto hostGives = [this](int channels) {
        processor.releaseResources();
        processor.setPlayConfigDetails(0, channels, 48000.0, 512);
        processor.prepareToPlay(48000.0, 512);
        pumpMessages();
    };
    juce::ComboBox& list = editor->optionsPanel->outputConfigList;
    hostGives(8);
    // Called directly so the panel syncs at once instead of waiting for its timer.
    editor->optionsPanel->timerCallback();
    // An 8-output bus selects index 5. Index 13 (id 14) stays disabled because it needs more than
    // 8 channels.
    EXPECT_EQ(processor.getOutputConfig(), 5);
    EXPECT_EQ(list.getSelectedItemIndex(), 5); // the list follows the bus
    EXPECT_FALSE(list.isItemEnabled(14));
    // The default notification is asynchronous, so the pump is what delivers the change to the
    // processor as the user's choice.
    list.setSelectedItemIndex(8); // the octagon, by the user
    pumpMessages();
    hostGives(16);
    editor->optionsPanel->timerCallback();
    // Once the user has chosen, a 16-output bus no longer moves the configuration, though id 14
    // becomes enabled.
    EXPECT_EQ(processor.getOutputConfig(), 8);
    EXPECT_EQ(list.getSelectedItemIndex(), 8);
    EXPECT_TRUE(list.isItemEnabled(14));
}

// An unprepared processor reports -1. Merely building and destroying an editor writes 0 back to
// it.
TEST(OptionsPanelOpening, UnpreparedConfigurationBecomesMono) {
    juce::ScopedJuceInitialiser_GUI juce;
    SylvixAudioProcessor processor(HostKind::other, 7);
    processor.setPlayConfigDetails(0, 2, 48000.0, 512);
    ASSERT_EQ(processor.getOutputConfig(), -1);
    {
        SylvixAudioProcessorEditor editor(processor);
        pumpMessages();
    }
    EXPECT_EQ(processor.getOutputConfig(), 0);
}

struct SurroundPanel : EditorFixture {
    void SetUp() override { open(6); }
};

TEST_F(SurroundPanel, ChoosingAConfigurationShowsItsPictureAndMetersAfterTheNextBlock) {
    // With a synchronous notification, the processor records 9 at once but marks it pending. Only
    // the next processBlock applies it, and only tick lets the editor show it.
    editor->optionsPanel->outputConfigList.setSelectedItemIndex(9, juce::sendNotificationSync);
    EXPECT_EQ(processor.getOutputConfig(), 9);
    EXPECT_TRUE(processor.isOutputConfigPending());
    processBlock();
    EXPECT_FALSE(processor.isOutputConfigPending());
    tick();
    EXPECT_EQ(editor->shownOutputConfig, 9);
    const juce::Image logic =
        juce::ImageCache::getFromMemory(BinaryData::bg_spat_5p1_Logic_png, BinaryData::bg_spat_5p1_Logic_pngSize);
    // Compared with the image loaded from the same embedded data through ImageCache.
    EXPECT_EQ(editor->spat.getBackground(), logic);
    // Centre channel (4) beside the top-centre icon, surrounds at the bottom.
    for (const auto& meter : editor->vuMeters) {
        // In index 9's channel order, L R Lsr Rsr C LFE, channel 4 is C in the top-centre cell and
        // channel 2 is Lsr in the bottom-left cell.
        if (meter->getChannel() == 4) {
            EXPECT_EQ(meter->getBounds(), juce::Rectangle<int>(318, 107, 4, 30));
        } else if (meter->getChannel() == 2) {
            EXPECT_EQ(meter->getBounds(), juce::Rectangle<int>(268, 207, 4, 30));
        }
    }
}

struct SoundFieldPanel : EditorFixture {
    void SetUp() override { open(16); }
};

// A 16-output host selects index 13, the third-order field, metered only on channel 0 in the
// centre cell.
TEST_F(SoundFieldPanel, SixteenOutputsShowTheThirdOrderFieldWithOneMeter) {
    ASSERT_EQ(processor.getOutputConfig(), 13);
    tick();
    const juce::Image field =
        juce::ImageCache::getFromMemory(BinaryData::bg_spat_ambix3_png, BinaryData::bg_spat_ambix3_pngSize);
    EXPECT_EQ(editor->spat.getBackground(), field);
    EXPECT_EQ(meteredChannels(13), 1);
    for (const auto& meter : editor->vuMeters)
        if (meter->getChannel() == 0) EXPECT_EQ(meter->getBounds(), juce::Rectangle<int>(318, 157, 4, 30));

    // Index 11 switches to the first-order field picture after a block and a tick.
    editor->optionsPanel->outputConfigList.setSelectedItemIndex(11, juce::sendNotificationSync);
    processBlock();
    tick();
    const juce::Image first =
        juce::ImageCache::getFromMemory(BinaryData::bg_spat_ambix1_png, BinaryData::bg_spat_ambix1_pngSize);
    EXPECT_EQ(editor->spat.getBackground(), first);
}

TEST_F(SurroundPanel, ChoosingTheActiveConfigurationOnlyAsksForARefresh) {
    const int active = processor.getOutputConfig();
    ASSERT_EQ(active, 2);
    (void)processor.takeGuiUpdate();
    OptionGUI& panel = *editor->optionsPanel;
    ASSERT_EQ(panel.outputConfigList.getSelectedItemIndex(), 2);
    // Called directly because selecting the already selected item through the list would send no
    // change.
    panel.comboBoxChanged(&panel.outputConfigList); // picked again from its menu
    EXPECT_EQ(processor.getOutputConfig(), active);
    EXPECT_FALSE(processor.isOutputConfigPending());
    EXPECT_TRUE(processor.isGuiUpdatePending());
}

// ---- MIDI and random walk --------------------------------------------------------

TEST_F(OptionsPanel, ControllerLinesFollowLearningAndUnlearning) {
    OptionGUI& panel = *editor->optionsPanel;
    panel.timerCallback();
    // An unlearned line reads "N/A" with a trailing space. Learned lines read "CC n" and show only
    // after the next timerCallback.
    EXPECT_EQ(panel.labelTune.getText(), "Tune : N/A ");
    processor.setMidiController(paramTune, 74);
    panel.timerCallback();
    EXPECT_EQ(panel.labelTune.getText(), "Tune : CC 74");
    EXPECT_EQ(panel.labelX.getText(), "X : N/A ");
    // Unlearn clears every mapping, including the one for paramOn, which has no line of its own.
    panel.unlearnButton.triggerClick();
    pumpMessages();
    panel.timerCallback();
    for (const juce::Label* line :
         {&panel.labelX, &panel.labelY, &panel.labelTune, &panel.labelGain, &panel.labelAngle, &panel.labelWidth})
        EXPECT_TRUE(line->getText().endsWith(": N/A ")) << line->getText();
    EXPECT_EQ(processor.getMidiController(paramOn), -1);
}

TEST_F(OptionsPanel, LearnButtonSwitchesLearnModeThroughTheEditor) {
    OptionGUI& panel = *editor->optionsPanel;
    panel.buttonMIDILearn.triggerClick();
    pumpMessages();
    EXPECT_TRUE(processor.isMidiLearnOn());
    // The editor marks the knobs with the midiLearnOn property while learn mode is on.
    EXPECT_TRUE(static_cast<bool>(editor->sliderGain.getProperties()["midiLearnOn"]));
    panel.buttonMIDILearn.triggerClick();
    pumpMessages();
    EXPECT_FALSE(processor.isMidiLearnOn());
}

TEST_F(OptionsPanel, WalkListsWriteTheProcessorAndFollowThePad) {
    OptionGUI& panel = *editor->optionsPanel;
    // Each list's index goes straight to the processor: type index 2 becomes 2.0, speed index 9
    // becomes 9.0, channel index 16 becomes 16.
    panel.randomWalkTypeList.setSelectedItemIndex(2, juce::sendNotificationSync);
    panel.randomWalkSpeedList.setSelectedItemIndex(9, juce::sendNotificationSync);
    panel.midiChannelList.setSelectedItemIndex(16, juce::sendNotificationSync);
    EXPECT_EQ(processor.getRandomWalkType(), 2.0f);
    EXPECT_EQ(processor.getRandomWalkSpeed(), 9.0f);
    EXPECT_EQ(processor.getMidiChannel(), 16);

    // A double click on the pad turns the walk on. The panel's list shows it after timerCallback,
    // and index 0 turns it off again.
    editor->pad.mouseDoubleClick(mouseAt(editor->pad, {5.0f, 5.0f}));
    panel.timerCallback();
    EXPECT_EQ(panel.randomWalkOnList.getSelectedItemIndex(), 1);
    panel.randomWalkOnList.setSelectedItemIndex(0, juce::sendNotificationSync);
    EXPECT_EQ(processor.getRandomWalkOn(), 0.0f);
}

TEST_F(OptionsPanel, ClickOnTheTransparentPartClosesWithoutReachingTheDisplay) {
    editor->setVisible(true);
    editor->optionsPanel->setVisible(true);
    const juce::Point<int> overSpeakers{300, 170};
    // While open, the close button covers the transparent area over the speakers and the gear, so
    // a click there only closes the panel.
    EXPECT_EQ(editor->getComponentAt(overSpeakers), &editor->optionsPanel->closeButton);
    EXPECT_EQ(editor->getComponentAt(690, 12), &editor->optionsPanel->closeButton); // covers the gear too
}

// ---- level meters -------------------------------------------------------------

TEST_F(OptionsPanel, MeterDrawsTheLowerPartOfTheScaleAsTallAsTheLevel) {
    float level = 0.0f;
    // The meter reads the level through the lambda each time it paints, so changing `level`
    // changes the next snapshot.
    VuMeter meter([&level] { return level; }, 1);
    meter.setSize(4, 30);
    // Counts non-transparent pixels down column 1 and notes the first one. At level 0.5 on 30
    // rows, rows 15 to 29 are lit, giving (15, 15).
    const auto litRows = [&meter] {
        const juce::Image shot = meter.createComponentSnapshot(meter.getLocalBounds());
        int first = -1, count = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            if (shot.getPixelAt(1, y).getAlpha() > 0) count += 1, first = first < 0 ? y : first;
        return std::pair{first, count};
    };
    level = 1.0f;
    EXPECT_EQ(litRows(), (std::pair{0, 30}));
    level = 0.5f;
    EXPECT_EQ(litRows(), (std::pair{15, 15}));
    const juce::Image shot = meter.createComponentSnapshot(meter.getLocalBounds());
    const juce::Colour top = shot.getPixelAt(1, 15);
    EXPECT_GT(top.getGreen(), top.getRed()); // the lower half of the scale is green
    level = 0.0f;
    EXPECT_EQ(litRows().second, 0);
}

TEST(MeterPlaces, EveryConfigurationPlacesOneMeterPerChannelOnTheIconGrid) {
    // -1 and kNumOutputConfigs lie outside the table; both fall back to one metered channel.
    for (int config = -1; config <= kNumOutputConfigs; ++config) {
        // A sound field meters its W channel only.
        const int channels =
            isAmbisonicConfig(config) ? 1 : (isKnownOutputConfig(config) ? kOutputConfigs[config].channels : 1);
        EXPECT_EQ(meteredChannels(config), channels) << config;
        int sharedTopLeft = 0;
        const auto places = meterPlaces(config);
        // All eight slots are checked: a slot is used exactly when its channel is below the
        // metered count.
        for (int ch = 0; ch < 8; ++ch) {
            const MeterPlace& place = places[static_cast<std::size_t>(ch)];
            EXPECT_EQ(place.used, ch < channels) << config << " ch " << ch;
            if (!place.used) continue;
            // Every used meter sits on a three-by-three grid: x of 268, 318 or 369 and y of 107,
            // 157 or 207.
            EXPECT_TRUE(place.topLeft.x == 268 || place.topLeft.x == 318 || place.topLeft.x == 369);
            EXPECT_TRUE(place.topLeft.y == 107 || place.topLeft.y == 157 || place.topLeft.y == 207);
            sharedTopLeft += place.topLeft == juce::Point<int>(268, 107) ? 1 : 0;
        }
        // Only the LFE of 5.1 and 7.1 shares a cell, the top-left one.
        const bool hasLfe = channels == 6 || (channels == 8 && config != 8);
        EXPECT_EQ(sharedTopLeft, hasLfe ? 2 : (config == 8 ? 1 : 0)) << config;
    }
    const auto octagon = meterPlaces(8);
    // In the octagon, channel 7 takes the middle-left cell. In index 5, the LFE (channel 3) shares
    // the front-left cell and channel 6 sits middle-left.
    EXPECT_EQ(octagon[7].topLeft, juce::Point<int>(268, 157)); // eighth speaker, middle left
    const auto sevenOne = meterPlaces(5);
    EXPECT_EQ(sevenOne[3].topLeft, juce::Point<int>(268, 107)); // LFE over front left
    EXPECT_EQ(sevenOne[6].topLeft, juce::Point<int>(268, 157));
}

} // namespace
} // namespace kivander::test
