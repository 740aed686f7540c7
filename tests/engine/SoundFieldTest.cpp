// The AmbiX outputs checked as a listener's decoder would see them: gains
// against an independent encoder, and renders decoded to a dense ring.
#include <gtest/gtest.h>

#include <spatialaudio/AmbisonicEncoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/AmbienceEngine.h"

using namespace kivander;

namespace {

constexpr double kPi = 3.14159265358979323846;
// Speaker k faces k * 5 degrees, clockwise, the same convention as the angles under test.
constexpr int kRing = 72; // virtual speakers, 5 degrees apart
constexpr int kFirstOrderConfig = kFirstAmbisonicConfig;

// Full-sphere ACN channel count: order 3 gives 16.
int channelsOfOrder(int order) { return (order + 1) * (order + 1); }

// Degree l covers ACN l^2 to l^2 + 2l, so the square root's floor is the degree; ACN 6 gives 2.
int degreeOf(int acn) { return static_cast<int>(std::sqrt(static_cast<double>(acn))); }

// AmbiX harmonics of the reference encoder for a direction given as ours is,
// clockwise in degrees; its azimuth turns anticlockwise in radians.
std::vector<double> referenceHarmonics(int order, double degrees) {
    CAmbisonicEncoder encoder;
    encoder.Configure(static_cast<unsigned>(order), true, 0);
    PolarPoint position{};
    // Clockwise degrees become anticlockwise radians by negation, so 90 degrees becomes -pi/2.
    position.fAzimuth = static_cast<float>(-degrees * kPi / 180.0);
    position.fElevation = 0.0f;
    position.fDistance = 1.0f;
    encoder.SetPosition(position);
    // Refresh recomputes the coefficients from the new position before they are read.
    encoder.Refresh();
    // The reference yields (order + 1)^2 coefficients in ACN order, the order our gains use.
    std::vector<double> y(static_cast<std::size_t>(channelsOfOrder(order)));
    for (int c = 0; c < channelsOfOrder(order); ++c) y[c] = encoder.GetCoefficient(static_cast<unsigned>(c));
    return y;
}

// A sampling decoder to the ring: each virtual speaker takes the harmonics of
// its direction, degree l weighted by 2l + 1.
struct RingDecoder {
    int channels;
    std::vector<std::vector<double>> weights; // [speaker][channel]

    // Weights are stored in speaker order. For order 1, the omni channel is weighted 1 and the
    // three first-degree channels 3.
    explicit RingDecoder(int order) : channels(channelsOfOrder(order)) {
        for (int k = 0; k < kRing; ++k) {
            std::vector<double> y = referenceHarmonics(order, k * 360.0 / kRing);
            for (int c = 0; c < channels; ++c) y[c] *= 2 * degreeOf(c) + 1;
            weights.push_back(y);
        }
    }
    // Energy of each virtual speaker over frames of `channels` values.
    std::vector<double> energies(const std::vector<std::vector<float>>& field) const {
        // field is indexed [channel][frame] and needs at least one channel; every channel is read
        // to the length of field[0]. Each speaker's energy is the sum over frames of its decoded
        // sample squared.
        std::vector<double> e(kRing, 0.0);
        const std::size_t n = field[0].size();
        for (int k = 0; k < kRing; ++k)
            for (std::size_t t = 0; t < n; ++t) {
                double s = 0.0;
                for (int c = 0; c < channels; ++c) s += weights[k][c] * field[c][t];
                e[k] += s * s;
            }
        return e;
    }
};

struct EnergyVector {
    // Read in the same clockwise sense as the ring: energy only at speaker 18 gives 90.
    double direction; // degrees, clockwise, [0, 360)
    // The magnitude of the energy vector over the total energy, which is 1 only when all energy
    // lands at one speaker.
    double length;
    double total;
};

EnergyVector energyVector(const std::vector<double>& e) {
    double x = 0.0, y = 0.0, total = 0.0;
    for (int k = 0; k < kRing; ++k) {
        // Speaker k's direction in radians.
        const double a = k * 2.0 * kPi / kRing;
        x += e[k] * std::cos(a);
        y += e[k] * std::sin(a);
        total += e[k];
    }
    double direction = std::atan2(y, x) * 180.0 / kPi;
    // atan2 gives (-180, 180], so negative results are wrapped into [0, 360).
    if (direction < 0.0) direction += 360.0;
    return {direction, std::hypot(x, y) / total, total};
}

double arcBetween(double a, double b) {
    // Gives the shortest arc between two directions: 359 and 1 give d = 358, hence 2.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Every source at `angle` (Width 0), after the gains have glided in.
std::vector<std::vector<float>> renderField(int order, double angle) {
    constexpr int kBlock = 4096;
    AmbienceEngine engine(7);
    engine.setSampleRate(48000);
    // Bonfire at the centre anchor, with Width 0 so every source sits at the same angle.
    engine.loadFactoryPreset(4);
    engine.setXY(0.5f, 0.5f);
    // The configs for orders 1 and up follow kFirstAmbisonicConfig consecutively, which the first
    // test confirms through the channel count.
    engine.setOutputLayout(kFirstOrderConfig + order - 1);
    engine.setWidth(0.0f);
    // The engine takes its angle as a fraction of a turn, so 90 degrees is passed as 0.25.
    engine.setAngle(static_cast<float>(angle / 360.0));
    const int channels = channelsOfOrder(order);
    std::vector<std::vector<float>> field(channels, std::vector<float>(kBlock));
    std::vector<float*> ptrs;
    for (auto& c : field) ptrs.push_back(c.data());
    std::vector<std::vector<float>> kept(channels);
    // Four blocks are rendered and only the last two kept, so the glide from the starting gains
    // stays out of the result.
    for (int block = 0; block < 4; ++block) {
        engine.renderBlock(ptrs.data(), channels, kBlock);
        if (block < 2) continue;
        for (int c = 0; c < channels; ++c) kept[c].insert(kept[c].end(), field[c].begin(), field[c].end());
    }
    return kept;
}

} // namespace

TEST(SoundField, GainsAgreeWithAnIndependentEncoder) {
    double worst = 0.0;
    for (int order = 1; order <= kMaxAmbisonicOrder; ++order) {
        SpeakerLayout layout;
        layout.setLayout(kFirstOrderConfig + order - 1);
        ASSERT_EQ(layout.channelCount, channelsOfOrder(order));
        for (double angle = 0.0; angle < 360.0; angle += 2.5) {
            // Each 2.5-degree step is also tried 0.37 degrees off, so directions between grid
            // points are covered too.
            for (double a : {angle, angle + 0.37}) {
                const std::vector<double> expected = referenceHarmonics(order, a);
                const float* gains = layout.gainsAt(static_cast<float>(a));
                for (int c = 0; c < layout.channelCount; ++c) {
                    // worst only feeds the printed summary; the assertion is what fails the test.
                    worst = std::max(worst, std::fabs(gains[c] - expected[c]));
                    ASSERT_NEAR(gains[c], expected[c], 1e-5) << "order " << order << " at " << a << " ACN " << c;
                }
            }
        }
    }
    std::printf("largest difference from the reference encoder: %.2e\n", worst);
}

TEST(SoundField, RenderIsAHorizontalFieldPointingAtTheAngle) {
    const double angles[] = {0, 37, 90, 180, 225, 359};
    double previousLength = 0.0;
    for (int order = 1; order <= kMaxAmbisonicOrder; ++order) {
        const RingDecoder decoder(order);
        const int channels = channelsOfOrder(order);
        std::vector<double> energy(static_cast<std::size_t>(channels), 0.0); // over every angle
        double shortest = 1.0;
        double longest = 0.0;
        for (double angle : angles) {
            const auto field = renderField(order, angle);
            // Per-channel energy is summed over all six angles for the parity check below.
            for (int c = 0; c < channels; ++c)
                for (float v : field[c]) energy[c] += static_cast<double>(v) * v;
            const EnergyVector rE = energyVector(decoder.energies(field));
            // The decoded direction must lie within half a degree of the set angle, across the
            // wrap too, as at 359.
            EXPECT_LT(arcBetween(rE.direction, angle), 0.5) << "order " << order << " at " << angle;
            shortest = std::min(shortest, rE.length);
            longest = std::max(longest, rE.length);
            std::printf("order %d  angle %5.1f  rE direction %8.4f  |rE| %.4f\n", order, angle, rE.direction,
                        rE.length);
        }
        // Height-only harmonics vanish on the horizon; the others, ACN 6, 11
        // and 13 among them, carry it from some of the angles.
        for (int c = 0; c < channels; ++c) {
            const int l = degreeOf(c);
            // m = ACN - l(l + 1). ACN 7 gives l = 2 and m = 1, so l + |m| = 3 is odd and its
            // energy must be exactly zero. ACN 6 gives l = 2 and m = 0, so it must carry energy.
            const int m = c - l * (l + 1);
            if ((l + std::abs(m)) % 2 != 0)
                EXPECT_EQ(energy[c], 0.0) << "order " << order << " ACN " << c;
            else
                EXPECT_GT(energy[c], 1e-3) << "order " << order << " ACN " << c;
        }
        // |rE| must grow by more than 0.05 with each order, starting from 0 for order 1, and vary
        // by less than 1e-3 across the angles of one order.
        EXPECT_GT(shortest, previousLength + 0.05) << "order " << order;
        EXPECT_LT(longest - shortest, 1e-3) << "order " << order;
        // This order's longest |rE| becomes the bar the next order must clear.
        previousLength = longest;
    }
}

// Energy as a plane wave turns, the level of its sources left aside: the
// spatialiser's second images change that as Angle turns, on speakers too.
TEST(SoundField, DecodedEnergyIsFlatAsTheDirectionTurns) {
    constexpr int kBlock = 2048;
    for (int order = 1; order <= kMaxAmbisonicOrder; ++order) {
        const RingDecoder decoder(order);
        SpeakerLayout layout;
        layout.setLayout(kFirstOrderConfig + order - 1);
        // A constant input of 1.0 makes each channel's last sample equal to its settled gain.
        const std::vector<float> ones(kBlock, 1.0f);
        double lowest = 1e300, highest = 0.0;
        // Steps of 1.3 degrees mostly fall between the ring's 5-degree speakers.
        for (double angle = 0.0; angle < 360.0; angle += 1.3) {
            std::vector<std::vector<float>> field(channelsOfOrder(order), std::vector<float>(kBlock));
            std::vector<float*> ptrs;
            for (auto& c : field) ptrs.push_back(c.data());
            for (int pass = 0; pass < 4; ++pass) { // until the gains settle
                // Channels are cleared before each pass, so only the last pass remains in field.
                for (auto& c : field) std::fill(c.begin(), c.end(), 0.0f);
                Spatialiser::pan(layout, ones.data(), static_cast<float>(angle), 1.0f, 0, ptrs.data(), kBlock);
            }
            std::vector<std::vector<float>> last;
            // Only each channel's last sample is kept, giving a one-frame field for energies.
            for (auto& c : field) last.push_back({c.back()});
            const double total = energyVector(decoder.energies(last)).total;
            lowest = std::min(lowest, total);
            highest = std::max(highest, total);
        }
        // This is the spread in dB between the loudest and quietest direction; a ratio of 1.023 is
        // about 0.1 dB.
        const double spread = 10.0 * std::log10(highest / lowest);
        EXPECT_LT(spread, 0.1) << "order " << order;
        std::printf("order %d  decoded energy spread %.5f dB\n", order, spread);
    }
}

TEST(SoundField, AngleAndWidthMovesGlideWithoutAClick) {
    constexpr int kBlock = 4096;
    for (int order = 1; order <= kMaxAmbisonicOrder; ++order) {
        SpeakerLayout layout;
        layout.setLayout(kFirstOrderConfig + order - 1);
        Spatialiser spatialiser;
        spatialiser.init(8);
        spatialiser.layout = &layout;
        spatialiser.inputGain = 4.0f;
        const int channels = channelsOfOrder(order);
        // Eight sources, each a constant 1.0.
        std::vector<std::vector<float>> sources(8, std::vector<float>(kBlock, 1.0f));
        std::vector<const float*> in;
        for (auto& s : sources) in.push_back(s.data());
        std::vector<std::vector<float>> out(channels, std::vector<float>(kBlock));
        std::vector<float*> ptrs;
        for (auto& c : out) ptrs.push_back(c.data());
        const auto render = [&] {
            for (auto& c : out) std::fill(c.begin(), c.end(), 0.0f);
            spatialiser.render(in.data(), ptrs.data(), kBlock);
        };
        // Four blocks let the gains settle before the first move.
        for (int i = 0; i < 4; ++i) render();
        struct Move {
            float angle, width;
        };
        // Every step of a channel at most the glide's first, steepest one: a
        // two-hundredth of the whole change, however far the sign swings.
        for (const Move move : {Move{180.0f, 1.0f}, Move{180.0f, 0.0f}, Move{90.0f, 0.0f}, Move{300.0f, 0.6f}}) {
            std::vector<float> before;
            // Each channel's step measurement starts from its value before the move, so the jump
            // across the block boundary counts too.
            for (auto& c : out) before.push_back(c.back());
            // The Spatialiser takes the angle in degrees, unlike the engine's setAngle, which
            // takes a fraction of a turn.
            spatialiser.setAngle(move.angle);
            spatialiser.setWidth(move.width);
            render();
            std::vector<float> steepest(static_cast<std::size_t>(channels), 0.0f);
            for (int c = 0; c < channels; ++c) {
                float last = before[c];
                for (float v : out[c]) {
                    steepest[c] = std::max(steepest[c], std::fabs(v - last));
                    last = v;
                }
            }
            // Three more blocks let the glide finish, so out[c].back() - before[c] is the whole
            // change.
            for (int i = 0; i < 3; ++i) render();
            // 0.0051 leaves slight room over one two-hundredth. The 1e-4 floor stops channels
            // whose total change is near zero from failing on tiny steps.
            for (int c = 0; c < channels; ++c)
                EXPECT_LE(steepest[c], 0.0051f * std::fabs(out[c].back() - before[c]) + 1e-4f)
                    << "order " << order << " ACN " << c << " to " << move.angle << " / " << move.width;
        }
    }
}
