/*
 * Checks three lookup tables, meterCurve, loudnessCurve and panCurve, against known rows and
 * against the rule each one follows. ExpectRows compares the rows, and the loops then walk the
 * entries or the steps between neighbours, so a wrong value between two rows is caught as well.
 * The tables are only read, so the tests share no changing state and can run in any order.
 */
#include "status/meter_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<int, int>>;

template <typename Table>
void ExpectRows(const Table &table, const Rows &rows, const char *name) {
    for (const auto &[index, value] : rows) EXPECT_EQ(table[index], value) << name << "[" << index << "]";
}

TEST(MeterTables, MeterCurveIsTheExactFloorOfThirtyTwoLog2) {
    ExpectRows(meterCurve, {{0, 0}, {1, 32}, {2, 50}, {3, 64}, {4, 74}, {5, 82}, {6, 89}, {7, 96},
                            {16, 130}, {39, 170}, {128, 224}, {254, 255}, {255, 256}},
               "meterCurve");
    // Index i stands for i + 1, so index 0 gives 0 without taking the log of 0, and index 2 gives
    // 32 * log2(3) = 50.7, stored as 50.
    for (int i = 0; i < METER_CURVE_SIZE; ++i) {
        const long double exact = 32.0L * std::log2(static_cast<long double>(i + 1));
        const long double nearest = std::round(exact);
        if (std::fabs(exact - nearest) < 1e-9L) {
            // Powers of two land exactly on a whole number, where floating floors can slip.
            EXPECT_EQ(meterCurve[i], static_cast<int>(nearest)) << i;
        } else {
            EXPECT_EQ(meterCurve[i], static_cast<int>(std::floor(exact))) << i;
        }
    }
}

TEST(MeterTables, LoudnessCurveIsTheSquareLawThenRisesFasterThenClimbsEvenlyToFullScale) {
    for (int i = 0; i <= 77; ++i) EXPECT_EQ(loudnessCurve[i], i * i / 2) << i;
    ExpectRows(loudnessCurve,
               {{76, 2888}, {77, 2964}, {78, 3043}, {80, 3203}, {96, 4640}, {100, 5042}, {128, 8342},
                {160, 13161}, {192, 19110}, {224, 26200}, {240, 30176}, {241, 30434}, {242, 30684},
                {243, 30833}, {244, 30982}, {250, 31875}, {255, 32619}, {256, 32768}},
               "loudnessCurve");
    // The first step past the square law is 3043 - 2964 = 79, where the square law would step by
    // 78.
    for (int i = 78; i <= 242; ++i) {
        const int step = loudnessCurve[i] - loudnessCurve[i - 1];
        EXPECT_GE(step, i * i / 2 - (i - 1) * (i - 1) / 2) << "slower than the square law at " << i;
        EXPECT_GT(loudnessCurve[i], i * i / 2) << i;
    }
    // The last 14 steps share 32768 - 30684 = 2084, about 148.9 each, so whole-number entries must
    // mix steps of 148 and 149.
    for (int i = 243; i <= 256; ++i) {
        const int step = loudnessCurve[i] - loudnessCurve[i - 1];
        EXPECT_TRUE(step == 148 || step == 149) << "step " << step << " at " << i;
    }
}

TEST(MeterTables, PanCurveMeetsEveryRowWithStepsGrowingToIndex102ThenShrinking) {
    ExpectRows(panCurve,
               {{0, 0}, {1, 79}, {2, 176}, {4, 392}, {8, 870}, {16, 1932}, {32, 4287}, {64, 9515},
                {96, 15167}, {127, 20183}, {128, 20336}, {129, 20489}, {160, 25034}, {192, 29026},
                {224, 31644}, {240, 32246}, {255, 32736}, {256, 32768}},
               "panCurve");
    int largest = 0;
    for (int i = 1; i < PAN_CURVE_SIZE; ++i) {
        const int step = panCurve[i] - panCurve[i - 1];
        // The first step has none before it and is compared with itself; reading index i - 2 there
        // would leave the table.
        const int previous = i > 1 ? panCurve[i - 1] - panCurve[i - 2] : step;
        EXPECT_GT(step, 0) << i;
        if (i <= 102) {
            EXPECT_GE(step, previous) << "step shrinks before 102 at " << i;
        } else {
            EXPECT_LE(step, previous) << "step grows after 102 at " << i;
        }
        largest = std::max(largest, step);
    }
    EXPECT_EQ(panCurve[1] - panCurve[0], 79);
    EXPECT_EQ(panCurve[102] - panCurve[101], 183);
    EXPECT_EQ(largest, 183);
    EXPECT_EQ(panCurve[256] - panCurve[255], 32);
}

} // namespace
