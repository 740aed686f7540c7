// Opens the editor in a real window and saves what users see: each sound
// category, MIDI learn mode, the options panel, the about box, and the
// meters moving in 5.1 and 7.1. Usage: editor_screenshots <folder>
#include <iostream>

#include "BareDisplay.h"
#include "editor/SylvixAudioProcessorEditor.h"
#include "processor/SylvixAudioProcessor.h"

namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

using namespace kivander;

// Keeps draining the message queue until the given time has passed, sleeping 5 ms between drains.
// This gives repaints, timers and window events posted by the real window time to arrive.
void pump(int milliseconds = 100) {
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end) {
        while (juce::dispatchNextMessageOnSystemQueue(true)) {}
        juce::Thread::sleep(5);
    }
}

// One processor and one desktop window for a single output configuration; the screenshots of that
// configuration are taken while the Session is in scope.
struct Session {
    SylvixAudioProcessor processor{HostKind::other, 11};
    std::unique_ptr<SylvixAudioProcessorEditor> editor;

    // channels is the host's output channel count and outputConfig the processor's layout index;
    // main pairs 2 with 1, 6 with 2 and 8 with 5. X and Y are set before the editor exists, so it
    // opens showing them.
    explicit Session(int channels, int outputConfig) {
        processor.setPlayConfigDetails(0, channels, 48000.0, 512);
        processor.prepareToPlay(48000.0, 512);
        processor.setOutputConfig(outputConfig);
        processor.setParameter(paramX, 0.62f);
        processor.setParameter(paramY, 0.4f);
        editor = std::make_unique<SylvixAudioProcessorEditor>(processor);
        editor->addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow);
        editor->setVisible(true);
        play(0.5);
    }
    // Takes the window off the desktop before destroying the editor, the same order the lifecycle
    // test uses.
    ~Session() {
        editor->removeFromDesktop();
        editor.reset();
    }

    // Renders audio so the meters show levels, and lets the editor catch up.
    void play(double seconds) {
        juce::AudioBuffer<float> buffer(processor.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        // The block count truncates: 0.5 s gives 46 blocks (46.875), 0.3 s gives 28, 1.0 s gives
        // 93. The buffer is allocated once and reused across blocks.
        for (int i = 0; i < static_cast<int>(seconds * 48000.0 / 512.0); ++i) {
            const juce::ScopedLock lock(processor.getCallbackLock());
            processor.processBlock(buffer, midi);
        }
        // Three timer ticks, each followed by 60 ms of pumping, so meter levels and pending
        // display changes are painted before a snapshot.
        for (int tick = 0; tick < 3; ++tick) {
            editor->timerCallback();
            pump(60);
        }
    }

    bool save(const juce::File& folder, const char* name) {
        // Renders the editor's own paint output rather than capturing the screen, so only the
        // editor appears in the file.
        const juce::Image shot = editor->createComponentSnapshot(editor->getLocalBounds());
        const juce::File file = folder.getChildFile(name);
        // Deleted first because JUCE's FileOutputStream appends to an existing file; without it a
        // rerun would add a second PNG after the old one.
        file.deleteFile();
        juce::FileOutputStream out(file);
        // Short-circuits, so the image is only written when the stream opened; either failure is
        // reported and makes main return 1.
        const bool ok = out.openedOk() && juce::PNGImageFormat().writeImageToStream(shot, out);
        std::cout << (ok ? "wrote " : "could not write ") << file.getFullPathName() << "\n";
        return ok;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    // Exit codes: 2 for wrong usage, 1 if any image could not be written, 0 otherwise.
    if (argc != 2) {
        std::cerr << "usage: editor_screenshots <folder>\n";
        return 2;
    }
    // Must run before the initialiser on the next line opens the display.
    kivander::test::provideWindowManagerAtoms();
    const juce::ScopedJuceInitialiser_GUI juce;
    // The folder argument is resolved against the working directory, and the folder is created if
    // it does not exist yet.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    folder.createDirectory();
    bool ok = true;
    {
        Session stereo(2, 1);
        // Pairs a preset list with the item to select and the file to save. Each entry holds a
        // reference into the stereo editor, so the table must not outlive that Session.
        struct Category {
            juce::ComboBox& list;
            int item;
            const char* file;
        };
        auto& e = *stereo.editor;
        const Category categories[] = {{e.liquidPresetList, 0, "editor-liquid.png"},
                                       {e.firePresetList, 1, "editor-fire.png"},
                                       {e.windPresetList, 2, "editor-wind.png"},
                                       {e.userPresetList, 0, "editor-user.png"}};
        // Each selection is followed by a short play, so the pad picture, highlight and meters are
        // current before saving.
        for (const Category& c : categories) {
            c.list.setSelectedItemIndex(c.item, juce::sendNotificationSync);
            stereo.play(0.3);
            ok &= stereo.save(folder, c.file);
        }
        e.setMidiLearn(true);
        // Puts the real pointer on the tune slider's centre, then waits 300 ms for the move to
        // arrive. Learn mode can then mark that slider as the one under the pointer.
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition(
            e.sliderTune.getScreenBounds().getCentre().toFloat());
        pump(300);
        stereo.play(0.1);
        ok &= stereo.save(folder, "editor-learn.png");
        // Learn mode and then the options panel are each turned off before the next view is shown,
        // so each picture holds only its own overlay.
        e.setMidiLearn(false);
        e.optionsPanel->setVisible(true);
        stereo.play(0.1);
        ok &= stereo.save(folder, "editor-options.png");
        e.optionsPanel->setVisible(false);
        e.aboutBox->setVisible(true);
        stereo.play(0.1);
        ok &= stereo.save(folder, "editor-about.png");
    }
    {
        // Each block's Session is destroyed at its closing brace, so only one window is open at a
        // time.
        Session fiveOne(6, 2);
        fiveOne.editor->firePresetList.setSelectedItemIndex(1, juce::sendNotificationSync);
        fiveOne.play(1.0);
        ok &= fiveOne.save(folder, "editor-5.1.png");
    }
    {
        Session sevenOne(8, 5);
        sevenOne.editor->windPresetList.setSelectedItemIndex(2, juce::sendNotificationSync);
        // Angle and width are set through the host path after the preset is chosen, so they are
        // not replaced by the preset's values before the snapshot.
        sevenOne.processor.setParameterNotifyingHost(paramAngle, 0.6f);
        sevenOne.processor.setParameterNotifyingHost(paramWidth, 0.45f);
        sevenOne.play(1.0);
        ok &= sevenOne.save(folder, "editor-7.1.png");
    }
    return ok ? 0 : 1;
}
