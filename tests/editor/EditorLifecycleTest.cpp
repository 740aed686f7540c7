// The window opened, used and closed many times while audio plays: nothing
// may pile up, and the audio thread never stops producing finite output.
#include "EditorFixture.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <iostream>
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

    for (int warmUp = 0; warmUp < 10; ++warmUp) openUseClose();

    // What one open window holds: a window left behind per round, or any
    // part of it, would grow the heap by a good share of this every round.
    const std::size_t closed = heapInUse();
    auto held = std::make_unique<SylvixAudioProcessorEditor>(processor);
    const double footprint = static_cast<double>(heapInUse()) - static_cast<double>(closed);
    held.reset();

    // Caches and a busy message queue grow the heap now and then; a leak
    // grows it in every batch, so the quietest batch decides.
    double leastGrowthPerRound = 1e12;
    for (int batch = 0; batch < 4; ++batch) {
        constexpr int kRounds = 10;
        const std::size_t before = heapInUse();
        for (int round = 0; round < kRounds; ++round) openUseClose();
        const double growth = (static_cast<double>(heapInUse()) - static_cast<double>(before)) / kRounds;
        leastGrowthPerRound = std::min(leastGrowthPerRound, growth);
    }
    playing = false;
    audio.join();

    std::cout << "one open window: " << footprint << " bytes; least growth per round: " << leastGrowthPerRound
              << " bytes\n";
    EXPECT_GT(footprint, 20000.0);
    EXPECT_LT(leastGrowthPerRound, footprint / 8.0) << "one window holds " << footprint << " bytes";
    EXPECT_FALSE(processor.isMidiLearnOn());
    EXPECT_GT(blocks.load(), 0);
    EXPECT_TRUE(finite.load());
}

} // namespace
} // namespace kivander::test
