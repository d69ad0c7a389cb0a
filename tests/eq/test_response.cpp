// The response plot's arithmetic: the grid mappings, one section's level, the curve's rows.
#include <gtest/gtest.h>

#include <cmath>

#include "eq/response.h"

namespace {

CriticalSection lock;
int rate = 44100;

TEST(EqResponse, GridMappings) {
    const struct {
        double hz;
        int x;
    } kFreq[] = {{10, 0},      {20, 52},     {50, 122},     {100, 175},   {200, 227},
                 {500, 297},   {1000, 350},  {2000, 402},   {5000, 472},  {10000, 525},
                 {20000, 577}, {50000, 647}, {100000, 700}, {22050, 585}, {24000, 591}};
    for (const auto &c : kFreq)
        EXPECT_EQ(EqFreqToX(c.hz), c.x) << c.hz;
    EXPECT_DOUBLE_EQ(EqXToFreq(0), 10.0);
    EXPECT_NEAR(EqXToFreq(175), 100.0, 1e-9);
    EXPECT_NEAR(EqXToFreq(700), 100000.0, 1e-6);

    const struct {
        int db, y;
    } kLevel[] = {{20, 0}, {15, 38}, {10, 75}, {5, 113}, {0, 150}, {-10, 225}, {-20, 300}};
    for (const auto &c : kLevel)
        EXPECT_EQ(EqDbToY(c.db), c.y) << c.db;
    // The curve's rows: +20 dB on the grid's top row, 0 dB on 150, -20 dB on its last.
    EXPECT_EQ(EqCurveRow(20.0), 255);
    EXPECT_EQ(EqCurveRow(0.0), 405);
    EXPECT_EQ(EqCurveRow(-20.0), 555);
}

EqSection *Designed(int range, int freq, int qValue, int amp) {
    EqSectionsInit(&lock, &rate);
    EqSection *s = EqSectionAdd(nullptr, "Parametric EQ Section 1");
    s->range = range;
    EqSetAmp(s, amp);
    EqSetFreq(s, freq);
    EqSetQ(s, qValue);
    return s;
}

TEST(EqResponse, SectionLevel) {
    // At its centre a section gives its Amp; far away it gives almost nothing.
    for (int amp : {-10, -3, 6, 10}) {
        const EqSection *s = Designed(4, 10, 50, amp);
        EXPECT_NEAR(EqSectionResponseDb(1000.0, s, rate), amp, 1e-9) << amp;
        EXPECT_LT(std::fabs(EqSectionResponseDb(20.0, s, rate)), 0.1) << amp;
    }
    // Amp 0 is flat everywhere.
    const EqSection *flat = Designed(4, 10, 50, 0);
    for (double f : {10.0, 1000.0, 20000.0})
        EXPECT_EQ(EqSectionResponseDb(f, flat, rate), 0.0);
}

// Registering runs the Amp callback while Q is still 0 and the other sections do not exist:
// the curve is flat, never the NaN of tan(0 / 0).
TEST(EqResponse, SectionBeingRegisteredIsFlat) {
    EqSectionsInit(&lock, &rate);
    EqSection *s = EqSectionAdd(nullptr, "Parametric EQ Section 1");
    s->amp = 6;
    s->gainFactor = 0.25; // a gain, but no Q yet
    EXPECT_EQ(s->q, 0.0);
    EXPECT_EQ(EqSectionResponseDb(1000.0, s, rate), 0.0);
    EXPECT_EQ(EqSectionResponseDb(1000.0, nullptr, rate), 0.0);
    int rows[kEqCurveColumns];
    const int n = EqCurveRows(rate, rows, kEqCurveColumns);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; i++)
        ASSERT_EQ(rows[i], 405) << i;
}

TEST(EqResponse, CurveEndsBelowHalfTheRate) {
    EqSectionsInit(&lock, &rate);
    int rows[kEqCurveColumns];
    const struct {
        int fs, lastColumn; // window column of the last point
    } kCases[] = {{44100, 630}, {48000, 636}};
    for (const auto &c : kCases) {
        const int n = EqCurveRows(c.fs, rows, kEqCurveColumns);
        EXPECT_EQ(45 + n - 1, c.lastColumn) << c.fs;
        EXPECT_LT(EqXToFreq(n - 1), c.fs / 2.0);
        EXPECT_GE(EqXToFreq(n), c.fs / 2.0);
    }
    EXPECT_EQ(EqCurveRows(0, rows, kEqCurveColumns), 0);
    EXPECT_EQ(EqCurveRows(44100, rows, 10), 10);
}

TEST(EqResponse, ThreeBoostsClampAtTheTop) {
    EqSectionsInit(&lock, &rate);
    for (int k = 0; k < 3; k++) {
        EqSection *s = EqSectionAdd(nullptr, "s");
        s->range = 4;
        EqSetAmp(s, 10);
        EqSetFreq(s, 10);
        EqSetQ(s, 50);
    }
    int rows[kEqCurveColumns];
    const int n = EqCurveRows(rate, rows, kEqCurveColumns);
    ASSERT_GT(n, 350);
    EXPECT_EQ(rows[EqFreqToX(1000.0)], 255); // 30 dB, clamped to +20
    EXPECT_NEAR(rows[0], 405, 1);            // 10 Hz: about 0 dB
}

// The words of a section as registration leaves them: the same steps with or without sliders.
TEST(EqResponse, StartDesign) {
    EqSectionsInit(&lock, &rate);
    EqCoefficients w = {1, 2, 3, 4};
    EqSection *s = EqSectionAdd(&w, "s");
    EqSectionStartDesign(s);
    EXPECT_EQ(s->amp, 0);
    EXPECT_EQ(s->range, 0);
    EXPECT_EQ(s->qValue, 50);
    EXPECT_EQ(s->freqValue, 15);
    EXPECT_EQ(w.gain, 0);
    EXPECT_EQ(w.c0, -229424);
    EXPECT_EQ(w.c1, 1073282974);
    EXPECT_EQ(w.c2, 2147019895);
}

} // namespace
