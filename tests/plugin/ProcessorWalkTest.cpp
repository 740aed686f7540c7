/*
 * Tests the random walk that moves the X/Y pad, and MIDI learn. The walk tests check `walkOffset`
 * for each kind, one step per 2048 samples gathered across blocks of any size, bouncing off the
 * pad edge, staying inside [0, 1], and X/Y gestures that always pair a begin with an end. The
 * MIDI-learn tests check one controller driving several parameters, learning and unlearning, and
 * that the last value in a block wins.
 */
#include "instrument/RandomWalk.h"
#include "tests/plugin/ProcessorFixture.h"

using namespace kivander;
using kivander::test::HostedProcessor;

namespace {

// Counts X/Y change gestures as a host sees them.
struct GestureCounter : juce::AudioProcessorListener {
    // Counts per parameter index.
    int begins[kNumParameters] = {};
    int ends[kNumParameters] = {};
    // These two overrides are pure virtual in `juce::AudioProcessorListener`, so a listener must
    // define them.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override { ++begins[i]; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override { ++ends[i]; }
};

} // namespace

TEST(RandomWalk, OffsetsOfEachKind) {
    struct Case {
        float type;
        float r1;
        float dirX;
        float expectedDx;
    };
    // The cases fit these rules: brownian gives dx = 0.025·(2·r1 − 1), linear gives 0.025·dirX,
    // and mixed gives 0.025·r1·dirX. For example, kind 7 with r1 = 0.5 and dirX = 1 gives 0.0125.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, -0.025f}, // brownian extremes: +-0.005 s, whatever the direction
        {0.0f, 1.0f, -1.0f, 0.025f},  {2.0f, 0.3f, -1.0f, -0.025f}, // linear ignores the draw
        {1.0f, 0.0f, 1.0f, 0.0f},                                   // mixed with r = 0 stays put
        {1.0f, 1.0f, -1.0f, -0.025f}, {1.5f, 1.0f, 1.0f, 0.025f},   // any other kind is mixed
        {7.0f, 0.5f, 1.0f, 0.0125f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(walkOffset(c.type, 5.0f, c.r1, 0.5f, c.dirX, 1.0f).dx, c.expectedDx) << c.type << " " << c.r1;
    // Only the linear kind skips the random draw.
    EXPECT_FALSE(walkDrawsRandom(2.0f));
    EXPECT_TRUE(walkDrawsRandom(1.5f));
}

TEST(RandomWalk, StepsOncePerBlockThatCompletes2048Samples) {
    struct Case {
        int block;
        int stepEvery;
    };
    // The cases mean: 256-sample blocks step every 8th block, 1000-sample blocks cross 2048 on
    // blocks 3, 6 and 9, and 8192-sample blocks still step only once each.
    for (const Case c : {Case{2048, 1}, Case{256, 8}, Case{1000, 3}, Case{8192, 1}}) {
        HostedProcessor host(2, HostKind::other, 48000.0, c.block);
        SylvixAudioProcessor& p = host.processor;
        host.prepare(48000.0, c.block);
        p.setRandomWalkType(2.0f);
        p.setParameter(paramX, 0.5f);
        p.setRandomWalkOn(1.0f);
        // Enough blocks for three steps.
        for (int block = 1; block <= 3 * c.stepEvery; ++block) {
            const float before = p.getParameterValue(paramX);
            host.process(c.block);
            const bool moved = p.getParameterValue(paramX) != before;
            EXPECT_EQ(moved, block % c.stepEvery == 0) << c.block << " block " << block;
        }
    }
}

TEST(RandomWalk, LinearBouncesOffTheEdge) {
    HostedProcessor host(2, HostKind::other, 48000.0, 2048);
    SylvixAudioProcessor& p = host.processor;
    host.prepare(48000.0, 2048);
    p.setRandomWalkType(2.0f);
    p.setRandomWalkSpeed(0.0f);
    // From 0.998, one 0.005 step would pass 1. It is held at 1, and the direction turns to −1.
    p.setParameter(paramX, 0.998f);
    p.setRandomWalkOn(1.0f);
    host.process(2048);
    EXPECT_EQ(p.getParameterValue(paramX), 1.0f);
    EXPECT_EQ(p.getRandomWalkDirectionX(), -1.0f);
    host.process(2048);
    // The next step moves back by the same 0.005.
    EXPECT_FLOAT_EQ(p.getParameterValue(paramX), 0.995f);
}

TEST(RandomWalk, AnyNonZeroValueRunsAndStaysInsideThePad) {
    HostedProcessor host(2, HostKind::other, 48000.0, 4096);
    SylvixAudioProcessor& p = host.processor;
    host.prepare(48000.0, 4096);
    // Speed 9 and an "on" value of 0.5 are outside the values a control sends, yet the walk still
    // runs.
    p.setRandomWalkSpeed(9.0f);
    p.setRandomWalkOn(0.5f);
    for (float type : {0.0f, 1.0f, 2.0f}) {
        p.setRandomWalkType(type);
        const float startX = p.getParameterValue(paramX);
        // 200 blocks of 4096 samples make 400 steps for each kind.
        for (int block = 0; block < 200; ++block) {
            host.process(4096);
            ASSERT_GE(p.getParameterValue(paramX), 0.0f);
            ASSERT_LE(p.getParameterValue(paramX), 1.0f);
            ASSERT_GE(p.getParameterValue(paramY), 0.0f);
            ASSERT_LE(p.getParameterValue(paramY), 1.0f);
        }
        EXPECT_NE(p.getParameterValue(paramX), startX) << type;
        EXPECT_EQ(p.getEngine().x, p.getParameterValue(paramX)); // the engine follows the walk
    }
}

TEST(RandomWalk, GesturesOpenWhileTheWalkRunsAndStayPaired) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    GestureCounter counter;
    p.addListener(&counter);
    p.setRandomWalkOn(1.0f);
    // Setting the same value again opens no second gesture.
    p.setRandomWalkOn(1.0f); // same value: nothing
    EXPECT_EQ(counter.begins[paramX], 1);
    EXPECT_EQ(counter.begins[paramY], 1);
    // A different non-zero value ends the open gesture before beginning a new one.
    p.setRandomWalkOn(2.0f); // begins again, closing the open gesture first
    EXPECT_EQ(counter.begins[paramX], 2);
    EXPECT_EQ(counter.ends[paramX], 1);
    p.setRandomWalkOn(0.0f);
    EXPECT_EQ(counter.ends[paramX], 2);
    EXPECT_EQ(counter.ends[paramY], 2);
    p.removeListener(&counter);
}

TEST(MidiLearn, OneControllerDrivesSeveralParametersInOrder) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    host.prepare();
    struct Recorder : juce::AudioProcessorListener {
        std::vector<int> order;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int i, float) override { order.push_back(i); }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } recorder;
    // Tune is mapped before X, yet X is notified first: the changes follow parameter order, not
    // the order of mapping.
    p.setMidiController(paramTune, 1);
    p.setMidiController(paramX, 1);
    p.addListener(&recorder);
    host.midi.addEvent(juce::MidiMessage::controllerEvent(16, 1, 64), 0);
    host.process(64);
    p.removeListener(&recorder);
    ASSERT_EQ(recorder.order, (std::vector<int>{paramX, paramTune}));
    // Controller value 64 becomes 64/127.
    EXPECT_EQ(p.getParameterValue(paramX), 64.0f / 127.0f);
    EXPECT_EQ(p.getParameterValue(paramTune), 64.0f / 127.0f);
}

TEST(MidiLearn, LearningReplacesTheTargetsControllerAndNeedsATarget) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    host.prepare();
    p.setMidiController(paramWidth, 20);
    p.setMidiLearn(true);
    p.setMidiLearnTarget(paramWidth);
    // Value 127 is also applied at once, so Width reads 1.0.
    host.midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 127), 0);
    host.process(32);
    EXPECT_EQ(p.getMidiController(paramWidth), 74);
    EXPECT_EQ(p.getParameterValue(paramWidth), 1.0f);

    p.setMidiLearnTarget(-1); // pointer left the sliders
    host.midi.clear();
    host.midi.addEvent(juce::MidiMessage::controllerEvent(1, 75, 10), 0);
    host.process(32);
    for (int i = 0; i < kNumParameters; ++i) EXPECT_NE(p.getMidiController(i), 75);

    p.setMidiLearnTarget(paramOn); // On is never learnt
    EXPECT_EQ(p.getMidiLearnTarget(), -1);
    p.setMidiLearnTarget(paramX);
    // The buffer still holds controller 75 ahead of this event. The check shows that controller 0
    // is what ends up mapped to X.
    host.midi.addEvent(juce::MidiMessage::controllerEvent(1, 0, 0), 0); // bank select is learnable too
    host.process(32);
    EXPECT_EQ(p.getMidiController(paramX), 0);

    // Turning learn off also clears the target.
    p.setMidiLearn(false);
    EXPECT_EQ(p.getMidiLearnTarget(), -1);
}

TEST(MidiLearn, UnlearnAllKeepsLearnModeAndFilter) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    p.setMidiController(paramGain, 7);
    p.setMidiChannel(4);
    p.setMidiLearn(true);
    // Only the controller mappings are reset to −1.
    p.unlearnAll();
    for (int i = 0; i < kNumParameters; ++i) EXPECT_EQ(p.getMidiController(i), -1) << i;
    EXPECT_TRUE(p.isMidiLearnOn());
    EXPECT_EQ(p.getMidiChannel(), 4);
}

TEST(MidiLearn, TheLastValueInABlockWins) {
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    host.prepare();
    p.setMidiController(paramGain, 7);
    int position = 0;
    // The three values land at samples 0, 1 and 2. Gain takes the one at the latest position, 30,
    // which reads as 30/127.
    for (int value : {10, 100, 30}) host.midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, value), position++);
    host.process(256);
    EXPECT_EQ(p.getParameterValue(paramGain), 30.0f / 127.0f);
}
