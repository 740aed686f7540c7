// JUCE's X11 declarations, for embedding the window in the host's.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "processor/clap/ClapPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#if JUCE_LINUX || JUCE_BSD
namespace juce {
// JUCE's own message loop step (juce_linux_Messaging.cpp), which JUCE's
// plug-in wrappers also call from their host's idle or timer callbacks.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace kivander::clap {

namespace {

// Room for this many MIDI events between two split points; more are dropped
// rather than allocated for on the audio thread.
constexpr int kMaxMidiEventsPerSpan = 256;
// Each MidiBuffer event takes its 3 data bytes plus a 32-bit sample position and a 16-bit size, so
// 9 bytes; activate reserves 256 × 9 = 2304 bytes.
constexpr int kMidiBytesPerEvent = 3 + static_cast<int>(sizeof(std::int32_t) + sizeof(std::uint16_t));
// About 60 Hz: JUCE's timers and repaints run no faster than this.
constexpr std::uint32_t kTimerPeriodMs = 16;
// A saved state is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxStateBytes = 16u << 20;

// Only core-space parameter values and MIDI events split the block and are applied; every other
// event is passed over by takeEvent.
bool isOurs(const clap_event_header_t& e) {
    return e.space_id == CLAP_CORE_EVENT_SPACE_ID && (e.type == CLAP_EVENT_PARAM_VALUE || e.type == CLAP_EVENT_MIDI);
}

// snprintf cuts the text to size − 1 characters and terminates it; a size of 0 writes nothing.
void copyText(char* to, std::size_t size, const std::string& text) {
    if (size > 0) std::snprintf(to, size, "%s", text.c_str());
}

#if JUCE_LINUX || JUCE_BSD
// The single window API the editor offers; every gui call compares the host's api name with it.
const char* const kWindowApi = CLAP_WINDOW_API_X11;
#elif JUCE_WINDOWS
const char* const kWindowApi = CLAP_WINDOW_API_WIN32;
#else
const char* const kWindowApi = "";
#endif

} // namespace

// One JUCE for all instances: initialised by the first, on the host's main
// thread, which thereby becomes JUCE's message thread.
struct ClapPlugin::MessageLoop {
    // JUCE stays initialised while any instance holds this loop and shuts down when the last one
    // lets go.
    juce::ScopedJuceInitialiser_GUI juceLibrary;

    // Built from init, so the thread that creates the first instance becomes the message thread.
    MessageLoop() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

    // Runs what JUCE has queued: timers, repaints, asynchronous calls and,
    // on Linux, the X11 events of its windows. On Windows the host's own
    // message loop does this.
    static void dispatch() {
#if JUCE_LINUX || JUCE_BSD
        // Claimed again on each tick, so that JUCE's message-thread checks accept the thread that
        // is now running its queue.
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        // At most 1000 messages per tick, so a queue that keeps refilling cannot hold the host's
        // main thread; the loop stops early once nothing is pending.
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i) {
        }
#endif
    }

    // A weak reference lets instances share one loop without keeping it alive: once the last
    // instance is gone, the next init builds a fresh one.
    static std::shared_ptr<MessageLoop> get() {
        static std::weak_ptr<MessageLoop> shared; // main thread only
        auto loop = shared.lock();
        if (!loop) shared = loop = std::make_shared<MessageLoop>();
        return loop;
    }
};

// Only fills in the C function table here; plugin_data points back at this object so self()
// recovers it, and the real setup waits for init.
ClapPlugin::ClapPlugin(const clap_host_t* host_) : host(host_) {
    plugin.desc = &kDescriptor;
    plugin.plugin_data = this;
    plugin.init = [](const clap_plugin_t* p) { return self(p).init(); };
    // Pairs with the new in the factory's create_plugin.
    plugin.destroy = [](const clap_plugin_t* p) { delete &self(p); };
    plugin.activate = [](const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t maxFrames) {
        return self(p).activate(rate, maxFrames);
    };
    plugin.deactivate = [](const clap_plugin_t* p) { self(p).deactivate(); };
    // Start, stop and reset do nothing; everything that needs preparing is done in activate and
    // deactivate.
    plugin.start_processing = [](const clap_plugin_t*) { return true; };
    plugin.stop_processing = [](const clap_plugin_t*) {};
    plugin.reset = [](const clap_plugin_t*) {};
    plugin.process = [](const clap_plugin_t* p, const clap_process_t* process) {
        // A null process structure is reported as an error rather than dereferenced.
        return process != nullptr ? self(p).process(*process) : CLAP_PROCESS_ERROR;
    };
    plugin.get_extension = [](const clap_plugin_t* p, const char* id) { return self(p).extension(id); };
    plugin.on_main_thread = [](const clap_plugin_t* p) { self(p).onMainThread(); };
}

// The timer goes first so onTimer cannot run on a half-torn-down object; the editor is dropped
// before the processor it refers to, and the listener is removed before the processor dies.
ClapPlugin::~ClapPlugin() {
    if (hostTimers != nullptr && timer != CLAP_INVALID_ID) hostTimers->unregister_timer(host, timer);
    editor.reset();
    if (processor) processor->removeListener(this);
    processor.reset();
}

// Yields null when the host has no get_extension, just as it does for an extension the host lacks.
template <typename T>
static const T* hostExtension(const clap_host_t* host, const char* id) {
    return host->get_extension != nullptr ? static_cast<const T*>(host->get_extension(host, id)) : nullptr;
}

bool ClapPlugin::init() {
    // Each pointer may stay null, and every later use checks it first.
    hostParams = hostExtension<clap_host_params_t>(host, CLAP_EXT_PARAMS);
    hostState = hostExtension<clap_host_state_t>(host, CLAP_EXT_STATE);
    hostAudioPorts = hostExtension<clap_host_audio_ports_t>(host, CLAP_EXT_AUDIO_PORTS);
    hostGui = hostExtension<clap_host_gui_t>(host, CLAP_EXT_GUI);
    hostTimers = hostExtension<clap_host_timer_support_t>(host, CLAP_EXT_TIMER_SUPPORT);
    hostThreads = hostExtension<clap_host_thread_check_t>(host, CLAP_EXT_THREAD_CHECK);
    // A timer extension without both functions is treated as absent, so later calls never go
    // through a null pointer.
    if (hostTimers != nullptr && (hostTimers->register_timer == nullptr || hostTimers->unregister_timer == nullptr))
        hostTimers = nullptr;

    // Comes before the processor is made, so JUCE is initialised before any JUCE object exists.
    messageLoop = MessageLoop::get();
    processor = std::make_unique<SylvixAudioProcessor>(SylvixAudioProcessor::detectHost(),
                                                       SylvixAudioProcessor::seedFromEnvironment());
    processor->addListener(this);
    // Taken as the baseline, so onTimer reports only later program changes.
    lastProgram = processor->getCurrentProgram();
    // A failed registration leaves timer invalid, and on Linux createEditor then refuses to open a
    // window.
    if (hostTimers != nullptr && !hostTimers->register_timer(host, kTimerPeriodMs, &timer)) timer = CLAP_INVALID_ID;
    return true;
}

// ---- activation and audio ------------------------------------------------------

bool ClapPlugin::activate(double sampleRate, std::uint32_t maxFrames) {
    // For example, 1 channel gives mono, 2 gives stereo and 6 gives six discrete channels; input
    // and output use the same set.
    const auto set = channels == 1   ? juce::AudioChannelSet::mono()
                     : channels == 2 ? juce::AudioChannelSet::stereo()
                                     : juce::AudioChannelSet::discreteChannels(channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    // A layout the processor rejects makes activation fail.
    if (!processor->setBusesLayout(layout)) return false;
    // A maxFrames of 0 is raised to 1, so JUCE always gets a positive block size.
    const int block = static_cast<int>(std::max<std::uint32_t>(1, maxFrames));
    processor->setRateAndBufferSizeDetails(sampleRate, block);
    processor->prepareToPlay(sampleRate, block);
    // Reserved here, off the audio thread, so takeEvent's addEvent never needs to allocate during
    // process.
    midi.ensureSize(static_cast<std::size_t>(kMaxMidiEventsPerSpan * kMidiBytesPerEvent));
    active = true;
    return true;
}

void ClapPlugin::deactivate() {
    processor->releaseResources();
    active = false;
    // Cleared before followOutputConfig, which can now apply a width change that was waiting for
    // this deactivation.
    restartRequested = false;
    followOutputConfig();
}

clap_process_status ClapPlugin::process(const clap_process_t& p) {
    // Recorded for the fallback in onAudioThread when the host has no thread check.
    audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // With no output port this zeroed buffer has null data32, so neither rendering nor silencing
    // touches memory.
    static const clap_audio_buffer_t noOutput{};
    const clap_audio_buffer_t& out = p.audio_outputs_count > 0 && p.audio_outputs != nullptr ? p.audio_outputs[0]
                                                                                            : noOutput;
    // A program or state load on the main thread holds this briefly: never
    // wait for it here.
    const juce::CriticalSection& lock = processor->getCallbackLock();
    const bool locked = lock.tryEnter();
    const std::uint32_t count = p.in_events != nullptr ? p.in_events->size(p.in_events) : 0;
    std::uint32_t e = 0;
    // Splits the block at each of our events. For example, with 512 frames, a value at 100 and
    // MIDI at 300, the spans are 0–100, 100–300 and 300–512, and each event applies from the first
    // sample of its span.
    for (std::uint32_t start = 0; start < p.frames_count;) {
        std::uint32_t end = p.frames_count;
        for (; e < count; ++e) {
            const clap_event_header_t* event = p.in_events->get(p.in_events, e);
            if (event == nullptr) continue;
            // Events stamped at or before start are applied to this span; the first of ours
            // stamped later ends it.
            if (event->time > start && isOurs(*event)) {
                // An event stamped past the block clamps the span to the block's end; the loop
                // after this one then applies it.
                end = std::min(event->time, p.frames_count);
                break;
            }
            takeEvent(*event);
        }
        if (locked) {
            renderSpan(out, start, end - start);
        } else if (out.data32 != nullptr) {
            for (std::uint32_t c = 0; c < out.channel_count; ++c)
                if (out.data32[c] != nullptr) std::fill_n(out.data32[c] + start, end - start, 0.0f);
        }
        // Each span's MIDI sits at sample 0 of that span, so it must not carry over into the next
        // span.
        midi.clear();
        start = end;
    }
    for (; e < count; ++e) // stamped past the block's end
        if (const clap_event_header_t* event = p.in_events->get(p.in_events, e)) takeEvent(*event);
    midi.clear();
    if (locked) lock.exit();
    // Parameter changes that the processor made during the block go out after it.
    if (p.out_events != nullptr) sendChanges(*p.out_events);
    return CLAP_PROCESS_CONTINUE;
}

bool ClapPlugin::takeEvent(const clap_event_header_t& e) {
    if (!isOurs(e)) return false;
    if (e.type == CLAP_EVENT_PARAM_VALUE) {
        const auto& v = reinterpret_cast<const clap_event_param_value_t&>(e);
        // Ids are parameter indexes; an id past the end is ignored. Values are normalised and
        // applied as float.
        if (v.param_id >= static_cast<clap_id>(kNumParameters)) return false;
        processor->setParameter(static_cast<int>(v.param_id), static_cast<float>(v.value));
        return true;
    }
    const auto& m = reinterpret_cast<const clap_event_midi_t&>(e);
    const int size = juce::MidiMessage::getMessageLengthFromFirstByte(m.data[0]);
    // Only status bytes (0x80 and up) with messages of at most 3 bytes are taken; once 256 events
    // sit in a span, later ones are dropped. Each goes at offset 0, the span's first sample.
    if (m.data[0] < 0x80 || size > 3 || midi.getNumEvents() >= kMaxMidiEventsPerSpan) return false;
    midi.addEvent(m.data, size, 0);
    return true;
}

void ClapPlugin::renderSpan(const clap_audio_buffer_t& out, std::uint32_t start, std::uint32_t frames) {
    // With no buffer or no frames there is nothing to render or silence.
    if (out.data32 == nullptr || frames == 0) return;
    std::array<float*, kMaxOutputChannels> channelsOut{};
    // For example, with a host port of 8 channels and a width of 2, the processor writes channels
    // 0 and 1, and channels 2 to 7 are zeroed below.
    const int used = std::min({static_cast<int>(out.channel_count), channels, kMaxOutputChannels});
    for (int c = 0; c < used; ++c) channelsOut[static_cast<std::size_t>(c)] = out.data32[c] + start;
    for (std::uint32_t c = static_cast<std::uint32_t>(used); c < out.channel_count; ++c)
        std::fill_n(out.data32[c] + start, frames, 0.0f);
    // Reached when the host offers no channels or the width is 0; the extra channels have already
    // been silenced above.
    if (used == 0) return;
    // Refers to the host's memory: within JUCE's preallocated channel table.
    juce::AudioBuffer<float> buffer(channelsOut.data(), used, static_cast<int>(frames));
    processor->processBlock(buffer, midi);
}

void ClapPlugin::sendChanges(const clap_output_events_t& out) {
    for (int i = 0; i < kNumParameters; ++i) {
        // Exchange takes and clears the bits in one step, so a bit set concurrently is not lost;
        // it goes with the next flush.
        const unsigned bits = pending[static_cast<std::size_t>(i)].exchange(0);
        if (bits == 0) continue;
        clap_event_param_gesture_t gesture{};
        gesture.header.size = sizeof gesture;
        gesture.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        gesture.param_id = static_cast<clap_id>(i);
        // Begin, value and end go out in that order, so the host sees a complete gesture within
        // one flush.
        if ((bits & gestureBegin) != 0) {
            gesture.header.type = CLAP_EVENT_PARAM_GESTURE_BEGIN;
            out.try_push(&out, &gesture.header);
        }
        if ((bits & valueChanged) != 0) {
            clap_event_param_value_t value{};
            value.header.size = sizeof value;
            value.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            value.header.type = CLAP_EVENT_PARAM_VALUE;
            value.param_id = static_cast<clap_id>(i);
            // −1 means any note, port, channel and key: the change applies to the parameter as a
            // whole.
            value.note_id = -1;
            value.port_index = value.channel = value.key = -1;
            // Sends the value at sending time, so several changes made between flushes reach the
            // host as a single event.
            value.value = processor->getParameterValue(i);
            out.try_push(&out, &value.header);
        }
        if ((bits & gestureEnd) != 0) {
            gesture.header.type = CLAP_EVENT_PARAM_GESTURE_END;
            out.try_push(&out, &gesture.header);
        }
    }
}

bool ClapPlugin::onAudioThread() const {
    // The host's own answer is preferred; otherwise this compares against the thread that last ran
    // process.
    if (hostThreads != nullptr && hostThreads->is_audio_thread != nullptr) return hostThreads->is_audio_thread(host);
    return audioThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// ---- changes for the host ------------------------------------------------------

void ClapPlugin::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) {
    queueChange(index, valueChanged);
}
void ClapPlugin::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) {
    queueChange(index, gestureBegin);
}
void ClapPlugin::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) {
    queueChange(index, gestureEnd);
}

// Changes made in process() leave with that block; others ask the host for a
// flush (not allowed from the audio thread).
void ClapPlugin::queueChange(int index, unsigned bits) {
    // Suppressed while a state is restored; the rescan after the restore reports those values
    // instead.
    if (index < 0 || index >= kNumParameters || restoring.load()) return;
    // OR merges repeated changes, so each kind of change is reported at most once per flush.
    pending[static_cast<std::size_t>(index)].fetch_or(bits);
    // On the audio thread no flush is requested; the change leaves with the block's sendChanges.
    if (hostParams != nullptr && hostParams->request_flush != nullptr && !onAudioThread())
        hostParams->request_flush(host);
}

void ClapPlugin::onMainThread() {}

void ClapPlugin::onTimer() {
    // Runs about every 16 ms, through the timer extension.
    MessageLoop::dispatch();
    // Programs are not parameters: a program change (window or MIDI) leaves
    // the host's saved project out of date unless it hears of it.
    const int program = processor->getCurrentProgram();
    if (program != lastProgram) {
        lastProgram = program;
        if (hostState != nullptr && hostState->mark_dirty != nullptr) hostState->mark_dirty(host);
    }
    followOutputConfig();
}

// The output port is as wide as the configuration chosen in the window (the
// interface has no way for a host to offer its own choice of widths). A
// change while active waits for the host to restart the plug-in.
void ClapPlugin::followOutputConfig() {
    const int config = processor->getOutputConfig();
    // An unknown configuration leaves the output width unchanged.
    if (!isKnownOutputConfig(config)) return;
    const int wanted = kOutputConfigs[config].channels;
    if (wanted == channels || hostAudioPorts == nullptr || hostAudioPorts->rescan == nullptr) return;
    const std::uint32_t flags = CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT | CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE;
    // Without support for both rescan flags the host cannot learn the new width, so the width is
    // left as it is.
    if (hostAudioPorts->is_rescan_flag_supported == nullptr ||
        !hostAudioPorts->is_rescan_flag_supported(host, CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT) ||
        !hostAudioPorts->is_rescan_flag_supported(host, CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE))
        return;
    if (active) {
        // Asks for a restart only once, but still marks the request even when the host cannot
        // restart; deactivate then applies the change. For example, while the width is 2 and the
        // choice is 6, nothing changes until deactivation.
        if (!restartRequested && host->request_restart != nullptr) host->request_restart(host);
        restartRequested = true;
        return;
    }
    // Updated before the rescan, so the audio-ports query that follows reports the new width.
    channels = wanted;
    hostAudioPorts->rescan(host, flags);
}

// ---- window --------------------------------------------------------------------

bool ClapPlugin::createEditor() {
#if JUCE_LINUX || JUCE_BSD
    // JUCE's windows need their events pumped, and a display to live on.
    if (timer == CLAP_INVALID_ID || juce::XWindowSystem::getInstance()->getDisplay() == nullptr) return false;
#elif !JUCE_WINDOWS
    // Platforms without X11 or Win32 embedding get no window.
    return false;
#endif
    // Created once; a second create keeps the existing editor.
    if (!editor) editor.reset(processor->createEditorIfNeeded());
    return editor != nullptr;
}

bool ClapPlugin::attachEditor(const clap_window_t& window) {
    if (!editor || window.api == nullptr || std::strcmp(window.api, kWindowApi) != 0) return false;
    // Kept hidden until the host calls show.
    editor->setVisible(false);
#if JUCE_LINUX || JUCE_BSD
    // The X11 window id is given as the native parent handle.
    editor->addToDesktop(0, reinterpret_cast<void*>(window.x11));
    // The host may move or resize its window next: the server must know ours
    // is inside it first.
    juce::X11Symbols::getInstance()->xFlush(juce::XWindowSystem::getInstance()->getDisplay());
#else
    editor->addToDesktop(0, window.win32);
#endif
    return true;
}

// ---- extensions ----------------------------------------------------------------

const void* ClapPlugin::extension(const char* id) const {
    if (id == nullptr) return nullptr;
    // Only these extensions are offered; any other id gets null.
    const std::pair<const char*, const void*> table[] = {
        {CLAP_EXT_PARAMS, &paramsExtension},          {CLAP_EXT_STATE, &stateExtension},
        {CLAP_EXT_AUDIO_PORTS, &audioPortsExtension}, {CLAP_EXT_NOTE_PORTS, &notePortsExtension},
        {CLAP_EXT_LATENCY, &latencyExtension},        {CLAP_EXT_GUI, &guiExtension},
        {CLAP_EXT_TIMER_SUPPORT, &timerExtension},
    };
    for (const auto& [name, ext] : table)
        if (std::strcmp(id, name) == 0) return ext;
    return nullptr;
}

const clap_plugin_params_t ClapPlugin::paramsExtension = {
    [](const clap_plugin_t*) -> std::uint32_t { return kNumParameters; },
    [](const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) {
        if (index >= static_cast<std::uint32_t>(kNumParameters) || info == nullptr) return false;
        const ParameterInfo& p = kParameterInfo[index];
        *info = clap_param_info_t{};
        info->id = index;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        // Only paramOn is stepped; every other parameter is continuous.
        if (index == paramOn) info->flags |= CLAP_PARAM_IS_STEPPED;
        copyText(info->name, sizeof info->name, p.name);
        // The host sees every parameter as normalised 0 to 1; parameterText turns a value into
        // display text.
        info->min_value = 0.0;
        info->max_value = 1.0;
        info->default_value = p.defaultValue;
        return true;
    },
    [](const clap_plugin_t* plugin, clap_id id, double* value) {
        if (id >= static_cast<clap_id>(kNumParameters) || value == nullptr) return false;
        *value = self(plugin).processor->getParameterValue(static_cast<int>(id));
        return true;
    },
    [](const clap_plugin_t*, clap_id id, double value, char* display, std::uint32_t size) {
        if (id >= static_cast<clap_id>(kNumParameters) || display == nullptr) return false;
        // Formats the value the host passes, not the current one.
        copyText(display, size, parameterText(static_cast<int>(id), static_cast<float>(value)));
        return true;
    },
    [](const clap_plugin_t*, clap_id id, const char* display, double* value) {
        if (id >= static_cast<clap_id>(kNumParameters) || display == nullptr || value == nullptr) return false;
        const std::optional<float> parsed = parameterFromText(static_cast<int>(id), display);
        // Text that cannot be parsed returns false and leaves *value untouched.
        if (parsed) *value = *parsed;
        return parsed.has_value();
    },
    [](const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
        ClapPlugin& p = self(plugin);
        const std::uint32_t count = in != nullptr ? in->size(in) : 0;
        for (std::uint32_t i = 0; i < count; ++i)
            if (const clap_event_header_t* e = in->get(in, i); e != nullptr && e->type == CLAP_EVENT_PARAM_VALUE)
                p.takeEvent(*e);
        if (out != nullptr) p.sendChanges(*out);
    },
};

const clap_plugin_state_t ClapPlugin::stateExtension = {
    [](const clap_plugin_t* plugin, const clap_ostream_t* stream) {
        if (stream == nullptr) return false;
        juce::MemoryBlock state;
        self(plugin).processor->getStateInformation(state);
        const auto* bytes = static_cast<const char*>(state.getData());
        // The stream may take only part of the bytes per call; a result of 0 or less fails the
        // save.
        for (std::size_t written = 0; written < state.getSize();) {
            const std::int64_t n = stream->write(stream, bytes + written, state.getSize() - written);
            if (n <= 0) return false;
            written += static_cast<std::size_t>(n);
        }
        return true;
    },
    [](const clap_plugin_t* plugin, const clap_istream_t* stream) {
        if (stream == nullptr) return false;
        std::vector<char> bytes;
        char chunk[4096];
        // Reads until the stream returns 0; a negative result, or a total over 16 MiB (16,777,216
        // bytes), fails the load.
        for (std::int64_t n; (n = stream->read(stream, chunk, sizeof chunk)) != 0;) {
            if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > kMaxStateBytes) return false;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        ClapPlugin& p = self(plugin);
        // The host learns the restored values by a rescan, not as changes.
        p.restoring = true;
        const bool loaded = p.processor->restoreState(bytes.data(), static_cast<int>(bytes.size()));
        p.restoring = false;
        if (!loaded) return false;
        // Set to the loaded program, so the restore itself does not mark the project dirty on the
        // next tick.
        p.lastProgram = p.processor->getCurrentProgram();
        if (p.hostParams != nullptr && p.hostParams->rescan != nullptr)
            p.hostParams->rescan(p.host, CLAP_PARAM_RESCAN_VALUES);
        // The restored state may choose a different output configuration.
        p.followOutputConfig();
        return true;
    },
};

const clap_plugin_audio_ports_t ClapPlugin::audioPortsExtension = {
    [](const clap_plugin_t*, bool isInput) -> std::uint32_t { return isInput ? 0 : 1; },
    [](const clap_plugin_t* plugin, std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
        if (isInput || index != 0 || info == nullptr) return false;
        const int channels = self(plugin).portChannels();
        *info = clap_audio_port_info_t{};
        info->id = 0;
        copyText(info->name, sizeof info->name, "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = static_cast<std::uint32_t>(channels);
        // Surround and sound-field port types belong to extensions these
        // interface headers do not have: wider ports are plain channels.
        info->port_type = channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;
        // No input port to pair with, so the output is never processed in place.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    },
};

const clap_plugin_note_ports_t ClapPlugin::notePortsExtension = {
    [](const clap_plugin_t*, bool isInput) -> std::uint32_t { return isInput ? 1 : 0; },
    [](const clap_plugin_t*, std::uint32_t index, bool isInput, clap_note_port_info_t* info) {
        if (!isInput || index != 0 || info == nullptr) return false;
        *info = clap_note_port_info_t{};
        info->id = 0;
        info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        copyText(info->name, sizeof info->name, "MIDI in");
        return true;
    },
};

const clap_plugin_latency_t ClapPlugin::latencyExtension = {
    [](const clap_plugin_t*) -> std::uint32_t { return 0; },
};

const clap_plugin_gui_t ClapPlugin::guiExtension = {
    [](const clap_plugin_t*, const char* api, bool floating) {
        // Only embedded windows with the platform's API are supported.
        return !floating && api != nullptr && std::strcmp(api, kWindowApi) == 0;
    },
    [](const clap_plugin_t*, const char** api, bool* floating) {
        if (api == nullptr || floating == nullptr) return false;
        *api = kWindowApi;
        *floating = false;
        return true;
    },
    [](const clap_plugin_t* plugin, const char* api, bool floating) {
        if (floating || api == nullptr || std::strcmp(api, kWindowApi) != 0) return false;
        return self(plugin).createEditor();
    },
    [](const clap_plugin_t* plugin) { self(plugin).editor.reset(); },
    [](const clap_plugin_t*, double) { return false; }, // JUCE reads the display's scale itself
    [](const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height) {
        const auto& editor = self(plugin).editor;
        if (!editor || width == nullptr || height == nullptr) return false;
        *width = static_cast<std::uint32_t>(editor->getWidth());
        *height = static_cast<std::uint32_t>(editor->getHeight());
        return true;
    },
    [](const clap_plugin_t*) { return false; },
    // The window has one size; saying so spares hosts a guess (Qtractor
    // logs a complaint when no hints come).
    [](const clap_plugin_t*, clap_gui_resize_hints_t* hints) {
        if (hints == nullptr) return false;
        *hints = clap_gui_resize_hints_t{false, false, false, 1, 1};
        return true;
    },
    [](const clap_plugin_t*, std::uint32_t*, std::uint32_t*) { return false; },
    [](const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height) {
        const auto& editor = self(plugin).editor;
        return editor && width == static_cast<std::uint32_t>(editor->getWidth()) &&
               height == static_cast<std::uint32_t>(editor->getHeight());
    },
    [](const clap_plugin_t* plugin, const clap_window_t* window) {
        return window != nullptr && self(plugin).attachEditor(*window);
    },
    [](const clap_plugin_t*, const clap_window_t*) { return false; },
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t* plugin) {
        const auto& editor = self(plugin).editor;
        if (editor) editor->setVisible(true);
        return editor != nullptr;
    },
    [](const clap_plugin_t* plugin) {
        const auto& editor = self(plugin).editor;
        if (editor) editor->setVisible(false);
        return editor != nullptr;
    },
};

const clap_plugin_timer_support_t ClapPlugin::timerExtension = {
    [](const clap_plugin_t* plugin, clap_id id) {
        // Timer ids other than ours are ignored.
        if (id == self(plugin).timer) self(plugin).onTimer();
    },
};

} // namespace kivander::clap
