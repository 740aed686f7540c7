// Kivander.clap's process() must not allocate or wait on a lock. This
// program defines the C library's allocation functions and mutex locks
// itself (forwarding to the real ones) and counts the calls made on the
// armed thread while the plug-in processes blocks with parameter events
// inside them. A try-lock, which never waits, is counted apart.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <clap/entry.h>
#include <clap/ext/params.h>
#include <clap/plugin-factory.h>

namespace {

// Per-thread tallies. heap counts allocations and non-null frees alike, so any heap traffic shows
// up even when each allocation is freed again.
struct Calls {
    int heap = 0;
    int locks = 0;
    int tryLocks = 0;
};
// Thread-local, so only the test thread counts, and only while it is inside process() and flush().
// Calls made on the plug-in's other threads, or outside that window, are never counted.
thread_local bool armed = false;
thread_local Calls calls;

// Looks up the next definition of name after this program's own with RTLD_NEXT. It does this on
// the first call only and caches the result in the caller's static slot.
template <typename F>
F real(F& slot, const char* name) {
    if (slot == nullptr) slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return slot;
}

} // namespace

extern "C" {
// glibc's internal allocator entry points. The allocation overrides forward straight to these, so
// they never depend on a dlsym lookup.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    if (armed) ++calls.heap;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    if (armed) ++calls.heap;
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    if (armed) ++calls.heap;
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    if (armed) ++calls.heap;
    return __libc_memalign(alignment, size);
}
// Routed through memalign, so one aligned allocation counts once.
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
// Reports ENOMEM whenever memalign returns null.
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    *out = memalign(alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}
// free(nullptr) is left uncounted because it touches no memory.
void free(void* p) {
    if (armed && p != nullptr) ++calls.heap;
    __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t* m) {
    static int (*slot)(pthread_mutex_t*) = nullptr;
    const auto next = real(slot, "pthread_mutex_lock");
    if (armed) ++calls.locks;
    return next(m);
}
// Counted apart from locks because a try-lock returns at once instead of waiting.
int pthread_mutex_trylock(pthread_mutex_t* m) {
    static int (*slot)(pthread_mutex_t*) = nullptr;
    const auto next = real(slot, "pthread_mutex_trylock");
    if (armed) ++calls.tryLocks;
    return next(m);
}
// Read and write locks on a rwlock both count as waits.
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    static int (*slot)(pthread_rwlock_t*) = nullptr;
    const auto next = real(slot, "pthread_rwlock_rdlock");
    if (armed) ++calls.locks;
    return next(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    static int (*slot)(pthread_rwlock_t*) = nullptr;
    const auto next = real(slot, "pthread_rwlock_wrlock");
    if (armed) ++calls.locks;
    return next(l);
}
} // extern "C"

namespace {

// Host callbacks: the host offers no extensions, and its request hooks do nothing.
const void* noExtension(const clap_host_t*, const char*) { return nullptr; }
void nothing(const clap_host_t*) {}

// Gives the plug-in input and output event lists whose ctx is this object. The lambdas get the
// list back from ctx, so an EventList must stay where it was built and must not be copied or
// moved.
struct EventList {
    std::vector<clap_event_param_value_t> events;
    clap_input_events_t in{this,
                           [](const clap_input_events_t* l) {
                               return static_cast<std::uint32_t>(static_cast<EventList*>(l->ctx)->events.size());
                           },
                           [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                               return &static_cast<EventList*>(l->ctx)->events[i].header;
                           }};
    // The output list accepts every event the plug-in pushes and keeps none.
    clap_output_events_t out{this, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
};

TEST(ClapRealtime, ProcessAndFlushNeitherAllocateNorWaitOnALock) {
    void* library = dlopen(KIVANDER_CLAP_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    ASSERT_TRUE(entry != nullptr && entry->init(KIVANDER_CLAP_PLUGIN));
    auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // A host that exposes no extensions.
    clap_host_t host{CLAP_VERSION_INIT, nullptr, "realtime test", "", "", "1", noExtension, nothing, nothing, nothing};
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host, "com.Ostrelle.Kivander");
    ASSERT_TRUE(plugin != nullptr && plugin->init(plugin));
    // 48 kHz sample rate, with blocks of 1 to 512 frames.
    ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, 512));
    ASSERT_TRUE(plugin->start_processing(plugin));
    auto* params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));

    std::vector<float> left(512), right(512);
    float* channels[] = {left.data(), right.data()};
    // Two 32-bit channels, with no 64-bit data and zero latency.
    clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
    EventList list;
    // Capacity 16 is more than the four events pushed each block, so the vector never regrows.
    list.events.reserve(16);
    // Each block is 512 frames with no transport, no audio inputs, one stereo output, and the
    // event lists above.
    clap_process_t p{0, 512, nullptr, nullptr, &out, 0, 1, &list.in, &list.out};
    // Warm up: the first blocks set up what later ones reuse.
    for (int i = 0; i < 20; ++i) plugin->process(plugin, &p);

    Calls total;
    for (int block = 0; block < 200; ++block) {
        list.events.clear();
        // Event times spread across the 512-frame block, up to its last frame, 511.
        for (std::uint32_t at : {0u, 100u, 300u, 511u}) {
            clap_event_param_value_t e{};
            e.header = {sizeof e, at, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            // The ids cycle 0 to 5. For example, block 7 with at 100 gives 107 % 6 = 5.
            e.param_id = (block + at) % 6; // every parameter but On
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            // The value steps through 0.0 to 0.9 every ten blocks. Block 13 gives 0.3.
            e.value = (block % 10) / 10.0;
            list.events.push_back(e);
        }
        // The counters are reset before arming, so building the events is never counted. Only
        // process() and flush() fall inside the window.
        calls = {};
        armed = true;
        plugin->process(plugin, &p);
        // The same events go through the params flush path as well.
        params->flush(plugin, &list.in, &list.out);
        armed = false;
        total.heap += calls.heap;
        total.locks += calls.locks;
        total.tryLocks += calls.tryLocks;
    }
    EXPECT_EQ(total.heap, 0) << "allocations in 200 blocks";
    EXPECT_EQ(total.locks, 0) << "waits on a lock in 200 blocks";
    // The processor's callback lock, tried once per block and never waited on;
    // seeing it shows the counters reach into the plug-in.
    EXPECT_EQ(total.tryLocks, 200) << "the counters do not see the plug-in's calls";

    // Teardown runs in the reverse order of setup.
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
    dlclose(library);
}

} // namespace
