// The Standalone application. It differs from the framework's stock one in
// three ways: it opens its audio device for output only, since an instrument
// has nothing to do with a microphone (and so shows no feedback warning); it
// offers up to 16 outputs, so a surround or AmbiX bed plays on a device that
// has them; and it writes the audio device settings down whenever they
// change, so the next run finds the device again even when this one does not
// end cleanly.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "instrument/OutputConfigs.h"

namespace kivander {

class StandaloneApp : public juce::JUCEApplication, private juce::ChangeListener {
public:
    StandaloneApp() {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        settings.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override {
        // Outputs only, as many as the widest configuration; the settings
        // dialog offers that many. A first run opens two of them: stereo is
        // what most devices and desktops expect, and the user enables more.
        const juce::StandalonePluginHolder::PluginInOuts widest[] = {{0, kMaxOutputChannels}};
        juce::AudioDeviceManager::AudioDeviceSetup firstRun;
        firstRun.useDefaultInputChannels = false;
        firstRun.useDefaultOutputChannels = false;
        firstRun.outputChannels.setRange(0, 2, true);
        window = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings.getUserSettings(), false, juce::String(), &firstRun,
            juce::Array<juce::StandalonePluginHolder::PluginInOuts>(widest, 1));
        window->pluginHolder->deviceManager.addChangeListener(this);
        saveDeviceSettings(); // the device opened now, in case this run is killed
        window->setVisible(true);
    }

    void shutdown() override {
        if (window != nullptr) window->pluginHolder->deviceManager.removeChangeListener(this);
        window = nullptr; // saves the device settings on its way out
        settings.saveIfNeeded();
    }

    void systemRequestedQuit() override {
        if (window != nullptr) window->pluginHolder->savePluginState();
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
            });
        else
            quit();
    }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { saveDeviceSettings(); }

    void saveDeviceSettings() {
        window->pluginHolder->saveAudioDeviceState();
        settings.saveIfNeeded();
    }

    juce::ApplicationProperties settings;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};

} // namespace kivander

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new kivander::StandaloneApp(); }
