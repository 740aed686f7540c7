/*
 * Checks the built-in grain-pack catalogue against fixed figures: each pack's grain count and its
 * shortest and longest grain, that the two Leaves packs copy the first grains of two Crackle
 * packs, that each grain is audible, unclipped, free of DC and faded at both ends, and that drop
 * grains rise in pitch. Packs are found by exact name through one linear lookup, and grains are
 * read as 16-bit samples whose lengths count samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "resources/GrainPacks.h"

using kivander::data::GrainPack;
using kivander::data::kGrainPacks;

namespace {

// Exact, case-sensitive match on the name; returns null when no pack has it.
const GrainPack* pack(const char* name) {
    for (const GrainPack& p : kGrainPacks)
        if (std::strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

} // namespace

TEST(GrainPacks, CatalogueHasTheStatedCountsAndLengths) {
    struct Row {
        const char* name;
        int grains, shortest, longest;
    };
    const Row rows[] = {
        {"Bubbles01.gpack", 22, 1000, 8000}, {"Drops01.gpack", 50, 928, 1760},  {"Drops02.gpack", 50, 928, 1248},
        {"Drops03.gpack", 50, 928, 3104},    {"Cracs01.gpack", 50, 464, 4000},  {"Cracs02.gpack", 32, 928, 4000},
        {"Cracs03.gpack", 43, 928, 2880},    {"Cracs04.gpack", 50, 928, 4000},  {"Cracs05.gpack", 50, 928, 4000},
        {"Cracs06.gpack", 50, 960, 4000},    {"Cracs07.gpack", 50, 1000, 1000}, {"Cracs08.gpack", 50, 928, 960},
        {"Cracs09.gpack", 50, 1024, 4000},   {"Leaves01.gpack", 25, 928, 1728}, {"Leaves02.gpack", 35, 928, 960},
    };
    // Matching the row count to kGrainPackCount, with each row found, means the table names every
    // pack, provided no row repeats a name.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(kivander::data::kGrainPackCount));
    for (const Row& row : rows) {
        const GrainPack* p = pack(row.name);
        ASSERT_NE(p, nullptr) << row.name;
        EXPECT_EQ(p->grainCount, row.grains) << row.name;
        const auto [lo, hi] = std::minmax_element(p->lengths, p->lengths + p->grainCount);
        EXPECT_EQ(*lo, row.shortest) << row.name;
        EXPECT_EQ(*hi, row.longest) << row.name;
    }
    EXPECT_EQ(pack("drops01.gpack"), nullptr) << "names are case-sensitive";
}

TEST(GrainPacks, LeavesAreTheFirstGrainsOfTheirCrackles) {
    struct Row {
        const char* leaves;
        const char* crackles;
    };
    for (const Row& row : {Row{"Leaves01.gpack", "Cracs05.gpack"}, Row{"Leaves02.gpack", "Cracs08.gpack"}}) {
        const GrainPack* leaves = pack(row.leaves);
        const GrainPack* crackles = pack(row.crackles);
        // Only the Leaves pack's grains are walked, so the crackle pack must hold at least as
        // many: 25 against 50 and 35 against 50 here.
        for (int g = 0; g < leaves->grainCount; ++g) {
            ASSERT_EQ(leaves->lengths[g], crackles->lengths[g]) << row.leaves << " grain " << g;
            // Lengths count samples of two bytes each, so the byte count is twice the length.
            EXPECT_EQ(std::memcmp(leaves->grains[g], crackles->grains[g], leaves->lengths[g] * 2), 0)
                << row.leaves << " grain " << g;
        }
    }
}

// Each grain is a clean event: no DC, no clipping, silent at both ends, and
// no two recordings alike (the Leaves packs reuse theirs by design).
TEST(GrainPacks, GrainsAreCleanAndDistinct) {
    std::set<std::string> seen;
    for (const GrainPack& p : kGrainPacks) {
        const bool reused = std::strncmp(p.name, "Leaves", 6) == 0;
        for (int g = 0; g < p.grainCount; ++g) {
            const std::int16_t* x = p.grains[g];
            const int n = p.lengths[g];
            // Checked before any sample is read, so an over-long length stops the test at once.
            ASSERT_LE(n, kivander::data::kMaxGrainLength);
            double sum = 0.0;
            int peak = 0;
            for (int i = 0; i < n; ++i) {
                sum += x[i];
                peak = std::max(peak, std::abs(static_cast<int>(x[i])));
            }
            SCOPED_TRACE(std::string(p.name) + " grain " + std::to_string(g));
            EXPECT_GT(peak, 8000) << "audible";
            EXPECT_LT(peak, 32000) << "headroom, no clipping";
            // The mean must stay under one 16-bit step.
            EXPECT_LT(std::fabs(sum / n), 1.0) << "no DC";
            for (int i = 0; i < 4; ++i) {
                // peak / 20 is 5% of the peak in whole steps: with a peak of 10000, the four
                // samples at each end must stay within 500.
                EXPECT_LE(std::abs(static_cast<int>(x[i])), peak / 20) << "fades in";
                EXPECT_LE(std::abs(static_cast<int>(x[n - 1 - i])), peak / 20) << "fades out";
            }
            if (!reused) {
                // The raw bytes form the key; insert's second is false for a grain already seen in
                // any pack.
                EXPECT_TRUE(seen.insert(std::string(reinterpret_cast<const char*>(x), n * 2)).second);
            }
        }
    }
}

// A bubble's pitch rises as it nears the surface: after the strongest peak,
// the periods of the drop's ring get shorter.
TEST(GrainPacks, DropsGlideUpwards) {
    for (const char* name : {"Drops01.gpack", "Drops02.gpack", "Drops03.gpack"}) {
        const GrainPack* p = pack(name);
        int rising = 0;
        for (int g = 0; g < p->grainCount; ++g) {
            const std::int16_t* x = p->grains[g];
            const int n = p->lengths[g];
            // Crossings are counted from the sample of largest magnitude onwards.
            const int start = static_cast<int>(
                std::max_element(x, x + n, [](int a, int b) { return std::abs(a) < std::abs(b); }) - x);
            std::vector<double> ups; // interpolated upward zero crossings
            for (int i = start; i + 1 < n && ups.size() < 10; ++i)
                if (x[i] < 0 && x[i + 1] >= 0) ups.push_back(i + static_cast<double>(-x[i]) / (x[i + 1] - x[i]));
            ASSERT_EQ(ups.size(), 10u) << name << " grain " << g;
            // Mean period over the first three and the last three of the ten crossings; a shorter
            // late period means a higher pitch.
            const double early = (ups[3] - ups[0]) / 3.0;
            const double late = (ups[9] - ups[6]) / 3.0;
            if (late < early) ++rising;
        }
        // Integer division: 50 grains need at least 45 rising.
        EXPECT_GE(rising, p->grainCount * 9 / 10) << name;
    }
}
