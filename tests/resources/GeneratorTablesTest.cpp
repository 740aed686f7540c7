/*
 * Checks two generated tables against fixed figures: the synthesis window's symmetry, energy,
 * overlap sum and reference values, and the noise table's range, mean, spread and flatness.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "resources/GeneratorTables.h"

using namespace kivander::data;

TEST(SynthesisWindow, IsSymmetricWithZeroStartAndUnitPowerAtHop256) {
    EXPECT_EQ(SynthesisWindow[0], 0.0f);
    // Pairing t with 1024 - t makes the window symmetric about index 512; index 0 has no partner
    // and is checked on its own.
    for (int t = 1; t < kSynthesisWindowSize; ++t) ASSERT_EQ(SynthesisWindow[t], SynthesisWindow[1024 - t]) << t;

    double squares = 0.0;
    for (float w : SynthesisWindow) squares += static_cast<double>(w) * w;
    // With a hop of 256, four frames overlap at each position, so if their squares add to about 1,
    // the 256 positions together add to 256.
    EXPECT_NEAR(squares, 256.0, 1e-4);

    // Four frames overlap at every position: their squares add to about 1.
    for (int p = 0; p < 256; ++p) {
        double sum = 0.0;
        for (int i = 0; i < 4; ++i)
            sum += static_cast<double>(SynthesisWindow[p + 256 * i]) * SynthesisWindow[p + 256 * i];
        // This band allows about 2.65% ripple either side of 1.
        EXPECT_GT(sum, 0.9735) << p;
        EXPECT_LT(sum, 1.0265) << p;
    }
}

TEST(SynthesisWindow, FollowsTheKaiserShapeAtTheReferencePoints) {
    struct Point {
        int t;
        float w;
    };
    const Point points[] = {{1, 0.0003997f},   {2, 0.0004367f},   {16, 0.0011505f},  {64, 0.0081582f},
                            {128, 0.0401151f}, {192, 0.1202501f}, {256, 0.2665325f}, {320, 0.4724139f},
                            {384, 0.6966099f}, {448, 0.8730971f}, {512, 0.9403040f}};
    for (const Point& p : points) EXPECT_NEAR(SynthesisWindow[p.t], p.w, 0.00013) << p.t;
    for (int t = 1; t < kSynthesisWindowSize; ++t) ASSERT_LE(SynthesisWindow[t], SynthesisWindow[512]) << t;
}

TEST(NoiseTable, IsUniformOverMinusOneToOne) {
    double sum = 0.0;
    int histogram[10] = {};
    for (float v : NoiseTable) {
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        sum += v;
        // (v + 1) * 5 maps -1..1 onto 0..10; v = 1 gives 10, so min folds it into the top bin.
        ++histogram[std::min(9, static_cast<int>((v + 1.0f) * 5.0f))];
    }
    const double mean = sum / kNoiseTableSize;
    double squares = 0.0;
    for (float v : NoiseTable) squares += (v - mean) * (v - mean);
    EXPECT_NEAR(mean, -0.0039, 5e-4);
    // A uniform spread over -1..1 has a standard deviation of 1/sqrt(3), about 0.577.
    EXPECT_NEAR(std::sqrt(squares / kNoiseTableSize), 0.5706, 5e-4);
    for (int b = 0; b < 10; ++b) EXPECT_NEAR(histogram[b], 1000, 150) << b;
}
