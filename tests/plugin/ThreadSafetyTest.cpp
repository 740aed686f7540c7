// What hosts and the editor do from other threads while the audio thread
// plays blocks of 32 samples: automation, program changes, state saves and
// restores, and the editor's polling and settings. Built with
// KIVANDER_SANITIZE=thread it must draw no ThreadSanitizer report; in every
// build the output stays finite and the plug-in keeps answering.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "tests/plugin/ProcessorFixture.h"

using namespace kivander;
using kivander::test::HostedProcessor;

namespace {

constexpr int kBlock = 32;
constexpr int kAudioBlocks = 3000; // 2 s at 48 kHz
// The audio thread goes on until every other thread has done this much.
// Program loads hold the callback lock while they refill the grain pool, which
// takes long under ThreadSanitizer: those threads pause between loads so the
// audio thread keeps its pace.
constexpr int kMinimumRounds = 20;

// Listens as a host wrapper does: parameter changes arrive on any thread.
struct HostListener : juce::AudioProcessorListener {
    std::atomic<int> changes{0}, gestures{0};
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestures; }
};

std::string writeUserPreset() {
    AmbienceEngine engine(1);
    engine.loadFactoryPreset(6);
    const std::string path = ::testing::TempDir() + "threads-user.texture";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(&engine.presetImage()), sizeof(PresetImage));
    return path;
}

void shortPause() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

float wildOrPlain(juce::Random& random) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float wild[] = {kNaN, kInf, -kInf, 1e5f, -1e5f};
    return random.nextInt(20) == 0 ? wild[random.nextInt(5)] : random.nextFloat();
}

} // namespace

TEST(ThreadSafety, HostAndEditorThreadsWhileBlocksArePlayed) {
    HostedProcessor host(2, HostKind::other, 48000.0, kBlock);
    SylvixAudioProcessor& p = host.processor;
    HostListener listener;
    p.addListener(&listener);
    p.setOtherPresetName(writeUserPreset());
    p.setMidiController(paramAngle, 20);
    host.prepare(48000.0, kBlock);

    std::vector<juce::MemoryBlock> states(2);
    p.getStateInformation(states[0]);
    p.setParameter(paramY, 0.7f);
    p.setCurrentProgram(4);
    p.getStateInformation(states[1]);

    std::atomic<bool> stop{false};
    std::atomic<int> badSamples{0};
    std::atomic<int> automationRounds{0}, programRounds{0}, stateRounds{0}, editorRounds{0};
    const auto othersDone = [&] {
        return std::min({automationRounds.load(), programRounds.load(), stateRounds.load(), editorRounds.load()}) >=
               kMinimumRounds;
    };

    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, kBlock);
        for (int block = 0; block < kAudioBlocks || !othersDone(); ++block) {
            if (block % 50 == 0) host.midi.addEvent(juce::MidiMessage::controllerEvent(1, 20, block % 128), 3);
            if (block % 1500 == 700) host.midi.addEvent(juce::MidiMessage::programChange(1, block % 11), 0);
            host.process(buffer);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    if (!std::isfinite(buffer.getSample(c, i))) ++badSamples;
        }
        stop = true;
    });

    std::thread automation([&] {
        juce::Random random(1);
        while (!stop) {
            const int index = random.nextInt(kNumParameters);
            if (random.nextBool()) {
                p.beginParameterChangeGesture(index);
                p.setParameterNotifyingHost(index, wildOrPlain(random));
                p.endParameterChangeGesture(index);
            } else {
                p.setParameter(index, wildOrPlain(random));
            }
            if (index == paramGain) p.setParameter(paramGain, 0.9f);
            ++automationRounds;
            shortPause();
        }
    });

    std::thread programs([&] {
        juce::Random random(2);
        while (!stop) {
            p.setCurrentProgram(random.nextInt(11));
            ++programRounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });

    std::thread state([&] {
        juce::Random random(3);
        while (!stop) {
            juce::MemoryBlock saved;
            p.getStateInformation(saved);
            const juce::MemoryBlock& restore = states[static_cast<std::size_t>(random.nextInt(2))];
            p.setStateInformation(restore.getData(), static_cast<int>(restore.getSize()));
            ++stateRounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });

    // The editor's timer: polls everything it shows and writes its settings.
    std::thread editor([&] {
        juce::Random random(4);
        while (!stop) {
            if (p.takeGuiUpdate()) {
                for (int i = 0; i < kNumParameters; ++i) {
                    (void)p.getParameterValue(i);
                    (void)p.getParameterTextValue(i);
                }
                (void)p.getProgramName(p.getCurrentProgram());
                (void)p.getOtherPresetName();
                (void)p.getOutputConfig();
            }
            float meters = 0.0f;
            for (int c = 0; c < 8; ++c) meters += p.getMeterLevel(c);
            (void)meters;
            (void)p.takeRandomWalkRearm();
            switch (random.nextInt(6)) {
            case 0: {
                const int config = random.nextInt(2); // the host offers two channels
                p.setOutputConfig(config);
                break;
            }
            case 1:
                p.setMidiLearn(random.nextBool());
                p.setMidiLearnTarget(random.nextInt(kNumParameters));
                break;
            case 2:
                p.setRandomWalkType(static_cast<float>(random.nextInt(3)));
                p.setRandomWalkSpeed(static_cast<float>(random.nextInt(10)));
                p.setRandomWalkOn(random.nextBool() ? 1.0f : 0.0f);
                break;
            case 3: // "Load..." in the category menu
                p.setCurrentProgram(10);
                p.reblendPad();
                break;
            case 4: p.setMidiChannel(random.nextInt(17)); break;
            default: break;
            }
            ++editorRounds;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    for (std::thread* t : {&audio, &automation, &programs, &state, &editor}) t->join();
    p.removeListener(&listener);

    EXPECT_EQ(badSamples.load(), 0);
    EXPECT_GT(listener.changes.load(), 0);
    // Still playing after it all.
    p.setRandomWalkOn(0.0f);
    for (int i = 0; i < kNumParameters; ++i) p.setParameter(i, i == paramGain ? 0.9f : 0.5f);
    p.setCurrentProgram(8);
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block) {
        const juce::AudioBuffer<float> out = host.process(kBlock * 8);
        peak = std::max(peak, out.getMagnitude(0, out.getNumSamples()));
    }
    EXPECT_GT(peak, 1e-4f);
    EXPECT_LT(peak, 4.0f);
}
