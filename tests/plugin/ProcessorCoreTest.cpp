/*
 * Drives SylvixAudioProcessor through the HostedProcessor fixture to check its observable rules.
 * These cover defaults and texts, unclamped parameter storage, and how the output configuration
 * follows channel count, host kind, bus layout and user choice. They also cover engine rate from
 * Tune, the gain law and its smoothing, the On fade, MIDI controller mapping and learn, long host
 * blocks and meter ballistics. Each case builds its own host; prepare comes before any process
 * call, and a bus change is framed by releaseResources and prepare.
 */
#include <vector>
#include <algorithm>
#include <cmath>

#include "tests/plugin/ProcessorFixture.h"

using namespace kivander;
using kivander::test::HostedProcessor;

TEST(ProcessorCore, FreshInstanceShowsDefaultsAndTexts) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    EXPECT_EQ(p.getName(), "Kivander");
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getNumPrograms(), 10);
    // Tune's default of 0.33333 prints as "0.33333", and On's 1.0 prints as "1".
    const float defaults[] = {0.0f, 0.0f, 0.33333f, 0.0f, 0.5f, 0.9f, 1.0f};
    const char* texts[] = {"0", "0", "0.33333", "0", "0.5", "0.9", "1"};
    const char* names[] = {"X", "Y", "Tune", "Angle", "Width", "Gain", "On"};
    ASSERT_EQ(p.getParameters().size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(p.getParameterValue(i), defaults[i]) << i;
        EXPECT_EQ(p.getParameterTextValue(i), texts[i]) << i;
        EXPECT_EQ(p.getParameters()[i]->getName(100), names[i]);
        EXPECT_EQ(p.getParameters()[i]->getDefaultValue(), defaults[i]);
    }
    // Index 7 is one past the seven parameters and reads as 0; index -1 reads as empty text.
    // Output channel names are one-based, so channel 2 is "3".
    EXPECT_EQ(p.getParameterValue(7), 0.0f);
    EXPECT_EQ(p.getParameterTextValue(-1), "");
    EXPECT_EQ(p.getOutputChannelName(2), "3");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
}

// X keeps 1.5 and Gain keeps -3, and the text follows the stored value. The call with index 7 must
// leave both untouched.
TEST(ProcessorCore, ValuesAreStoredUnclampedAndOutOfRangeIndicesIgnored) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    p.setParameter(paramX, 1.5f);
    p.setParameter(paramGain, -3.0f);
    p.setParameter(7, 0.25f);
    EXPECT_EQ(p.getParameterValue(paramX), 1.5f);
    EXPECT_EQ(p.getParameterValue(paramGain), -3.0f);
    EXPECT_EQ(p.getParameterTextValue(paramX), "1.5");
}

// Six channels give 3 in Pro Tools but 2 elsewhere. Eight channels give 1 in Reaper and Live, 6 in
// Pro Tools and 5 elsewhere. Nine channels give 12, and sixteen give 13 even in Reaper. The
// layout's channel count and the engine's layoutCode must both agree with the chosen index.
TEST(ProcessorCore, FirstPrepareChoosesConfigurationFromChannelsAndHost) {
    struct Case {
        int channels;
        HostKind host;
        int expected;
    };
    const Case cases[] = {
        {1, HostKind::other, 0}, {2, HostKind::other, 1},    {6, HostKind::proTools, 3}, {6, HostKind::reaper, 2},
        {6, HostKind::other, 2}, {8, HostKind::proTools, 6}, {8, HostKind::reaper, 1},   {8, HostKind::abletonLive, 1},
        {8, HostKind::other, 5}, {4, HostKind::other, 1},    {9, HostKind::other, 12},   {16, HostKind::reaper, 13},
    };
    for (const Case& c : cases) {
        HostedProcessor host(c.channels, c.host);
        host.prepare();
        EXPECT_EQ(host.processor.getOutputConfig(), c.expected) << c.channels;
        EXPECT_EQ(host.processor.getLayoutChannels(), kOutputConfigs[c.expected].channels) << c.channels;
        EXPECT_EQ(host.processor.getEngine().layoutCode, c.expected);
    }
}

// A bus the host calls ambisonic is a sound field whatever its width; four
// discrete or quadraphonic channels are not.
TEST(ProcessorCore, AmbisonicBusesChooseTheirOrder) {
    struct Case {
        juce::AudioChannelSet set;
        int expected;
    };
    // ambisonic(1) has four channels, like quadraphonic and discrete 4, yet picks 11 while the
    // other two get 1, the same as a plain four-channel bus.
    const Case cases[] = {{juce::AudioChannelSet::ambisonic(1), 11},
                          {juce::AudioChannelSet::ambisonic(2), 12},
                          {juce::AudioChannelSet::ambisonic(3), 13},
                          {juce::AudioChannelSet::quadraphonic(), 1},
                          {juce::AudioChannelSet::discreteChannels(4), 1}};
    for (const Case& c : cases) {
        HostedProcessor host;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.set);
        layout.outputBuses.add(c.set);
        ASSERT_TRUE(host.processor.setBusesLayout(layout)) << c.set.getDescription();
        host.prepare();
        EXPECT_EQ(host.processor.getOutputConfig(), c.expected) << c.set.getDescription();
        const auto out = host.process(4096);
        EXPECT_GT(out.getMagnitude(0, 0, 4096), 0.0f) << c.set.getDescription();
    }
}

// A host that changes the bus after playing gets the configuration of the new
// bus, as a fresh instance would, with sound on every channel a fresh
// instance fills; a configuration the user chose stays.
TEST(ProcessorCore, BusChangesAfterPlayingFollowTheHost) {
    const auto layoutOf = [](const juce::AudioChannelSet& set) {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        return layout;
    };
    const auto soundingChannels = [](const juce::AudioBuffer<float>& out) {
        std::vector<int> sounding;
        for (int c = 0; c < out.getNumChannels(); ++c)
            if (out.getMagnitude(c, 0, out.getNumSamples()) > 0.0f) sounding.push_back(c);
        return sounding;
    };
    // Program 4 with X at 0.5 produces sound, so each layout can be checked for sounding channels.
    // The default stereo bus starts at configuration 1.
    HostedProcessor host;
    host.prepare();
    host.processor.setCurrentProgram(4);
    host.processor.setParameter(paramX, 0.5f);
    host.process(4096);
    ASSERT_EQ(host.processor.getOutputConfig(), 1);
    // 7.1 gives 5, matching eight channels in an ordinary host; ambisonic(3) gives 13; and stereo
    // returns to 1.
    const struct {
        juce::AudioChannelSet set;
        int config;
    } steps[] = {{juce::AudioChannelSet::create7point1(), 5},
                 {juce::AudioChannelSet::ambisonic(3), 13},
                 {juce::AudioChannelSet::stereo(), 1}};
    for (const auto& step : steps) {
        host.processor.releaseResources();
        ASSERT_TRUE(host.processor.setBusesLayout(layoutOf(step.set)));
        host.prepare();
        EXPECT_EQ(host.processor.getOutputConfig(), step.config) << step.set.getDescription();
        host.process(8192); // the speaker gains glide from the old layout's, without a click
        const auto out = host.process(8192);

        // A fresh instance on the same bus with the same program and X is the reference. It must
        // sound on at least half the bus (four of 7.1's eight channels), and the reused host must
        // sound on exactly the same channels.
        HostedProcessor fresh;
        ASSERT_TRUE(fresh.processor.setBusesLayout(layoutOf(step.set)));
        fresh.prepare();
        fresh.processor.setCurrentProgram(4);
        fresh.processor.setParameter(paramX, 0.5f);
        fresh.process(8192);
        const auto expected = soundingChannels(fresh.process(8192));
        EXPECT_GE(expected.size(), static_cast<std::size_t>(step.set.size() / 2)) << step.set.getDescription();
        EXPECT_EQ(soundingChannels(out), expected) << step.set.getDescription();
    }
    // A choice in the panel is the user's: the next bus change keeps it.
    host.processor.setOutputConfig(0);
    host.processor.releaseResources();
    ASSERT_TRUE(host.processor.setBusesLayout(layoutOf(juce::AudioChannelSet::create7point1())));
    host.prepare();
    // Without the user's choice of 0, a 7.1 bus would have given 5.
    EXPECT_EQ(host.processor.getOutputConfig(), 0);
}

// The choice of 4 is made before prepare. An ordinary host keeps it, while Cubase replaces it with
// 2, the value six channels get in the table above.
TEST(ProcessorCore, SavedChoiceStaysExceptInCubase) {
    for (HostKind kind : {HostKind::other, HostKind::cubase}) {
        HostedProcessor host(6, kind);
        host.processor.setOutputConfig(4);
        host.prepare();
        EXPECT_EQ(host.processor.getOutputConfig(), kind == HostKind::cubase ? 2 : 4);
    }
}

// Eight channels in Reaper select configuration 1. Channels 2 to 7 stay silent, in both output and
// meters, even with every input sample at 0.5.
TEST(ProcessorCore, EightChannelsInReaperRenderStereoAndSilenceTheRest) {
    HostedProcessor host(8, HostKind::reaper);
    host.prepare();
    const auto out = host.process(512, 0.5f);
    for (int c = 2; c < 8; ++c) EXPECT_EQ(out.getMagnitude(c, 0, 512), 0.0f) << c;
    for (int c = 2; c < 8; ++c) EXPECT_EQ(host.processor.getMeterLevel(c), 0.0f);
}

// Configuration 5 asks for more channels than the two the host gives. The processor drops to 0
// with a one-channel layout, and the second channel stays silent.
TEST(ProcessorCore, TooFewHostChannelsFallBackToMonoForGood) {
    HostedProcessor host(2);
    host.prepare();
    host.processor.setOutputConfig(5);
    const auto out = host.process(256, 0.5f);
    EXPECT_EQ(host.processor.getOutputConfig(), 0);
    EXPECT_EQ(host.processor.getLayoutChannels(), 1);
    EXPECT_EQ(host.processor.getEngine().layoutCode, 0);
    EXPECT_EQ(out.getMagnitude(1, 0, 256), 0.0f);
}

// Tune 0.33333 leaves the engine at the host rate, 0 doubles it (48000 to 96000) and 1 halves it
// (to 24000). -1 and -0.3333334 both bottom out at 1.
TEST(ProcessorCore, EngineRateFollowsHostRateAndTune) {
    struct Case {
        double hostRate;
        float tune;
        int engineRate;
    };
    const Case cases[] = {{44100, 0.33333f, 44100}, {48000, 0.33333f, 48000},   {88200, 0.33333f, 88200},
                          {96000, 0.33333f, 96000}, {176400, 0.33333f, 176400}, {192000, 0.33333f, 192000},
                          {48000, 0.0f, 96000},     {48000, 1.0f, 24000},       {48000, -1.0f, 1},
                          {48000, -0.3333334f, 1}};
    for (const Case& c : cases) {
        HostedProcessor host;
        host.processor.setParameter(paramTune, c.tune);
        host.prepare(c.hostRate);
        host.process(16);
        EXPECT_EQ(host.processor.getEngine().core->generator.sampleRate, c.engineRate) << c.hostRate << " " << c.tune;
    }
}

TEST(ProcessorCore, GainLawAndSmoothing) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    struct Case {
        float gain;
        float target;
    };
    // The finite in-range cases fit 100 dB per unit centred on 0.9: 0.9 is 0 dB, 1.0 is +10 dB and
    // 0 is -90 dB. Anything below 0 gives 0, and large or infinite values stop at +40 dB, a factor
    // of 100.
    const Case cases[] = {{0.9f, 1.0f},
                          {1.0f, std::pow(10.0f, 0.5f)},
                          {0.0f, std::pow(10.0f, -4.5f)},
                          {-0.1f, 0.0f},
                          {-5.0f, 0.0f},
                          {1e5f, 100.0f},
                          {INFINITY, 100.0f},
                          {NAN, 0.0f}}; // held at +40 dB; NaN is silent
    for (const Case& c : cases) {
        p.setParameter(paramGain, c.gain);
        EXPECT_FLOAT_EQ(p.getGainTarget(), c.target) << c.gain;
    }
    // The loop ended on NaN, so the target is silent.
    EXPECT_EQ(p.getGainTarget(), 0.0f);

    p.setParameter(paramGain, 0.9f);
    host.prepare();
    host.process(64);
    // After prepare and one block at 0.9, the smoothed gain sits exactly at unity.
    EXPECT_EQ(p.getGainCurrent(), 1.0f);
    p.setParameter(paramGain, 1.0f);
    host.process(100);
    const double target = std::pow(10.0, 0.5);
    // Smoothing moves a factor of 0.995 of the remaining gap per sample. After 100 samples, 0.6058
    // of the gap is left: 3.1623 + (1 - 3.1623) × 0.6058 ≈ 1.852.
    const double expected = target + (1.0 - target) * std::pow(0.995, 100);
    EXPECT_NEAR(p.getGainCurrent(), expected, 1e-4);
}

// One 128-sample block takes the fade fully to 0, after which input at 0.25 still yields silence.
// On at 0.5 counts as on, and 128 samples bring the fade back to 1.
TEST(ProcessorCore, OnSwitchFadesOutThenSilencesThenFadesIn) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    host.prepare();
    p.setParameter(paramOn, 0.0f);
    host.process(128);
    EXPECT_EQ(p.getOnFadeState(), 0.0f);
    auto out = host.process(128, 0.25f);
    EXPECT_EQ(out.getMagnitude(0, 128), 0.0f);
    p.setParameter(paramOn, 0.5f);
    host.process(128);
    EXPECT_EQ(p.getOnFadeState(), 1.0f);
}

TEST(ProcessorCore, ControllersReachMappedParametersThroughTheChannelFilter) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    host.prepare();
    // Width and Angle share controller 20, so one message must move both.
    p.setMidiController(paramWidth, 20);
    p.setMidiController(paramAngle, 20);
    struct Case {
        int filter;
        int channel;
        int value;
        bool reaches;
    };
    // Filter 0 passes any channel, filter 3 passes channel 3, and filter 2 blocks it. A value v
    // lands as v / 127, for example 64 gives 0.50394. A blocked case leaves both at the 0.5 set
    // before it.
    const Case cases[] = {{0, 3, 127, true}, {3, 3, 64, true}, {2, 3, 0, false}, {0, 1, 0, true}};
    for (const Case& c : cases) {
        p.setParameter(paramWidth, 0.5f);
        p.setParameter(paramAngle, 0.5f);
        p.setMidiChannel(c.filter);
        host.midi.addEvent(juce::MidiMessage::controllerEvent(c.channel, 20, c.value), 10);
        host.process(64);
        const float expected = c.reaches ? static_cast<float>(c.value) / 127.0f : 0.5f;
        EXPECT_EQ(p.getParameterValue(paramWidth), expected) << c.filter << " " << c.channel;
        EXPECT_EQ(p.getParameterValue(paramAngle), expected);
        EXPECT_TRUE(host.midi.isEmpty()); // nothing passes through
    }
}

TEST(ProcessorCore, LearnModeAssignsTheNextController) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    host.prepare();
    p.setMidiLearn(true);
    p.setMidiLearnTarget(paramGain);
    // Controller 74 becomes Gain's mapping, and its value of 127 is applied in the same block as
    // 127 / 127 = 1.
    host.midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 127), 0);
    host.process(32);
    EXPECT_EQ(p.getMidiController(paramGain), 74);
    EXPECT_EQ(p.getParameterValue(paramGain), 1.0f);
}

// A 20000-sample block, longer than the engine block, is filled with 9.0 first. Any sample still
// at 9.0 would mean part of the block went unrendered.
TEST(ProcessorCore, HostBlocksLongerThanTheEngineBlockAreRenderedWhole) {
    HostedProcessor host(2);
    host.prepare(48000.0, 20000);
    const auto out = host.process(20000, 9.0f);
    // Every sample was overwritten by the engine, none left with the fill value.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 20000; ++i) ASSERT_NE(out.getSample(c, i), 9.0f) << c << " " << i;
}

// Each block, the channel-0 peak is taken to dB and clamped to -70…0, then scaled to 0…1 as level
// / 70 + 1. The meter keeps 0.9 of its old value and adds 0.1 of the new one. For example, a peak
// of 0.1 is -20 dB, which scales to 0.714, so a meter at 0.5 becomes 0.521.
TEST(ProcessorCore, MeterMovesOneTenthTowardTheBlockPeak) {
    HostedProcessor host(2);
    SylvixAudioProcessor& p = host.processor;
    p.setCurrentProgram(4);
    p.setParameter(paramX, 0.5f);
    p.setParameter(paramY, 0.5f);
    host.prepare();
    for (int block = 0; block < 4; ++block) host.process(512); // past the fold-down's latency
    for (int block = 0; block < 20; ++block) {
        const float before = p.getMeterLevel(0);
        const auto out = host.process(512);
        const float peak = out.getMagnitude(0, 0, 512);
        ASSERT_GT(peak, 0.0f);
        const float level = std::clamp(20.0f * std::log10(peak), -70.0f, 0.0f);
        EXPECT_NEAR(p.getMeterLevel(0), (level / 70.0f + 1.0f) * 0.1f + before * 0.9f, 1e-6);
    }
}
