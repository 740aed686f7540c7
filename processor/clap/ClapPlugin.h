#pragma once
// The plug-in as a CLAP host sees it: the JUCE processor (and so its editor)
// behind the CLAP 1.1 interface. Parameter events split the block at their
// sample; changes the window, the walk and MIDI make go back to the host as
// output events.
//
// Threads: the host's main thread is JUCE's message thread; on Linux the
// host's timer-support drives JUCE's message queue (its timers, repaints and
// X11 events), on Windows the host's own message loop on that thread does
// (JUCE posts to a hidden window of its own there). The audio thread takes no lock: when a program or state load
// on the main thread holds the processor's callback lock, that block is
// silent.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include "processor/SylvixAudioProcessor.h"

namespace kivander::clap {

extern const clap_plugin_descriptor_t kDescriptor;

class ClapPlugin : private juce::AudioProcessorListener {
public:
    explicit ClapPlugin(const clap_host_t* host);
    ~ClapPlugin() override;
    const clap_plugin_t* clapPlugin() const { return &plugin; }

private:
    struct MessageLoop;

    // clap_plugin
    bool init();
    bool activate(double sampleRate, std::uint32_t maxFrames);
    void deactivate();
    clap_process_status process(const clap_process_t& p);
    const void* extension(const char* id) const;
    void onMainThread();

    // Events from the host, at their sample; true when the event was ours.
    bool takeEvent(const clap_event_header_t& e);
    void renderSpan(const clap_audio_buffer_t& out, std::uint32_t start, std::uint32_t frames);
    void sendChanges(const clap_output_events_t& out);
    bool onAudioThread() const;

    // Output: the width of the configuration the user chose in the window.
    int portChannels() const { return channels; }
    void followOutputConfig();

    // Window
    bool createEditor();
    bool attachEditor(const clap_window_t& window);
    void onTimer();

    // AudioProcessorListener: the window, the walk and MIDI moved a parameter.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override;
    void queueChange(int index, unsigned bits);

    static ClapPlugin& self(const clap_plugin_t* p) { return *static_cast<ClapPlugin*>(p->plugin_data); }
    static const clap_plugin_params_t paramsExtension;
    static const clap_plugin_state_t stateExtension;
    static const clap_plugin_audio_ports_t audioPortsExtension;
    static const clap_plugin_note_ports_t notePortsExtension;
    static const clap_plugin_latency_t latencyExtension;
    static const clap_plugin_gui_t guiExtension;
    static const clap_plugin_timer_support_t timerExtension;

    clap_plugin_t plugin{};
    const clap_host_t* const host;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_audio_ports_t* hostAudioPorts = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_thread_check_t* hostThreads = nullptr;

    std::shared_ptr<MessageLoop> messageLoop;
    std::unique_ptr<SylvixAudioProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::MidiBuffer midi;
    bool active = false;
    int channels = 2;
    bool restartRequested = false;
    clap_id timer = CLAP_INVALID_ID;
    int lastProgram = -1;

    // Per parameter, what the host has yet to hear: a gesture begin, a new
    // value, a gesture end.
    enum : unsigned { gestureBegin = 1, valueChanged = 2, gestureEnd = 4 };
    std::array<std::atomic<unsigned>, kNumParameters> pending{};
    std::atomic<bool> restoring{false};
    std::atomic<std::thread::id> audioThread{};
};

} // namespace kivander::clap
