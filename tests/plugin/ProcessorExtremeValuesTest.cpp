// Values no control produces, as a careless host or a damaged project sends
// them: not-a-number, infinities and far out-of-range numbers, through
// automation and through a saved state. The output stays finite and
// denormal-free, and once sane values return the plug-in plays as before.
#include <cmath>
#include <limits>

#include "tests/plugin/ProcessorFixture.h"

using namespace kivander;
using kivander::test::HostedProcessor;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kExtremes[] = {kNaN, kInf, -kInf, 1e5f, -1e5f, 1e-40f, -0.0f};
const float kSane[kNumParameters] = {0.5f, 0.5f, 0.33333f, 0.0f, 0.5f, 0.9f, 1.0f};
const char* const kNames[kNumParameters] = {"X", "Y", "Tune", "Angle", "Width", "Gain", "On"};

// Renders `blocks` blocks; returns the RMS of the last one. Fails on any
// sample that is not finite, is a denormal or reaches `ceiling`.
float render(HostedProcessor& host, int blocks, float ceiling, const std::string& what) {
    float rms = 0.0f;
    for (int b = 0; b < blocks; ++b) {
        const juce::AudioBuffer<float> out = host.process(512);
        double sum = 0.0;
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i) {
                const float v = out.getSample(c, i);
                EXPECT_TRUE(std::isfinite(v) && std::fabs(v) < ceiling) << what << ": " << v;
                EXPECT_TRUE(v == 0.0f || std::fabs(v) >= std::numeric_limits<float>::min()) << what << ": denormal";
                if (!std::isfinite(v) || std::fabs(v) >= ceiling) return -1.0f;
                sum += static_cast<double>(v) * v;
            }
        rms = static_cast<float>(std::sqrt(sum / (out.getNumChannels() * out.getNumSamples())));
    }
    return rms;
}

void playSane(SylvixAudioProcessor& p) {
    for (int i = 0; i < kNumParameters; ++i) p.setParameter(i, kSane[i]);
}

juce::MemoryBlock stateWithEveryParameterAt(const char* text) {
    juce::XmlElement root("Root");
    for (const char* name : kNames) root.createNewChildElement(name)->addTextElement(text);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(root, block);
    return block;
}

} // namespace

// Gain is held at +40 dB however large its value, so even then the output
// stays below 100 times the default ceiling; back at sane values the gain
// glides down within a few blocks, and the sound returns within a second
// bounded as at the default gain.
TEST(ExtremeValues, ThroughAutomationTheOutputStaysFiniteAndThePluginRecovers) {
    for (int index = 0; index < kNumParameters; ++index) {
        HostedProcessor host;
        SylvixAudioProcessor& p = host.processor;
        p.setCurrentProgram(8);
        host.prepare();
        playSane(p);
        const float before = render(host, 40, 4.0f, "sane");
        ASSERT_GT(before, 1e-4f);
        for (float value : kExtremes) {
            const std::string what = std::string(kNames[index]) + " = " + std::to_string(value);
            p.setParameter(index, value);
            render(host, 8, 400.0f, what);
            p.setParameter(index, kSane[index]);
            render(host, 4, 400.0f, what + ", settling");
            render(host, 96, 4.0f, what + ", then back");
            EXPECT_GT(render(host, 4, 4.0f, what + ", then back"), before * 0.1f) << what << ": no sound after";
        }
    }
}

TEST(ExtremeValues, ThroughAStateTheOutputStaysFiniteAndThePluginRecovers) {
    for (const char* text : {"nan", "inf", "-inf", "1e5", "-1e5", "1e-40", "-0", "1e300", "-1e300"}) {
        HostedProcessor host;
        SylvixAudioProcessor& p = host.processor;
        p.setCurrentProgram(8);
        host.prepare();
        const juce::MemoryBlock wild = stateWithEveryParameterAt(text);
        p.setStateInformation(wild.getData(), static_cast<int>(wild.getSize()));
        render(host, 8, 400.0f, text);
        const juce::MemoryBlock sane = stateWithEveryParameterAt("0.5");
        p.setStateInformation(sane.getData(), static_cast<int>(sane.getSize()));
        p.setParameter(paramGain, 0.9f);
        p.setParameter(paramTune, 0.33333f);
        render(host, 4, 400.0f, std::string(text) + ", settling");
        render(host, 96, 4.0f, std::string(text) + ", then back");
        EXPECT_GT(render(host, 4, 4.0f, text), 1e-4f) << text << ": no sound after";
    }
}

// The pad clamps to [0, 1] (an infinity is out of range like any other
// value), a coordinate that is not a number is taken as 0, and a denormal
// reads 0 under the callback's flush-to-zero. The parameter keeps the value
// as received.
TEST(ExtremeValues, PadCoordinatesClampAndNotANumberReadsZero) {
    struct Case {
        float value;
        float pad;
    };
    const Case cases[] = {{kNaN, 0.0f},  {kInf, 1.0f},   {-kInf, 0.0f}, {1e5f, 1.0f},
                          {-1e5f, 0.0f}, {1e-40f, 0.0f}, {0.25f, 0.25f}};
    HostedProcessor host;
    SylvixAudioProcessor& p = host.processor;
    host.prepare();
    for (const Case& c : cases) {
        p.setParameter(paramX, c.value);
        p.setParameter(paramY, c.value);
        host.process(64);
        EXPECT_EQ(p.getEngine().x, c.pad) << c.value;
        EXPECT_EQ(p.getEngine().y, c.pad) << c.value;
        EXPECT_EQ(std::isnan(p.getParameterValue(paramX)), std::isnan(c.value));
    }
}

// A walk that finds a coordinate that is not a number starts again from 0,
// where the engine put the pad, instead of stalling on it for good; a speed
// that is not a number (from a state) keeps the pad at 0.
TEST(ExtremeValues, TheRandomWalkMovesOnFromAnyCoordinate) {
    for (float start : {kNaN, kInf, -kInf, 1e5f}) {
        HostedProcessor host(2, HostKind::other, 48000.0, 2048);
        SylvixAudioProcessor& p = host.processor;
        host.prepare(48000.0, 2048);
        p.setRandomWalkType(2.0f);
        if (start == 1e5f) p.setRandomWalkSpeed(kNaN);
        p.setParameter(paramX, start);
        p.setParameter(paramY, start);
        p.setRandomWalkOn(1.0f);
        for (int step = 0; step < 3; ++step) {
            host.process(2048);
            for (int index : {paramX, paramY}) {
                const float v = p.getParameterValue(index);
                EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << start << " step " << step << ": " << v;
            }
        }
        EXPECT_EQ(p.getEngine().x, p.getParameterValue(paramX));
    }
}
