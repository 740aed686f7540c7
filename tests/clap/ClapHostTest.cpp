// The built Kivander.clap in a small CLAP host of our own, written against
// the CLAP 1.1 interface headers as a DAW uses them: the entry and factory,
// the descriptor and ports, a render compared with kivander-render, parameter
// events inside a block, value and text, saved state into a new instance,
// the window in a real X11 or Win32 window (with the mouse on its pad), and
// many instances made and destroyed. KIVANDER_CLAP_PLUGIN names another
// bundle, such as an installed one.
//
// The same test runs the Windows build under Wine: there the environment
// names the bundle and, in KIVANDER_CLAP_REFERENCE, the Linux renderer's
// bonfire to compare with.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#ifndef _WIN32
#include "../editor/BareDisplay.h"
#endif
#include "apps/analyse/WavFile.h"
#include "instrument/Instrument.h"

namespace {

// Rate passed to activate. It matches the renderer's --rate 48000, so a 480000-frame render is the
// same 10 seconds in both.
constexpr double kRate = 48000.0;
// Largest block given to activate and the block size of every render here. It matches the
// renderer's --block 512, since the two outputs are compared sample for sample.
constexpr std::uint32_t kBlock = 512;
// Program number sent in a MIDI program change to select the same program the renderer selects by
// the name bonfire.
constexpr unsigned char kProgramBonfire = 4;
// Parameter ids run 0..6, so id 7 serves as the out-of-range probe in the identity, text and value
// checks.
constexpr int kParameters = 7;

// An environment value is used only when set and non-empty; otherwise the path compiled in at
// build time is used.
std::string bundlePath() {
    const char* path = std::getenv("KIVANDER_CLAP_PLUGIN");
    return path != nullptr && *path != '\0' ? path : KIVANDER_CLAP_PLUGIN;
}

// ---- the host ------------------------------------------------------------------

// What the plug-in asked of the host, and the host's side of the extensions.
struct Host {
    // Every callback is a captureless lambda, so it converts to the C function pointer the struct
    // needs. Each one gets back to this Host through host_data. The plug-in keeps pointers into
    // this object, so a Host is declared before its Instance and outlives it.
    Host() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "Kivander tests";
        host.vendor = "Kivander";
        host.url = "";
        host.version = "1";
        // Returns the addresses of this Host's own tables. Any extension not listed gets nullptr,
        // so the plug-in sees a host without it.
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            Host& self = *static_cast<Host*>(h->host_data);
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self.params;
            if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &self.state;
            if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &self.audioPorts;
            if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &self.timers;
            if (std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &self.threads;
            return nullptr;
        };
        // Only counted. The output-width case reads this counter to see that a change made while
        // active asks for a restart.
        host.request_restart = [](const clap_host_t* h) { ++of(h).restarts; };
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t*) {};
        params.rescan = [](const clap_host_t* h, clap_param_rescan_flags) { ++of(h).rescans; };
        params.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
        // Fails the current case if the plug-in asks for a flush while the host is in its
        // audio-thread role. That is why the editor's loop clears inProcess again right after its
        // own flush.
        params.request_flush = [](const clap_host_t* h) {
            EXPECT_FALSE(of(h).inProcess) << "request_flush from the audio thread";
            ++of(h).flushRequests;
        };
        state.mark_dirty = [](const clap_host_t* h) { ++of(h).dirty; };
        audioPorts.is_rescan_flag_supported = [](const clap_host_t*, std::uint32_t) { return true; };
        audioPorts.rescan = [](const clap_host_t* h, std::uint32_t) { ++of(h).portRescans; };
        // Ids start at 1 and increase. The set keeps them so runTimers can fire each one.
        // Unregistering an unknown or already removed id returns false.
        timers.register_timer = [](const clap_host_t* h, std::uint32_t, clap_id* id) {
            *id = of(h).nextTimer++;
            of(h).timerIds.insert(*id);
            return true;
        };
        timers.unregister_timer = [](const clap_host_t* h, clap_id id) { return of(h).timerIds.erase(id) == 1; };
        // One thread plays both parts here: it is the audio thread while it
        // processes.
        threads.is_main_thread = [](const clap_host_t* h) { return !of(h).inProcess; };
        threads.is_audio_thread = [](const clap_host_t* h) { return of(h).inProcess; };
    }
    // Valid only for a clap_host_t that is the host member of a Host, because it casts host_data
    // back without checking.
    static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }

    clap_host_t host{};
    clap_host_params_t params{};
    clap_host_state_t state{};
    clap_host_audio_ports_t audioPorts{};
    clap_host_timer_support_t timers{};
    clap_host_thread_check_t threads{};
    // True only while Instance::process runs, or while the editor loop flushes. The thread-check
    // answers are taken from it.
    bool inProcess = false;
    // Tallies of the host calls the plug-in made, read by the cases as evidence that each
    // notification happened.
    int restarts = 0, rescans = 0, flushRequests = 0, dirty = 0, portRescans = 0;
    clap_id nextTimer = 1;
    std::set<clap_id> timerIds;
};

// Owns the loaded plug-in library and its entry. Construction loads the library, checks the
// entry's version, calls init and fetches the plug-in factory. Any failure throws, which fails the
// case that first asked for the bundle. Copying is deleted because two copies would each deinit
// and unload the one library.
class Bundle {
public:
    Bundle() {
        const std::string path = bundlePath();
#ifdef _WIN32
        // As a host holding the path in the environment's code page would.
        std::wstring wide(path.size() + 1, L'\0');
        // A length of -1 converts through the terminating null, so the wide string passed on is
        // terminated.
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
        library = LoadLibraryW(wide.c_str());
        if (library == nullptr)
            throw std::runtime_error("cannot load " + path + " (error " + std::to_string(GetLastError()) + ")");
        entry = reinterpret_cast<const clap_plugin_entry_t*>(GetProcAddress(library, "clap_entry"));
#else
        // RTLD_NOW resolves every symbol while loading, so an unresolved one fails here rather
        // than mid-run. RTLD_LOCAL keeps the plug-in's symbols out of the global lookup.
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw std::runtime_error(dlerror());
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
#endif
        // The null check guards the dereference. The version is checked before init is called, and
        // init receives the same path the library was loaded from.
        if (entry == nullptr || !clap_version_is_compatible(entry->clap_version) || !entry->init(path.c_str()))
            throw std::runtime_error("no usable clap_entry");
        factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (factory == nullptr) throw std::runtime_error("no plug-in factory");
    }
    ~Bundle() {
        // deinit must run while the library is still mapped, since the entry's code lives inside
        // it.
        entry->deinit();
#ifdef _WIN32
        FreeLibrary(library);
#else
        dlclose(library);
#endif
    }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

private:
#ifdef _WIN32
    HMODULE library = nullptr;
#else
    void* library = nullptr;
#endif
};

// A function-local static loads the bundle once, at first use, for the whole process and unloads
// it at exit. Every Instance and the identity case share this one entry and factory.
Bundle& bundle() {
    static Bundle b;
    return b;
}

// Input events of one block, in time order, and what the plug-in sent back.
struct Events {
    // The vectors own the events; order holds pointers into them. Because sort rebuilds order
    // after every push, a reallocation never leaves stale pointers. The reserve only saves
    // copying.
    std::vector<clap_event_param_value_t> values;
    std::vector<clap_event_midi_t> midi;
    // Headers of both kinds merged by time, exactly what in.size and in.get hand to the plug-in.
    std::vector<const clap_event_header_t*> order;
    clap_input_events_t in{};

    // A record of an outgoing event. Only parameter values and gesture begin/end events are
    // recorded; other types are accepted and dropped.
    struct Out {
        std::uint16_t type;
        clap_id param;
        double value;
    };
    std::vector<Out> out;
    clap_output_events_t outList{};

    Events() {
        values.reserve(64);
        midi.reserve(64);
        in.ctx = this;
        in.size = [](const clap_input_events_t* l) {
            return static_cast<std::uint32_t>(static_cast<Events*>(l->ctx)->order.size());
        };
        in.get = [](const clap_input_events_t* l, std::uint32_t i) { return static_cast<Events*>(l->ctx)->order[i]; };
        outList.ctx = this;
        // Always reports success, so the plug-in never sees a full queue. It also fails the case
        // for any event outside the core event space.
        outList.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
            auto& self = *static_cast<Events*>(l->ctx);
            EXPECT_EQ(e->space_id, CLAP_CORE_EVENT_SPACE_ID);
            if (e->type == CLAP_EVENT_PARAM_VALUE) {
                const auto& v = *reinterpret_cast<const clap_event_param_value_t*>(e);
                self.out.push_back({e->type, v.param_id, v.value});
            } else if (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) {
                self.out.push_back({e->type, reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id, 0.0});
            }
            return true;
        };
    }
    // Copying is deleted because in.ctx and outList.ctx point at this object; a copy would still
    // feed the original's events.
    Events(const Events&) = delete;

    // The header fields are size, time, space, type and flags. A note id, port, channel and key of
    // -1 make the value apply to the parameter as a whole rather than to one note.
    void value(std::uint32_t time, clap_id id, double v) {
        clap_event_param_value_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = v;
        values.push_back(e);
        sort();
    }
    // Status byte 0xc0 is a MIDI program change on the first channel; the program number is the
    // only data byte used.
    void programChange(std::uint32_t time, unsigned char program) {
        clap_event_midi_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        e.data[0] = 0xc0;
        e.data[1] = program;
        midi.push_back(e);
        sort();
    }
    // Clears the input events only. out keeps growing across blocks until a caller empties it, as
    // the editor case does before its click.
    void clear() {
        values.clear();
        midi.clear();
        order.clear();
    }

private:
    // stable_sort keeps insertion order among events at one time, and values are gathered before
    // MIDI. So a value and a program change both at frame 0 reach the plug-in value first.
    void sort() {
        order.clear();
        for (auto& e : values) order.push_back(&e.header);
        for (auto& e : midi) order.push_back(&e.header);
        std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->time < b->time; });
    }
};

// One plug-in instance created through the shared factory with the descriptor id the identity case
// checks. It requires the params and state extensions, throwing otherwise. Its destructor
// deactivates it if still active and then destroys it.
class Instance {
public:
    explicit Instance(Host& h) : host(h) {
        plugin = bundle().factory->create_plugin(bundle().factory, &host.host, "com.Ostrelle.Kivander");
        if (plugin == nullptr || !plugin->init(plugin)) throw std::runtime_error("the plug-in did not start");
        params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        if (params == nullptr || state == nullptr) throw std::runtime_error("no params or state extension");
    }
    ~Instance() {
        if (active) plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    Instance(const Instance&) = delete;

    // Returns nullptr for an extension the plug-in does not offer, so callers that rely on one
    // check it first.
    template <typename T>
    const T* extension(const char* id) const {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }

    // Minimum 1 frame and maximum kBlock per process call, so no block here may exceed 512. An
    // ASSERT failure returns from this function early, leaving active false and processing
    // unstarted.
    void activate() {
        ASSERT_TRUE(plugin->activate(plugin, kRate, 1, kBlock));
        active = true;
        ASSERT_TRUE(plugin->start_processing(plugin));
    }

    // One block of stereo output, appended to left and right.
    void process(std::uint32_t frames, Events& events, std::vector<float>& left, std::vector<float>& right) {
        std::vector<std::vector<float>> out(2);
        process(frames, events, out);
        left.insert(left.end(), out[0].begin(), out[0].end());
        right.insert(right.end(), out[1].begin(), out[1].end());
    }
    // One block on as many channels as `out` has, replacing their contents.
    void process(std::uint32_t frames, Events& events, std::vector<std::vector<float>>& channelsOut) {
        std::vector<float*> channels;
        for (auto& c : channelsOut) {
            c.assign(frames, 1234.0f); // the plug-in must write what we read
            channels.push_back(c.data());
        }
        // Only one output buffer is given. The zeroed clap_process_t leaves audio inputs null with
        // a count of 0, and the transport pointer null.
        clap_audio_buffer_t out{};
        out.data32 = channels.data();
        out.channel_count = static_cast<std::uint32_t>(channels.size());
        clap_process_t p{};
        p.steady_time = steadyTime;
        p.frames_count = frames;
        p.audio_outputs = &out;
        p.audio_outputs_count = 1;
        p.in_events = &events.in;
        p.out_events = &events.outList;
        // Marks this thread as the audio thread for exactly the duration of the process call, so
        // the thread-check extension answers as a real host's would.
        host.inProcess = true;
        EXPECT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE);
        host.inProcess = false;
        // steady_time counts frames since this Instance was made, so successive blocks carry
        // contiguous times.
        steadyTime += frames;
    }
    // Convenience for a block with no input events; anything the plug-in sends back is discarded
    // with the temporary Events.
    void process(std::uint32_t frames, std::vector<float>& left, std::vector<float>& right) {
        Events none;
        process(frames, none, left, right);
    }

    // Used before activation to set values, as playBonfire does, and by the editor loop to collect
    // the window's changes through outList.
    void flush(Events& events) { params->flush(plugin, &events.in, &events.outList); }
    // Starts from -1 so a refused read shows as an impossible value as well as a failed
    // expectation.
    double value(clap_id id) const {
        double v = -1.0;
        EXPECT_TRUE(params->get_value(plugin, id, &v));
        return v;
    }
    // The write callback appends everything it is given and reports the full size as written, so
    // the plug-in never has to retry a short write.
    std::string save() const {
        std::string bytes;
        clap_ostream_t stream{&bytes, [](const clap_ostream_t* s, const void* data, std::uint64_t size) {
                                  static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(data), size);
                                  return static_cast<std::int64_t>(size);
                              }};
        EXPECT_TRUE(state->save(plugin, &stream));
        return bytes;
    }
    // Reads in small pieces, as hosts streaming from a file may.
    bool load(const std::string& bytes) const {
        struct Reader {
            const std::string& bytes;
            std::size_t at = 0;
        } reader{bytes};
        clap_istream_t stream{&reader, [](const clap_istream_t* s, void* to, std::uint64_t size) {
                                  auto& r = *static_cast<Reader*>(s->ctx);
                                  const std::size_t n = std::min<std::size_t>({size, 100, r.bytes.size() - r.at});
                                  std::memcpy(to, r.bytes.data() + r.at, n);
                                  r.at += n;
                                  return static_cast<std::int64_t>(n);
                              }};
        return state->load(plugin, &stream);
    }
    // Processing is stopped before deactivating, the reverse of the order in activate.
    void deactivate() {
        plugin->stop_processing(plugin);
        plugin->deactivate(plugin);
        active = false;
    }
    // Describes output port 0, the only output the identity case finds.
    clap_audio_port_info_t outputPort() const {
        auto* ports = extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
        clap_audio_port_info_t info{};
        EXPECT_TRUE(ports->get(plugin, 0, false, &info));
        return info;
    }
    // Fires over a copy of the id set, because a timer callback may register or unregister timers
    // and so change host.timerIds during the loop.
    void runTimers() {
        auto* timers = extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        ASSERT_NE(timers, nullptr);
        for (clap_id id : std::set<clap_id>(host.timerIds)) timers->on_timer(plugin, id);
    }

    Host& host;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;

private:
    bool active = false;
    std::int64_t steadyTime = 0;
};

// Every new instance plays from this seed, as with the other formats.
class ClapHost : public testing::Test {
protected:
    // Runs once before the suite's first case, so every instance reads seed 7, the same seed the
    // renderer gets with --seed 7.
    static void SetUpTestSuite() {
#ifdef _WIN32
        _putenv_s("KIVANDER_SEED", "7");
#else
        setenv("KIVANDER_SEED", "7", 1);
#endif
    }
};

// ---- identity ------------------------------------------------------------------

TEST_F(ClapHost, DescribesOneInstrumentWithItsIdentityPortsAndExtensions) {
    const clap_plugin_factory_t* factory = bundle().factory;
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_STREQ(d->id, "com.Ostrelle.Kivander");
    EXPECT_STREQ(d->name, "Kivander");
    EXPECT_STREQ(d->vendor, "Ostrelle");
    EXPECT_STREQ(d->version, KIVANDER_VERSION);
    std::set<std::string> features;
    // The feature list ends at a null pointer; gathering it into a set makes the comparison
    // independent of order.
    for (const char* const* f = d->features; *f != nullptr; ++f) features.insert(*f);
    EXPECT_EQ(features, (std::set<std::string>{"instrument", "synthesizer", "stereo", "surround", "ambisonic"}));
    // Index 1 is past the single plug-in, so the factory must return no descriptor for it.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);

    Host host;
    // An unknown id must yield no plug-in rather than a default one.
    EXPECT_EQ(factory->create_plugin(factory, &host.host, "com.Ostrelle.Other"), nullptr);
    EXPECT_EQ(bundle().entry->get_factory("clap.other-factory"), nullptr);

    Instance plugin(host);
    EXPECT_EQ(plugin.plugin->desc, d);
    for (const char* id : {CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_NOTE_PORTS, CLAP_EXT_GUI,
                           CLAP_EXT_TIMER_SUPPORT, "clap.latency"})
        EXPECT_NE(plugin.extension<void>(id), nullptr) << id;
    EXPECT_EQ(plugin.extension<void>("clap.no-such-extension"), nullptr);

    auto* audio = plugin.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    // No audio inputs, and by default exactly one output port: a stereo main port of two channels.
    EXPECT_EQ(audio->count(plugin.plugin, true), 0u);
    ASSERT_EQ(audio->count(plugin.plugin, false), 1u);
    clap_audio_port_info_t port{};
    ASSERT_TRUE(audio->get(plugin.plugin, 0, false, &port));
    EXPECT_EQ(port.channel_count, 2u);
    EXPECT_STREQ(port.port_type, CLAP_PORT_STEREO);
    EXPECT_TRUE(port.flags & CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_FALSE(audio->get(plugin.plugin, 1, false, &port));

    auto* notes = plugin.extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    EXPECT_EQ(notes->count(plugin.plugin, false), 0u);
    ASSERT_EQ(notes->count(plugin.plugin, true), 1u);
    clap_note_port_info_t notePort{};
    ASSERT_TRUE(notes->get(plugin.plugin, 0, true, &notePort));
    EXPECT_TRUE(notePort.supported_dialects & CLAP_NOTE_DIALECT_MIDI);

    // Ids must equal their index, with every parameter normalised to 0..1 and its default taken
    // from the instrument's own table, both as reported and as the live value.
    ASSERT_EQ(plugin.params->count(plugin.plugin), static_cast<std::uint32_t>(kParameters));
    const char* const names[] = {"X", "Y", "Tune", "Angle", "Width", "Gain", "On"};
    for (std::uint32_t i = 0; i < kParameters; ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(plugin.params->get_info(plugin.plugin, i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, names[i]);
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE) << names[i];
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        EXPECT_EQ(info.default_value, kivander::kParameterInfo[i].defaultValue) << names[i];
        EXPECT_EQ(plugin.value(i), kivander::kParameterInfo[i].defaultValue) << names[i];
    }
    clap_param_info_t info{};
    EXPECT_FALSE(plugin.params->get_info(plugin.plugin, kParameters, &info));
}

// ---- sound ---------------------------------------------------------------------

// Bonfire from the pad centre at the seed, in 512-frame blocks.
void playBonfire(Instance& plugin, int frames, std::vector<float>& left, std::vector<float>& right) {
    // X and Y are set to 0.5 through a flush before activation, matching the renderer's --x 0.5
    // --y 0.5. The program change rides only in the first block. With 480000 frames this gives 937
    // blocks of 512 and a last block of 256.
    Events start;
    start.value(0, kivander::paramX, 0.5);
    start.value(0, kivander::paramY, 0.5);
    plugin.flush(start);
    plugin.activate();
    start.clear();
    start.programChange(0, kProgramBonfire);
    for (int done = 0; done < frames;) {
        const auto n = static_cast<std::uint32_t>(std::min<int>(kBlock, frames - done));
        plugin.process(n, start, left, right);
        start.clear();
        done += static_cast<int>(n);
    }
}

// How far a sample may stray from the renderer's: not at all on one machine;
// the Windows build allows what its own renderer's check allows.
#ifndef KIVANDER_RENDER_TOLERANCE
#define KIVANDER_RENDER_TOLERANCE 0.0
#endif

// The command-line renderer's bonfire at the seed: the file the environment
// names in KIVANDER_CLAP_REFERENCE (made on another machine), else made now
// by the renderer built beside this test.
std::string renderBonfire(kivander::analyse::Audio& audio) {
    // A reference file, when named, takes precedence; its read error, or an empty string on
    // success, goes straight back to the caller.
    if (const char* reference = std::getenv("KIVANDER_CLAP_REFERENCE"); reference != nullptr && *reference != '\0')
        return kivander::analyse::readWav(reference, audio);
#ifdef KIVANDER_RENDER_BINARY
    // The process id in the name keeps simultaneous runs from writing over each other's file.
    const std::string out = testing::TempDir() + "kivander-clap-" + std::to_string(getpid()) + ".wav";
    const std::string command = std::string(KIVANDER_RENDER_BINARY) +
                                " --program bonfire --seed 7 --x 0.5 --y 0.5 --seconds 10 --rate 48000"
                                " --block 512 --format float --out " +
                                out + " 2>/dev/null";
    // A nonzero exit from the renderer returns the failing command, so the assertion message shows
    // what was run.
    if (std::system(command.c_str()) != 0) return "failed: " + command;
    std::string error = kivander::analyse::readWav(out, audio);
    // The temporary file is removed whether or not it was read.
    std::remove(out.c_str());
    return error;
#else
    return "no renderer here: set KIVANDER_CLAP_REFERENCE to its bonfire";
#endif
}

// The host's render is the command-line renderer's, sample for sample: the
// same instrument, seed, settings and block sizes.
TEST_F(ClapHost, RendersBonfireAsTheCommandLineRendererDoes) {
    kivander::analyse::Audio expected;
    ASSERT_EQ(renderBonfire(expected), "");
    ASSERT_EQ(expected.channels.size(), 2u);
    // 480000 frames is 10 seconds at 48000 Hz, the renderer's --seconds 10.
    ASSERT_EQ(expected.frames(), 480000u);

    Host host;
    Instance plugin(host);
    std::vector<float> left, right;
    playBonfire(plugin, 480000, left, right);
    ASSERT_EQ(left.size(), expected.frames());
    // The difference is the larger of the two channels' differences at each frame. The peak looks
    // at the left channel only, enough to tell a silent render. first keeps the earliest frame
    // over the tolerance.
    double peak = 0.0, largest = 0.0;
    std::size_t differing = 0, first = left.size();
    for (std::size_t i = 0; i < left.size(); ++i) {
        peak = std::max(peak, static_cast<double>(std::fabs(left[i])));
        const double difference = std::max(std::fabs(static_cast<double>(left[i]) - expected.channels[0][i]),
                                           std::fabs(static_cast<double>(right[i]) - expected.channels[1][i]));
        largest = std::max(largest, difference);
        if (difference > KIVANDER_RENDER_TOLERANCE) {
            ++differing;
            first = std::min(first, i);
        }
    }
    EXPECT_GT(peak, 0.01) << "the fire is silent";
    EXPECT_EQ(differing, 0u) << "first difference at sample " << first << ", largest " << largest;
    // The largest difference is printed even when it is zero, so a log shows how close the two
    // runs came.
    std::printf("largest sample difference from the renderer: %g\n", largest);
}

// A parameter event in the middle of a block takes effect at its sample:
// the output is that of a host that ends the block there and sends the event
// with the next, and it is heard from the first frame the engine hands out
// after it (the stereo fold-down works in frames of 768 samples).
TEST_F(ClapHost, ParameterEventsTakeEffectAtTheirSample) {
    // Upper bound on the delay before an event is heard, because the fold-down releases audio in
    // frames of this many samples.
    constexpr std::size_t kFoldDownFrame = 768;
    // The event sits on the second frame, in the middle and on the last frame of a block.
    for (std::uint32_t at : {1u, 200u, 511u}) {
        // Three instances of one seed, each with its own host, fed identical warm-ups, so any
        // later difference comes only from the event.
        Host hostA, hostB, hostC;
        Instance still(hostA), moved(hostB), split(hostC);
        std::vector<float> ls, rs, lm, rm, lc, rc;
        playBonfire(still, 24 * static_cast<int>(kBlock), ls, rs);
        playBonfire(moved, 24 * static_cast<int>(kBlock), lm, rm);
        playBonfire(split, 24 * static_cast<int>(kBlock), lc, rc);
        ASSERT_EQ(ls, lm) << "two instances of one seed differ";
        // 24 blocks of warm-up are 12288 frames, so for an event at 200 the change may be heard no
        // earlier than frame 12488.
        const std::size_t eventAt = ls.size() + at;
        Events move;
        move.value(at, kivander::paramX, 1.0);
        moved.process(kBlock, move, lm, rm);
        Events moveNow;
        moveNow.value(0, kivander::paramX, 1.0);
        // The split host ends the block at the event's sample and sends the event at frame 0 of a
        // block of the remaining frames. For an event at 200 that is 200 frames, then 312 frames.
        split.process(at, lc, rc);
        split.process(kBlock - at, moveNow, lc, rc);
        still.process(kBlock, ls, rs);
        // Three more blocks add 1536 frames, more than one fold-down frame, so a late reaction
        // still lands inside the compared range.
        for (int block = 0; block < 3; ++block) {
            still.process(kBlock, ls, rs);
            moved.process(kBlock, lm, rm);
            split.process(kBlock, lc, rc);
        }
        EXPECT_TRUE(lm == lc && rm == rc) << "event at " << at << " is not applied at its sample";
        // Stops at the first frame where either channel differs; if none does, first stays at the
        // length and the late check fails.
        std::size_t first = ls.size();
        for (std::size_t i = 0; i < ls.size() && first == ls.size(); ++i)
            if (ls[i] != lm[i] || rs[i] != rm[i]) first = i;
        EXPECT_GE(first, eventAt) << "heard before it happened";
        EXPECT_LE(first, eventAt + kFoldDownFrame) << "event at " << at << " heard late";
        EXPECT_EQ(moved.value(kivander::paramX), 1.0);
        EXPECT_EQ(still.value(kivander::paramX), 0.5);
    }
}

// ---- parameters ----------------------------------------------------------------

// Values read as the window shows them, and what a person types comes back.
TEST_F(ClapHost, ShowsEveryParameterAsTheWindowDoesAndReadsItBack) {
    Host host;
    Instance plugin(host);
    for (clap_id id = 0; id < kParameters; ++id) {
        for (double v : {0.0, 0.25, 0.5, 0.9, 1.0}) {
            char text[CLAP_NAME_SIZE] = {};
            ASSERT_TRUE(plugin.params->value_to_text(plugin.plugin, id, v, text, sizeof text));
            // The text must equal the instrument's own formatting of the float value, which is
            // what the window shows.
            EXPECT_EQ(std::string(text), kivander::parameterText(static_cast<int>(id), static_cast<float>(v)));
            double back = -1.0;
            ASSERT_TRUE(plugin.params->text_to_value(plugin.plugin, id, text, &back)) << text;
            const kivander::ParameterInfo& p = kivander::kParameterInfo[id];
            // The text is rounded to the shown step.
            const double step = p.displayStep / (static_cast<double>(p.displayMax) - p.displayMin);
            EXPECT_NEAR(back, v, step / 2 + 1e-6) << p.name << " " << text;
        }
        // A failed parse must leave the output value as it was.
        double untouched = 0.75;
        EXPECT_FALSE(plugin.params->text_to_value(plugin.plugin, id, "loud", &untouched));
        EXPECT_EQ(untouched, 0.75);
        // The buffer has no terminator before the call, so only a text cut to fit and terminated
        // inside the 3 bytes passes.
        char tiny[3] = {'x', 'x', 'x'};
        EXPECT_TRUE(plugin.params->value_to_text(plugin.plugin, id, 1.0, tiny, sizeof tiny));
        EXPECT_NE(std::memchr(tiny, '\0', sizeof tiny), nullptr) << "text beyond the host's buffer";
    }
    // Id 7 is past the last parameter, and all three calls must refuse it.
    char text[16];
    double v = 0.0;
    EXPECT_FALSE(plugin.params->value_to_text(plugin.plugin, kParameters, 0.5, text, sizeof text));
    EXPECT_FALSE(plugin.params->text_to_value(plugin.plugin, kParameters, "0.5", &v));
    EXPECT_FALSE(plugin.params->get_value(plugin.plugin, kParameters, &v));
}

// ---- state ---------------------------------------------------------------------

TEST_F(ClapHost, SavedStateRestoresEveryValueInANewInstance) {
    // The plug-in stores floats, so the checks compare against each value cast to float. For
    // example, 0.6 comes back as the float nearest 0.6.
    const double values[kParameters] = {0.25, 0.75, 0.6, 0.125, 0.3, 0.8, 1.0};
    std::string saved;
    {
        Host host;
        Instance plugin(host);
        Events set;
        for (clap_id id = 0; id < kParameters; ++id) set.value(0, id, values[id]);
        plugin.flush(set);
        plugin.activate();
        Events program;
        program.programChange(0, 7);
        std::vector<float> l, r;
        plugin.process(kBlock, program, l, r);
        // Lets any work the plug-in runs from its timers happen before the dirty count is read.
        plugin.runTimers();
        EXPECT_GE(host.dirty, 1) << "a program change leaves the saved project out of date";
        // Values the host set itself, and the program change, must not be echoed back as parameter
        // events.
        EXPECT_TRUE(program.out.empty()) << "the host's own changes came back to it";
        saved = plugin.save();
    }
    ASSERT_FALSE(saved.empty());
    // The document the other formats save: the instrument reads it.
    kivander::Instrument reader(0);
    ASSERT_TRUE(reader.loadState(saved.data(), saved.size()));
    EXPECT_EQ(reader.getProgram(), 7);

    Host host;
    Instance restored(host);
    // Loaded through the 100-byte reads, so the restore must gather a state that spans many reads.
    ASSERT_TRUE(restored.load(saved));
    for (clap_id id = 0; id < kParameters; ++id) {
        EXPECT_EQ(restored.value(id), static_cast<float>(values[id])) << kivander::kParameterInfo[id].name;
        EXPECT_EQ(reader.getParameter(static_cast<int>(id)), static_cast<float>(values[id]));
    }
    EXPECT_GE(host.rescans, 1) << "the host was not told to read the values again";
    // Saving the restored instance must reproduce the saved bytes exactly.
    EXPECT_EQ(restored.save(), saved);

    // Damaged or empty states are refused and change nothing.
    for (const std::string& bad :
         {saved.substr(0, saved.size() / 2), std::string(), std::string("garbage"), std::string(40000, '\xff')}) {
        EXPECT_FALSE(restored.load(bad)) << bad.size() << " bytes";
        EXPECT_EQ(restored.save(), saved);
    }
}

// ---- output width ----------------------------------------------------------------

// The output port is as wide as the configuration chosen in the window (here
// arriving with a saved state); a choice made while playing waits for the
// host to restart the plug-in.
TEST_F(ClapHost, OutputPortFollowsTheChosenConfiguration) {
    struct Case {
        int config;
        std::uint32_t channels;
        const char* type; // nullptr: plain channels
    };
    // The pairs give the channel count each configuration should present, and the port type where
    // one exists. The list ends on stereo, the default width.
    for (const Case& c : {Case{0, 1, CLAP_PORT_MONO}, Case{2, 6, nullptr}, Case{5, 8, nullptr}, Case{11, 4, nullptr},
                          Case{13, 16, nullptr}, Case{1, 2, CLAP_PORT_STEREO}}) {
        kivander::Instrument chooser(0);
        chooser.setOutputConfig(c.config);
        const std::string state = chooser.saveState();
        Host host;
        Instance plugin(host);
        // The state is loaded before activation, so the new width takes effect at once without a
        // restart.
        ASSERT_TRUE(plugin.load(state));
        const clap_audio_port_info_t port = plugin.outputPort();
        EXPECT_EQ(port.channel_count, c.channels) << "configuration " << c.config;
        if (c.type == nullptr)
            EXPECT_EQ(port.port_type, nullptr);
        else
            EXPECT_STREQ(port.port_type, c.type);
        // A port rescan is expected only when the width differs from the default of 2 channels.
        EXPECT_EQ(host.portRescans, c.channels == 2 ? 0 : 1);
        plugin.activate();
        Events program;
        program.programChange(0, kProgramBonfire);
        // One buffer per channel the port reports, so the plug-in writes every channel it
        // announced.
        std::vector<std::vector<float>> out(c.channels);
        double energy = 0.0;
        for (int block = 0; block < 100; ++block) {
            plugin.process(kBlock, program, out);
            program.clear();
            for (const auto& channel : out)
                for (float s : channel) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f);
            // Energy is summed over the first channel only, across 100 blocks or 51200 frames.
            for (float s : out[0]) energy += static_cast<double>(s) * s;
        }
        EXPECT_GT(energy, 1e-3) << "configuration " << c.config << " is silent";
    }

    // Chosen while playing: the host is asked to restart, and the port
    // changes once it has deactivated the plug-in.
    Host host;
    Instance plugin(host);
    plugin.activate();
    kivander::Instrument chooser(0);
    chooser.setOutputConfig(0);
    // Loaded while active: the port keeps 2 channels until the host deactivates, and the restart
    // is asked for after the timers run.
    ASSERT_TRUE(plugin.load(chooser.saveState()));
    plugin.runTimers();
    EXPECT_EQ(host.restarts, 1);
    EXPECT_EQ(plugin.outputPort().channel_count, 2u);
    plugin.deactivate();
    // Once deactivated the port is mono, and exactly one port rescan has been sent in all.
    EXPECT_EQ(plugin.outputPort().channel_count, 1u);
    EXPECT_EQ(host.portRescans, 1);
    plugin.activate();
    std::vector<std::vector<float>> out(1);
    Events none;
    // One block on the new single channel after reactivating, to show that the narrower layout
    // processes.
    plugin.process(kBlock, none, out);
}

// ---- many instances --------------------------------------------------------------

TEST_F(ClapHost, HundredInstancesAreMadePlayedAndDestroyed) {
    // Each round's Host and Instance are destroyed at the end of the round, so creation,
    // activation, one block and teardown are each repeated 100 times.
    for (int i = 0; i < 100; ++i) {
        Host host;
        Instance plugin(host);
        plugin.activate();
        std::vector<float> l, r;
        plugin.process(kBlock, l, r);
        for (float s : l) ASSERT_TRUE(std::isfinite(s) && std::fabs(s) <= 1.0f) << "instance " << i;
    }
}

// ---- the window ------------------------------------------------------------------

// The host's window, on this system's window system, at the screen's top-left
// corner (so window and screen coordinates agree): the plug-in's window goes
// inside it, draws there, and takes the mouse there.
#ifdef _WIN32
const char* const kWindowApi = CLAP_WINDOW_API_WIN32;

class HostWindow {
public:
    HostWindow(int width_, int height_) : width(width_), height(height_) {
        WNDCLASSW c{};
        // The default procedure handles every message, so the host window reacts to nothing by
        // itself.
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        // Black where no plug-in window draws, so an earlier round's picture
        // does not stay on the screen.
        c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        c.lpszClassName = L"KivanderTestHost";
        // The return value is not checked; if registration fails, window stays null and ok()
        // reports it.
        RegisterClassW(&c);
        // A frameless popup at 0,0, so its client coordinates are also screen coordinates for the
        // mouse and the screen copy.
        window = CreateWindowExW(0, c.lpszClassName, L"Kivander tests", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                 nullptr, nullptr, c.hInstance, nullptr);
    }
    ~HostWindow() {
        if (window != nullptr) DestroyWindow(window);
    }
    bool ok() const { return window != nullptr; }
    clap_window_t clapWindow() const {
        clap_window_t w{};
        w.api = kWindowApi;
        w.win32 = window;
        return w;
    }
    // The host's message loop: on Windows it runs the plug-in window's
    // events, timers and repaints.
    void pump() {
        for (MSG m; PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void moveMouse(int x, int y) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        // Absolute input is scaled to 0..65535 across the screen. On a screen 1024 pixels wide, x
        // = 675 becomes 675 * 65535 / 1023 = 43241.
        in.mi.dx = x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
        in.mi.dy = y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &in, sizeof in);
    }
    void button(bool down) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        // Presses or releases the left button wherever the pointer currently is.
        in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        SendInput(1, &in, sizeof in);
    }
    // The window's pixels as 0xRRGGBB, row by row, as the screen shows them
    // (under Wine the host window's own device context does not hold what
    // the plug-in's window inside it drew).
    std::vector<std::uint32_t> picture() const {
        std::vector<std::uint32_t> pixels;
        POINT origin{0, 0};
        // Finds the window's position on screen, since the copy is taken from the whole screen's
        // device context.
        ClientToScreen(window, &origin);
        HDC source = GetDC(nullptr);
        HDC copy = CreateCompatibleDC(source);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap != nullptr) {
            HGDIOBJ before = SelectObject(copy, bitmap);
            if (BitBlt(copy, 0, 0, width, height, source, origin.x, origin.y, SRCCOPY)) {
                const auto* p = static_cast<const std::uint32_t*>(bits);
                // The mask drops the unused top byte of each 32-bit pixel, leaving the 0xRRGGBB
                // value the colour count compares.
                for (int i = 0; i < width * height; ++i) pixels.push_back(p[i] & 0xffffffu);
            }
            // The previous bitmap is selected back before the DIB section is deleted, since a
            // selected bitmap cannot be deleted.
            SelectObject(copy, before);
            DeleteObject(bitmap);
        }
        DeleteDC(copy);
        ReleaseDC(nullptr, source);
        return pixels;
    }

    const int width, height;

private:
    HWND window = nullptr;
};
#else
const char* const kWindowApi = CLAP_WINDOW_API_X11;

class HostWindow {
public:
    HostWindow(int width_, int height_) : width(width_), height(height_) {
        display = XOpenDisplay(nullptr);
        // With no display, the window stays unset and ok() returns false, which makes the editor
        // case skip.
        if (display == nullptr) return;
        kivander::test::provideWindowManagerAtoms();
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0);
        XMapWindow(display, window);
        // Waits until the server has made and mapped the window, so the plug-in can parent into it
        // right away.
        XSync(display, False);
    }
    ~HostWindow() {
        if (display == nullptr) return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    bool ok() const { return display != nullptr; }
    clap_window_t clapWindow() const {
        clap_window_t w{};
        w.api = kWindowApi;
        w.x11 = window;
        return w;
    }
    // The plug-in's timer runs its window's events; the host's own requests
    // only need to reach the server.
    void pump() { XSync(display, False); }
    // Screen -1 means the current screen. The coordinates are root coordinates, which equal the
    // window's because it sits at 0,0.
    void moveMouse(int x, int y) { XTestFakeMotionEvent(display, -1, x, y, CurrentTime); }
    // Button 1 is the left button, as on Windows.
    void button(bool down) { XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime); }
    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<std::uint32_t> picture() const {
        std::vector<std::uint32_t> pixels;
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        // If the window cannot be read, an empty picture comes back and the colour count is 0.
        if (image == nullptr) return pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xffffffu);
        XDestroyImage(image);
        return pixels;
    }

    const int width, height;

private:
    Display* display = nullptr;
    Window window = 0;
};
#endif

// Distinct colours in the host window's picture: a blank window has one. With
// KIVANDER_CLAP_SCREENSHOT set, the picture is written there (PPM) to look at.
std::size_t coloursIn(const HostWindow& window) {
    const std::vector<std::uint32_t> pixels = window.picture();
    // The screenshot is written only when a path is set and there are pixels to write.
    if (const char* path = std::getenv("KIVANDER_CLAP_SCREENSHOT"); path != nullptr && !pixels.empty()) {
        if (FILE* f = std::fopen(path, "wb")) {
            // A binary PPM: the P6 header with width, height and maximum 255, then three bytes per
            // pixel in red, green, blue order.
            std::fprintf(f, "P6 %d %d 255\n", window.width, window.height);
            for (std::uint32_t p : pixels) {
                const unsigned char rgb[] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                             static_cast<unsigned char>(p)};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    // The count of distinct pixel values; an empty picture counts 0.
    return std::set<std::uint32_t>(pixels.begin(), pixels.end()).size();
}

TEST_F(ClapHost, EditorEmbedsInAHostWindowDrawsAndSendsThePadToTheHost) {
    // Sized to the editor's fixed 740 by 310, so the plug-in's window fills the host's exactly.
    HostWindow parent(740, 310);
    if (!parent.ok()) GTEST_SKIP() << "needs a display: run through xvfb-run";
    Host host;
    Instance plugin(host);
    plugin.activate();
    auto* gui = plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    // Only this system's native window API is accepted, and only embedded; a floating window is
    // refused.
    for (const char* api : {CLAP_WINDOW_API_X11, CLAP_WINDOW_API_WIN32, CLAP_WINDOW_API_WAYLAND, CLAP_WINDOW_API_COCOA})
        EXPECT_EQ(gui->is_api_supported(plugin.plugin, api, false), std::strcmp(api, kWindowApi) == 0) << api;
    EXPECT_FALSE(gui->is_api_supported(plugin.plugin, kWindowApi, true)) << "floating";
    // The timer must already be registered, since runTimers is what drives the window here.
    ASSERT_FALSE(host.timerIds.empty()) << "the plug-in asked for no timer to drive its window";

    Events events;
    std::vector<float> l, r;
    // Each round fires the plug-in's timers, collects the window's changes through a flush in the
    // audio-thread role, plays one block, and lets the host window process. A 10 ms pause follows,
    // so 40 rounds take at least 400 ms.
    auto run = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            plugin.runTimers();
            host.inProcess = true; // flush while active belongs to the audio thread
            plugin.flush(events);
            host.inProcess = false;
            plugin.process(kBlock, events, l, r);
            parent.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    // The editor is created, shown, hidden and destroyed three times, so a second creation on the
    // same instance must work too.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(gui->create(plugin.plugin, kWindowApi, false));
        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(gui->get_size(plugin.plugin, &width, &height));
        EXPECT_EQ(width, 740u);
        EXPECT_EQ(height, 310u);
        EXPECT_FALSE(gui->can_resize(plugin.plugin));
        clap_gui_resize_hints_t hints{true, true, true, 0, 0};
        ASSERT_TRUE(gui->get_resize_hints(plugin.plugin, &hints));
        EXPECT_FALSE(hints.can_resize_horizontally || hints.can_resize_vertically);
        const clap_window_t window = parent.clapWindow();
        ASSERT_TRUE(gui->set_parent(plugin.plugin, &window));
        ASSERT_TRUE(gui->show(plugin.plugin));
        run(40);
        // More than 50 distinct colours means the plug-in drew real content rather than a flat
        // fill.
        EXPECT_GT(coloursIn(parent), 50u) << "the window is blank (round " << round << ")";

        if (round == 0) {
            // A click on the pad: the window's change reaches the host, in a
            // gesture, through a flush it asks for.
            const int flushesBefore = host.flushRequests;
            // Earlier rounds' events are dropped so only what the click sends is inspected.
            events.out.clear();
            // The press, a drag of 10 pixels left and 10 down, and the release are each followed
            // by rounds, so the plug-in sees them as separate events.
            parent.moveMouse(475 + 200, 46 + 50);
            parent.button(true);
            run(5);
            parent.moveMouse(475 + 190, 46 + 60);
            run(5);
            parent.button(false);
            run(10);
            EXPECT_GT(host.flushRequests, flushesBefore);
            auto sent = [&](std::uint16_t type, clap_id id) {
                return std::any_of(events.out.begin(), events.out.end(),
                                   [&](const Events::Out& o) { return o.type == type && o.param == id; });
            };
            // The gesture is checked to begin on X and end on Y, with values sent for both.
            EXPECT_TRUE(sent(CLAP_EVENT_PARAM_GESTURE_BEGIN, kivander::paramX));
            EXPECT_TRUE(sent(CLAP_EVENT_PARAM_VALUE, kivander::paramX));
            EXPECT_TRUE(sent(CLAP_EVENT_PARAM_VALUE, kivander::paramY));
            EXPECT_TRUE(sent(CLAP_EVENT_PARAM_GESTURE_END, kivander::paramY));
            // After the drag, X must have moved to within 0.05 of 0.76.
            EXPECT_NEAR(plugin.value(kivander::paramX), 0.76, 0.05);
        }
        // After hiding and after destroying, further rounds give the plug-in timer ticks and
        // pumping before the next round creates the window again.
        ASSERT_TRUE(gui->hide(plugin.plugin));
        run(5);
        gui->destroy(plugin.plugin);
        run(2);
    }
}

} // namespace
