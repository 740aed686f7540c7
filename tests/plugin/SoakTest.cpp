// Ten minutes of audio through each factory program with the random walk on
// and random automation of every control, as a long session in a host plays
// it: never a sample that is not finite or is a denormal, no runaway level,
// and no stretch of silence that the texture does not come back from.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tests/plugin/ProcessorFixture.h"

using namespace kivander;
using kivander::test::HostedProcessor;

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSeconds = 600;
constexpr int kWindow = static_cast<int>(kRate); // level measured per second
// Gain is automated up to 0 dB, where a texture peaks well below this.
constexpr float kCeiling = 4.0f;
// Quieter than -100 dBFS RMS for this long counts as stuck silence.
constexpr float kSilentRms = 1e-5f;
constexpr int kLongestQuietSeconds = 20;

class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, TenMinutesWithTheWalkAndRandomAutomation) {
    const int program = GetParam();
    HostedProcessor host(2, HostKind::other, kRate, kBlock);
    SylvixAudioProcessor& p = host.processor;
    p.setCurrentProgram(program);
    p.setRandomWalkSpeed(4.0f);
    p.setRandomWalkOn(1.0f);
    host.prepare(kRate, kBlock);

    juce::Random random(1000 + program);
    juce::AudioBuffer<float> buffer(2, kBlock);
    long long samples = 0;
    long long nextAutomation = 0;
    double windowSum = 0.0;
    int windowSamples = 0;
    int quietSeconds = 0, longestQuiet = 0;
    float peak = 0.0f, loudestSecond = 0.0f, quietestSecond = std::numeric_limits<float>::max();

    while (samples < static_cast<long long>(kSeconds) * static_cast<long long>(kRate)) {
        if (samples >= nextAutomation) {
            // A control moved every 0.1 to 3 seconds; the walk type changes too.
            switch (random.nextInt(6)) {
            case 0: p.setParameterNotifyingHost(paramTune, random.nextFloat()); break;
            case 1: p.setParameterNotifyingHost(paramAngle, random.nextFloat()); break;
            case 2: p.setParameterNotifyingHost(paramWidth, random.nextFloat()); break;
            case 3: p.setParameterNotifyingHost(paramGain, 0.6f + 0.3f * random.nextFloat()); break;
            case 4:
                p.setParameterNotifyingHost(paramX, random.nextFloat());
                p.setParameterNotifyingHost(paramY, random.nextFloat());
                break;
            default: p.setRandomWalkType(static_cast<float>(random.nextInt(3))); break;
            }
            nextAutomation = samples + static_cast<long long>(kRate * (0.1 + 2.9 * random.nextDouble()));
        }
        host.process(buffer);
        for (int i = 0; i < kBlock; ++i) {
            for (int c = 0; c < 2; ++c) {
                const float v = buffer.getSample(c, i);
                ASSERT_TRUE(std::isfinite(v)) << "at " << samples / kRate << " s";
                ASSERT_TRUE(v == 0.0f || std::fabs(v) >= std::numeric_limits<float>::min())
                    << "denormal at " << samples / kRate << " s";
                peak = std::max(peak, std::fabs(v));
                windowSum += static_cast<double>(v) * v;
            }
            if (++windowSamples == kWindow) {
                const float rms = static_cast<float>(std::sqrt(windowSum / (2.0 * kWindow)));
                loudestSecond = std::max(loudestSecond, rms);
                quietestSecond = std::min(quietestSecond, rms);
                quietSeconds = rms < kSilentRms ? quietSeconds + 1 : 0;
                longestQuiet = std::max(longestQuiet, quietSeconds);
                windowSum = 0.0;
                windowSamples = 0;
            }
        }
        ASSERT_LT(peak, kCeiling) << "runaway level at " << samples / kRate << " s";
        samples += kBlock;
    }
    std::printf("%s: peak %.3f, loudest second %.1f dB RMS, quietest %.1f dB RMS, longest quiet run %d s\n",
                p.getProgramName(program).toRawUTF8(), peak, 20.0 * std::log10(loudestSecond + 1e-30),
                20.0 * std::log10(quietestSecond + 1e-30), longestQuiet);
    EXPECT_LT(longestQuiet, kLongestQuietSeconds);
    EXPECT_GT(loudestSecond, kSilentRms);
}

INSTANTIATE_TEST_SUITE_P(FactoryPrograms, Soak, ::testing::Range(0, 9),
                         [](const ::testing::TestParamInfo<int>& program) {
                             return std::string(programName(program.param));
                         });

} // namespace
