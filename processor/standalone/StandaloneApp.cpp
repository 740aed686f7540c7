// The Standalone application. It differs from the framework's stock one in
// two ways: it opens its audio device for output only, since an instrument
// has nothing to do with a microphone (and so shows no feedback warning),
// and it writes the audio device settings down whenever they change, so the
// next run finds the device again even when this one does not end cleanly.
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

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
        // Outputs only, in the order the plug-in prefers its widths.
        const juce::StandalonePluginHolder::PluginInOuts widths[] = {{0, 2}, {0, 1}, {0, 6}, {0, 8}};
        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> outputsOnly(widths, 4);
        window = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings.getUserSettings(), false, juce::String(), nullptr, outputsOnly);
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
