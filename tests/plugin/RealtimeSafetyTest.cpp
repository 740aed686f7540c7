// The audio callback must not allocate: every heap allocation made on this
// thread while a block is processed is counted by replacing the global
// allocation functions in this test program.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "tests/plugin/ProcessorFixture.h"

namespace {

thread_local bool counting = false;
thread_local int allocations = 0;

void* allocate(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace kivander;
using kivander::test::HostedProcessor;

std::vector<int>* volatile escaped = nullptr;

TEST(RealtimeSafety, TheCounterSeesAnAllocation) {
    counting = true;
    escaped = new std::vector<int>(100);
    counting = false;
    EXPECT_EQ(allocations, 2);
    delete escaped;
    allocations = 0;
}

TEST(RealtimeSafety, ProcessBlockAllocatesNothingInAnyConfiguration) {
    for (int config = 0; config < kNumOutputConfigs; ++config) {
        const int channels = kOutputConfigs[config].channels;
        HostedProcessor host(channels);
        SylvixAudioProcessor& p = host.processor;
        p.idxOutputConfig = config;
        p.setCurrentProgram(config % 9);
        p.midiMap[paramWidth] = 10;
        p.randomWalkType = static_cast<float>(config % 3);
        p.setRandomWalkOn(1.0f);
        host.prepare(48000.0, 512);
        juce::AudioBuffer<float> buffer(channels, 512);
        for (int block = 0; block < 64; ++block) {
            host.midi.addEvent(juce::MidiMessage::controllerEvent(1, 10, block % 128), block % 512);
            p.setParameter(paramX, static_cast<float>(block % 17) / 16.0f); // pad moves every block
            counting = true;
            host.process(buffer);
            counting = false;
            ASSERT_EQ(allocations, 0) << kOutputConfigs[config].label << ", block " << block;
        }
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
