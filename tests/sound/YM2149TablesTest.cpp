/*
 * Checks the YM2149's two lookup tables: the envelope waves, and the output level for each
 * combination of three channel levels. A level index packs three 5-bit fields, and the tests reach
 * it from 4-bit volumes, then scale the result back to the measured 16-bit values. The resistor
 * model is chosen through an environment variable, so it is checked in child processes that run a
 * test otherwise disabled.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "../machine/ChildProcess.h"
#include "sound/YM2149.h"

namespace {
// Measured output by 4-bit volume with the other two channels silent.
constexpr u16 kOneChannel[16] = {0,    120,  251,  385,  598,   840,   1258,  1725,
                                 2536, 3483, 5151, 7054, 10367, 14634, 22931, 34469};
// All three channels at the same volume. Channels do not simply add: three times 34469 would be
// 103407, but the measured maximum is 65119, which is the full scale.
constexpr u16 kThreeEqual[16] = {0,    453,  863,   1276,  1916,  2640,  3854,  5177,
                                 7432, 9829, 14111, 18672, 26557, 35434, 49971, 65119};
constexpr u16 kAll = 31 | 31 << 5 | 31 << 10;

// Widens each 4-bit volume to its 5-bit level and packs them with a lowest: volume 2 is level 5,
// so index4(0, 2, 0) is 5 << 5, or 160.
int index4(int c, int b, int a) {
    const u8* v = YM2149::kVolume4to5;
    return v[c] << 10 | v[b] << 5 | v[a];
}
// Back to the 16-bit measured scale, where the 4-bit volumes sit.
int measured(int i) { return int(std::lround(YM2149::dacTable()[i] * 65119.0)); }
}  // namespace

TEST(YmEnvelopeTable, SamplesOfTheShapes) {
    // Each shape has a row of 96 entries, three phases of 32 steps, so shape s at step n is w[s *
    // 96 + n].
    const u16* w = YM2149::envWaves();
    EXPECT_EQ(w[10 * 96 + 32], 0);      // shape 10: the rise starts at 0
    EXPECT_EQ(w[10 * 96 + 63], kAll);
    EXPECT_EQ(w[13 * 96 + 40], kAll);   // shape 13 holds high
    EXPECT_EQ(w[8 * 96 + 64], kAll);    // a falling saw starts every phase at 31
    EXPECT_EQ(w[8 * 96 + 0], kAll);
    EXPECT_EQ(w[8 * 96 + 31], 0);
    EXPECT_EQ(w[4 * 96 + 31], kAll);    // shape 4: rise, then low
    EXPECT_EQ(w[4 * 96 + 32], 0);
    const u16 five = 5 | 5 << 5 | 5 << 10;
    // Step 69 is step 5 of the third phase, and a rising saw stands at level 5 there.
    EXPECT_EQ(w[12 * 96 + 69], five);   // every step carries the level in all three fields
}

TEST(YmLevelTable, MeasuredRowsSymmetryAndMaximum) {
    const float* t = YM2149::dacTable();
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[32767], 1.0f);
    EXPECT_NEAR(t[31], 34469.0 / 65119.0, 1e-6);   // one channel at level 31
    EXPECT_NEAR(t[31], 0.5293, 1e-4);
    for (int v = 0; v < 16; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(measured(index4(0, 0, v)), kOneChannel[v]);
        EXPECT_EQ(measured(index4(0, v, 0)), kOneChannel[v]);
        EXPECT_EQ(measured(index4(v, 0, 0)), kOneChannel[v]);
        EXPECT_EQ(measured(index4(v, v, v)), kThreeEqual[v]);
    }
    float top = 0.0f;
    for (int i = 0; i < 32768; ++i) top = std::max(top, t[i]);
    EXPECT_EQ(top, 1.0f);
    for (int c = 0; c < 16; ++c)
        for (int b = 0; b < 16; ++b)
            for (int a = 0; a < 16; ++a) {
                const int v = measured(index4(c, b, a));
                // One swap and two rotations, tried on every triple, together cover all six orders
                // of the channels.
                ASSERT_EQ(v, measured(index4(a, b, c)));
                ASSERT_EQ(v, measured(index4(b, c, a)));
                ASSERT_EQ(v, measured(index4(c, a, b)));
                // Volume 15 has no louder neighbour. Raising a alone is enough, since the order of
                // the channels does not matter.
                if (a < 15) {
                    ASSERT_LE(v, measured(index4(c, b, a + 1)));   // louder never quieter
                }
            }
}

TEST(YmLevelTable, FiveBitStepsBetweenVolumesAreGeometricMeans) {
    const float* t = YM2149::dacTable();
    // Level 3 lies between volumes 1 and 2 (levels 1 and 5); level 2 between levels 1 and 3.
    const double l1 = kOneChannel[1], l5 = kOneChannel[2];
    // sqrt(251 * 120) is 173.55, rounded to 174; level 2 is then sqrt(120 * 174), or 144.
    const double l3 = std::floor(std::sqrt(l5 * l1) + 0.5);
    EXPECT_EQ(measured(3), int(l3));
    EXPECT_EQ(measured(2), int(std::floor(std::sqrt(l1 * l3) + 0.5)));
    EXPECT_EQ(measured(0), 0);
    EXPECT_GT(t[4], t[3]);
}

TEST(YmLevelTable, DISABLED_ResistorModelChild) {
    const float* t = YM2149::dacTable();
    if (std::string(std::getenv("VARKO_YM_MIXING")) == "model") {
        EXPECT_NEAR(t[31], 0.5556, 1e-4);
        EXPECT_NEAR(t[31 | 31 << 5], 0.8333, 1e-4);
        EXPECT_NEAR(t[32767], 1.0, 1e-6);
        // The model's silence is tiny but not zero, unlike the measured table's exact 0.
        EXPECT_GT(t[0], 0.0f);
        EXPECT_LT(t[0], 1e-6f);
    } else {
        EXPECT_NEAR(t[31], 34469.0 / 65119.0, 1e-6);
    }
}

TEST(YmLevelTable, OnlyTheExactWordModelSelectsTheResistorModel) {
    EXPECT_EQ(runTestInChild("YmLevelTable.DISABLED_ResistorModelChild", {{"VARKO_YM_MIXING", "model"}}), 0);
    // With "Model" the child takes its else branch and expects the measured 0.5293, so a match
    // that ignored case would fail there.
    EXPECT_EQ(runTestInChild("YmLevelTable.DISABLED_ResistorModelChild", {{"VARKO_YM_MIXING", "Model"}}), 0);
}
