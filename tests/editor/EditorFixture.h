/*
 * Sets up every editor test. Creating the fixture first makes the window-manager atoms, then
 * starts JUCE's GUI and builds a processor. SetUp prepares that processor for 512-sample blocks at
 * 48 kHz, opens an editor, drains the message queue and runs one timer tick. Only after that does
 * it attach HostLog, so nothing the editor does while loading is recorded. Tests then drive the
 * editor with synthetic mouse events, tick() and processBlock(). TearDown detaches the log before
 * destroying the editor.
 */
#pragma once
// An editor on a prepared processor, with helpers to click, drag, tick the
// timer and let asynchronous notifications arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BareDisplay.h"
#include "editor/SylvixAudioProcessorEditor.h"
#include "processor/SylvixAudioProcessor.h"

namespace juce {
// The message loop's single step; JUCE keeps it out of its headers.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace kivander::test {

// Records the gestures and parameter changes the host would receive.
struct HostLog : juce::AudioProcessorListener {
    // Each entry is "begin N" or "end N" in arrival order, so a test can compare a whole gesture
    // sequence with one vector.
    std::vector<std::string> gestures;
    std::vector<std::pair<int, float>> changes;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
        changes.emplace_back(index, value);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override {
        gestures.push_back("begin " + std::to_string(index));
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override {
        gestures.push_back("end " + std::to_string(index));
    }
    // Walks the log newest first, so the most recent value sent for that index is returned.
    float last(int index) const {
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            if (it->first == index) return it->second;
        // Returned when no change for the index was logged; it lies outside the 0 to 1 range the
        // tests expect, so a missing change fails the comparison.
        return -999.0f;
    }
};

inline void pumpMessages() {
    // Passing true makes each dispatch return false on an empty queue instead of waiting. The loop
    // therefore ends once every pending message, including any posted while dispatching, has been
    // handled.
    while (juce::dispatchNextMessageOnSystemQueue(true)) {}
}

struct EditorFixture : ::testing::Test {
    // Declared before `juce` because members are built in declaration order. The comma expression
    // creates the atoms before ScopedJuceInitialiser_GUI opens the display.
    const bool displayReady = (provideWindowManagerAtoms(), true);
    juce::ScopedJuceInitialiser_GUI juce;
    SylvixAudioProcessor processor{HostKind::other, 7};
    std::unique_ptr<SylvixAudioProcessorEditor> editor;
    HostLog host;
    juce::MidiBuffer midi;

    // hostChannels sets the output channel count the host offers; every call uses no inputs, 48
    // kHz and 512-sample blocks.
    void open(int hostChannels = 2) {
        processor.setPlayConfigDetails(0, hostChannels, 48000.0, 512);
        processor.prepareToPlay(48000.0, 512);
        editor = std::make_unique<SylvixAudioProcessorEditor>(processor);
        pumpMessages();
        editor->timerCallback();
        // Attached last, so the first tick's refresh of the controls is not counted as host
        // traffic.
        processor.addListener(&host);
    }
    void SetUp() override { open(); }
    void TearDown() override {
        // HostLog is destroyed before the processor, so it must be detached here; otherwise the
        // processor would keep a dangling listener.
        processor.removeListener(&host);
        editor.reset();
    }

    void processBlock(int n = 512) {
        juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), n);
        buffer.clear();
        // Holds the processor's callback lock as the audio thread in the lifecycle test does.
        // Clearing midi afterwards means a test's queued events reach exactly one block.
        const juce::ScopedLock lock(processor.getCallbackLock());
        processor.processBlock(buffer, midi);
        midi.clear();
    }

    // One tick of the editor's timer, then whatever it posted.
    void tick() {
        editor->timerCallback();
        pumpMessages();
    }

    // The component is both event and originating component, and the down position and time equal
    // the current ones, so handlers see a press with no movement.
    static juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> p, int clicks = 1) {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(), 1.0f, 0.0f,
                                0.0f, 0.0f, 0.0f, &c, &c, now, p, now, clicks, false);
    }
    // A press and release at the same point with no drag between.
    static void click(juce::Component& c, juce::Point<float> p) {
        c.mouseDown(mouseAt(c, p));
        c.mouseUp(mouseAt(c, p));
    }

    // The strongest alpha a component paints: how visible it is.
    static int maxAlpha(juce::Component& c) {
        // The snapshot is rendered off-screen; a component that paints nothing returns 0.
        const juce::Image shot = c.createComponentSnapshot(c.getLocalBounds());
        int alpha = 0;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                alpha = std::max(alpha, static_cast<int>(shot.getPixelAt(x, y).getAlpha()));
        return alpha;
    }
};

} // namespace kivander::test
