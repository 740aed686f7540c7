// The audio callback must not allocate, lock or touch files. This program
// defines the C library's allocation functions, the mutex locks and the file
// opening and reading functions itself (forwarding to the real ones), and
// counts every call made on the armed thread while a block is processed.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/plugin/ProcessorFixture.h"

namespace {

struct Calls {
    int heap = 0;  // malloc family, and free of a block
    int locks = 0; // mutex and rwlock acquisitions not exempted
    int files = 0; // opens and reads
    int opens = 0; // of which opens
};

// Mutexes that announcing a parameter change to the host takes (JUCE's
// listener lists): recorded by learnHostNotificationLocks, then exempt.
constexpr int kMaxExempt = 16;
const void* exemptLocks[kMaxExempt];
int numExemptLocks = 0;

thread_local bool armed = false;
thread_local bool learningExempt = false;
thread_local Calls calls;

bool isExempt(const void* lock) {
    return std::find(exemptLocks, exemptLocks + numExemptLocks, lock) != exemptLocks + numExemptLocks;
}

void onLock(const void* lock) {
    if (learningExempt && !isExempt(lock) && numExemptLocks < kMaxExempt) exemptLocks[numExemptLocks++] = lock;
    if (armed && !isExempt(lock)) ++calls.locks;
}

// The C library's own function of that name, looked up on first use. No
// guarded static: its guard may itself lock.
template <typename F>
F real(F& slot, const char* name) {
    if (slot == nullptr) slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return slot;
}

} // namespace

extern "C" {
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
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    *out = memalign(alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}
void free(void* p) {
    if (armed && p != nullptr) ++calls.heap;
    __libc_free(p);
}

int pthread_mutex_lock(pthread_mutex_t* m) {
    using Fn = int (*)(pthread_mutex_t*);
    static Fn slot = nullptr;
    const auto next = real(slot, "pthread_mutex_lock");
    onLock(m);
    return next(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    using Fn = int (*)(pthread_mutex_t*);
    static Fn slot = nullptr;
    const auto next = real(slot, "pthread_mutex_trylock");
    onLock(m);
    return next(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    using Fn = int (*)(pthread_rwlock_t*);
    static Fn slot = nullptr;
    const auto next = real(slot, "pthread_rwlock_rdlock");
    onLock(l);
    return next(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    using Fn = int (*)(pthread_rwlock_t*);
    static Fn slot = nullptr;
    const auto next = real(slot, "pthread_rwlock_wrlock");
    onLock(l);
    return next(l);
}

FILE* fopen(const char* path, const char* mode) {
    using Fn = FILE* (*)(const char*, const char*);
    static Fn slot = nullptr;
    const auto next = real(slot, "fopen");
    if (armed) ++calls.files, ++calls.opens;
    return next(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
    using Fn = FILE* (*)(const char*, const char*);
    static Fn slot = nullptr;
    const auto next = real(slot, "fopen64");
    if (armed) ++calls.files, ++calls.opens;
    return next(path, mode);
}
int open(const char* path, int flags, ...) {
    using Fn = int (*)(const char*, int, ...);
    static Fn slot = nullptr;
    const auto next = real(slot, "open");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (armed) ++calls.files, ++calls.opens;
    return next(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    using Fn = int (*)(const char*, int, ...);
    static Fn slot = nullptr;
    const auto next = real(slot, "open64");
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (armed) ++calls.files, ++calls.opens;
    return next(path, flags, mode);
}
ssize_t read(int fd, void* buffer, std::size_t size) {
    using Fn = ssize_t (*)(int, void*, std::size_t);
    static Fn slot = nullptr;
    const auto next = real(slot, "read");
    if (armed) ++calls.files;
    return next(fd, buffer, size);
}
std::size_t fread(void* buffer, std::size_t size, std::size_t count, FILE* file) {
    using Fn = std::size_t (*)(void*, std::size_t, std::size_t, FILE*);
    static Fn slot = nullptr;
    const auto next = real(slot, "fread");
    if (armed) ++calls.files;
    return next(buffer, size, count, file);
}
} // extern "C"

using namespace kivander;
using kivander::test::HostedProcessor;

namespace {

// One block under the callback lock, counting only what processBlock does.
Calls processCounted(HostedProcessor& host, juce::AudioBuffer<float>& buffer) {
    const juce::ScopedLock lock(host.processor.getCallbackLock());
    calls = {};
    armed = true;
    host.processor.processBlock(buffer, host.midi);
    armed = false;
    return calls;
}

// A MIDI-mapped controller and the random walk announce their changes to the
// host from the audio thread, as hosts expect; JUCE guards its listener lists
// with a mutex there. Those mutexes, and only those, are exempt.
// Only the locks of the processor under test: one made after another freed
// need not reuse its addresses.
void learnHostNotificationLocks(SylvixAudioProcessor& p) {
    numExemptLocks = 0;
    learningExempt = true;
    for (int i = 0; i < kNumParameters; ++i) p.setParameterNotifyingHost(i, p.getParameterValue(i));
    learningExempt = false;
}

std::string writeUserPreset(const char* name) {
    AmbienceEngine engine(1);
    engine.loadFactoryPreset(3);
    const std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(&engine.presetImage()), sizeof(PresetImage));
    return path;
}

std::vector<int>* volatile escaped = nullptr;

} // namespace

TEST(RealtimeSafety, TheCountersSeeEachKindOfCall) {
    calls = {};
    armed = true;
    escaped = new std::vector<int>(100);
    delete escaped;
    armed = false;
    EXPECT_EQ(calls.heap, 4); // two blocks made and freed

    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    calls = {};
    armed = true;
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    armed = false;
    EXPECT_EQ(calls.locks, 1);

    calls = {};
    armed = true;
    std::FILE* file = std::fopen("/dev/null", "rb");
    char byte = 0;
    if (file != nullptr) EXPECT_EQ(std::fread(&byte, 1, 1, file), 0u);
    armed = false;
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(calls.files, 2);
}

TEST(RealtimeSafety, ProcessBlockAllocatesLocksAndReadsNothingInAnyConfiguration) {
    for (int config = 0; config < kNumOutputConfigs; ++config) {
        const int channels = kOutputConfigs[config].channels;
        HostedProcessor host(channels);
        SylvixAudioProcessor& p = host.processor;
        learnHostNotificationLocks(p);
        p.setOutputConfig(config);
        p.setCurrentProgram(config % 9);
        p.setMidiController(paramWidth, 10);
        p.setRandomWalkType(static_cast<float>(config % 3));
        p.setRandomWalkOn(1.0f);
        host.prepare(48000.0, 512);
        juce::AudioBuffer<float> buffer(channels, 512);
        const juce::uint8 sysex[] = {0xf0, 0x7e, 0x7f, 0x06, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf7};
        for (int block = 0; block < 64; ++block) {
            host.midi.addEvent(juce::MidiMessage::controllerEvent(1, 10, block % 128), block % 512);
            host.midi.addEvent(sysex, sizeof sysex, 7);                     // a host may pass anything on
            p.setParameter(paramX, static_cast<float>(block % 17) / 16.0f); // pad moves every block
            const Calls c = processCounted(host, buffer);
            ASSERT_EQ(c.heap, 0) << kOutputConfigs[config].label << ", block " << block;
            ASSERT_EQ(c.locks, 0) << kOutputConfigs[config].label << ", block " << block;
            ASSERT_EQ(c.files, 0) << kOutputConfigs[config].label << ", block " << block;
        }
    }
}

// Without a MIDI-mapped controller or the walk the callback announces nothing,
// so it takes no lock at all, JUCE's included.
TEST(RealtimeSafety, APlainBlockTakesNoLockAtAll) {
    HostedProcessor host(2);
    host.processor.setCurrentProgram(0);
    host.prepare(48000.0, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    for (int block = 0; block < 32; ++block) {
        host.processor.setParameter(block % kNumParameters, 0.5f);
        EXPECT_EQ(processCounted(host, buffer).locks, 0) << block;
    }
}

// A MIDI program change loads the program inside the callback by design, and
// that is the one exemption: a load opens the files its loops name (factory
// programs 3, 4, 6 and 7 name loops under another platform's folder) and the
// user program reads its preset file. No lock is taken; for a factory program
// the C library's record of each opened file is the only heap use, while the
// user program also builds its loop paths as strings.
TEST(RealtimeSafety, MidiProgramChangesTouchOnlyTheFilesTheyLoad) {
    HostedProcessor host(2);
    SylvixAudioProcessor& p = host.processor;
    learnHostNotificationLocks(p);
    p.setOtherPresetName(writeUserPreset("realtime-user.texture"));
    host.prepare(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    for (int program = 0; program < kNumPrograms; ++program) {
        host.midi.addEvent(juce::MidiMessage::programChange(1, program), 0);
        const Calls c = processCounted(host, buffer);
        EXPECT_EQ(p.getCurrentProgram(), program);
        EXPECT_EQ(c.locks, 0) << program;
        if (program == kUserProgram)
            EXPECT_GT(c.files, c.opens); // the preset file is read
        else
            EXPECT_LE(c.heap, 2 * c.opens) << program;
        // The next blocks play the loaded program without touching a file.
        const Calls next = processCounted(host, buffer);
        EXPECT_EQ(next.files + next.heap + next.locks, 0) << program;
    }
}

TEST(RealtimeSafety, OutputIsFiniteAndBoundedAtEveryRateAndBlockSize) {
    const double rates[] = {22050, 44100, 48000, 88200, 96000, 192000, 384000, 1234.5678};
    const int blocks[] = {0, 1, 64, 333, 1024, 8192, 10000};
    for (double rate : rates)
        for (int block : blocks) {
            HostedProcessor host(2, HostKind::other, rate, block);
            host.processor.setCurrentProgram(8);
            host.processor.setParameter(paramX, 1.0f);
            host.processor.setParameter(paramY, 1.0f);
            host.prepare(rate, block);
            juce::AudioBuffer<float> buffer(2, block);
            const int blocksToRun = block == 0 ? 4 : std::max(4, 40000 / block);
            for (int b = 0; b < blocksToRun; ++b) {
                host.process(buffer);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i) {
                        const float v = buffer.getSample(c, i);
                        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 4.0f) << rate << " Hz, block " << block;
                        ASSERT_TRUE(v == 0.0f || std::fabs(v) >= 1.175494e-38f) << "denormal";
                    }
            }
        }
}
