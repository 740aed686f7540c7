// The editor of the built VST3 opened by a host in a real window, while the
// host plays audio, and closed again, many times.
#include <atomic>
#include <cmath>
#include <thread>

#include "BareDisplay.h"
#include "../plugin/HostedPlugin.h"

namespace juce {
// Declared here so pumpFor can drain the native message queue by hand, since no JUCE message loop
// runs in this test.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

using namespace kivander::test;

// Runs the message thread's work for about the given time: each pass dispatches every pending
// system message, then sleeps 5 ms, so windowing and repaint messages get handled between the
// test's steps.
void pumpFor(int milliseconds) {
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end) {
        while (juce::dispatchNextMessageOnSystemQueue(true)) {}
        juce::Thread::sleep(5);
    }
}

TEST(HostedEditor, OpensInAWindowWhileAudioRunsAndClosesCleanly) {
    // Real windows need an X display; without one the test is skipped rather than failed.
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display: run through xvfb-run";
    provideWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    auto plugin = loadPlugin(vst3());
    ASSERT_NE(plugin, nullptr);
    plugin->setPlayConfigDetails(0, 2, 48000.0, 256);
    plugin->prepareToPlay(48000.0, 256);
    ASSERT_TRUE(plugin->hasEditor());

    // Shared with the audio thread. `finite` latches to false once any output sample is NaN or
    // infinite, and stays false.
    std::atomic<bool> playing{true};
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
    // Feeds silent stereo 256-sample blocks about every 2 ms for the whole test, so every editor
    // creation and destruction overlaps with processBlock calls.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        while (playing) {
            buffer.clear();
            plugin->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i) finite = finite && std::isfinite(buffer.getSample(c, i));
            ++blocks;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    for (int round = 0; round < 12; ++round) {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        editor->setVisible(true);
        pumpFor(120);
        EXPECT_EQ(editor->getWidth(), 740);
        EXPECT_EQ(editor->getHeight(), 310);
        // Samples every fifth pixel: a 740 by 310 window gives 148 × 62 = 9176 samples, of which
        // more than 1000 must differ from the pixel at (2, 2).
        if (round == 0) {
            // Something was drawn: the window is not a single colour.
            const juce::Image shot = editor->createComponentSnapshot(editor->getLocalBounds());
            const juce::Colour corner = shot.getPixelAt(2, 2);
            int differing = 0;
            for (int y = 0; y < shot.getHeight(); y += 5)
                for (int x = 0; x < shot.getWidth(); x += 5) differing += shot.getPixelAt(x, y) != corner ? 1 : 0;
            EXPECT_GT(differing, 1000);
        }
        // The editor is destroyed before the next round asks for a new one. The short pump lets
        // the window's teardown messages run first.
        editor.reset();
        pumpFor(20);
    }
    playing = false;
    audio.join();
    // Twelve rounds of at least 140 ms each take about 1.7 s, so more than 100 blocks shows the
    // audio thread kept running the whole time.
    EXPECT_GT(blocks.load(), 100);
    EXPECT_TRUE(finite.load());
    plugin->releaseResources();
}

} // namespace
