// The window opened, used and closed many times while audio plays: nothing
// may pile up, and the audio thread never stops producing finite output.
#include "EditorFixture.h"

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace kivander::test {
namespace {

using EditorLifecycle = EditorFixture;

std::size_t heapInUse() { return mallinfo2().uordblks; }

TEST_F(EditorLifecycle, OpenDriveCloseWhileAudioRunsLeavesNothingBehind) {
    editor.reset();
    std::atomic<bool> playing{true}, finite{true};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer none;
        while (playing) {
            {
                const juce::ScopedLock lock(processor.getCallbackLock());
                processor.processBlock(buffer, none);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 32; ++i) finite = finite && std::isfinite(buffer.getSample(c, i));
            ++blocks;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    const auto openUseClose = [this] {
        auto window = std::make_unique<SylvixAudioProcessorEditor>(processor);
        window->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        window->setVisible(true);
        click(window->pad, {100.0f, 60.0f});
        click(window->spat, {80.0f, 190.0f});
        window->sliderGain.setValue(-12.0, juce::sendNotificationSync);
        window->engrenage.triggerClick();
        window->firePresetList.setSelectedItemIndex(2, juce::sendNotificationSync);
        window->setMidiLearn(true);
        for (int tick = 0; tick < 3; ++tick) {
            window->timerCallback();
            window->optionsPanel->timerCallback();
            pumpMessages();
        }
        window->removeFromDesktop();
    };

    for (int warmUp = 0; warmUp < 30; ++warmUp) openUseClose();
    const std::size_t before = heapInUse();
    constexpr int kRounds = 30;
    for (int round = 0; round < kRounds; ++round) openUseClose();
    const std::size_t after = heapInUse();
    playing = false;
    audio.join();

    // One leaked window would hold its components and pictures: far more
    // than this per round.
    const double growthPerRound = (static_cast<double>(after) - static_cast<double>(before)) / kRounds;
    EXPECT_LT(growthPerRound, 2048.0) << "heap " << before << " -> " << after;
    EXPECT_FALSE(processor.midiLearnOn.load());
    EXPECT_GT(blocks.load(), 0);
    EXPECT_TRUE(finite.load());
}

} // namespace
} // namespace kivander::test
