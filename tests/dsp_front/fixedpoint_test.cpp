// Anchors of the shared fixed-point helpers, swept over the whole sample16 domain where cheap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "dsp/fixedpoint.h"

namespace {

TEST(FixedPoint, MulHiRoundsTowardMinusInfinity) {
    EXPECT_EQ(MulHi(1, 1), 0);
    EXPECT_EQ(MulHi(-1, 1), -1);
    EXPECT_EQ(MulHi(INT32_MIN, INT32_MIN), 1 << 30);
    EXPECT_EQ(MulHi(INT32_MAX, INT32_MAX), (1 << 30) - 1);
    EXPECT_EQ(MulHi(INT32_MIN, INT32_MAX), -(1 << 30));
    for (int32_t s = -32768; s <= 32767; s++) {
        const int32_t x = s * 65536;
        ASSERT_EQ(MulHi(x, 65536), s);
        // x * (1 - 2^-31) / 2: just below s * 2^15 for positive s, exact otherwise.
        ASSERT_EQ(MulHi(x, INT32_MAX), s * 32768 - (s > 0 ? 1 : 0)) << s;
        ASSERT_EQ(ScaleQ31(x, INT32_MAX), x - (s > 0 ? 2 : 0)) << s;
    }
}

TEST(FixedPoint, Sat16AndToSample16) {
    for (int32_t v = -140000; v <= 140000; v++)
        ASSERT_EQ(Sat16(v), v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    EXPECT_EQ(Sat16(INT32_MIN), -32768);
    EXPECT_EQ(Sat16(INT32_MAX), 32767);
    // The upper half, rounded down, whatever the lower half holds.
    for (int32_t s = -32768; s <= 32767; s++)
        for (int32_t low : {0, 1, 0x8000, 0xFFFF})
            ASSERT_EQ(ToSample16(WrapAdd(s * 65536, low)), s);
}

TEST(FixedPoint, WrappingHelpers) {
    EXPECT_EQ(WrapAdd(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(WrapSub(INT32_MIN, 1), INT32_MAX);
    EXPECT_EQ(WrapShl(-1, 31), INT32_MIN);
    EXPECT_EQ(WrapShl(0x30000000, 3), INT32_MIN); // only the low 32 bits stay
    EXPECT_EQ(Abs32(INT32_MIN), INT32_MIN);
    EXPECT_EQ(Abs32(-5), 5);
    EXPECT_EQ(Abs32(INT32_MAX), INT32_MAX);
}

struct FollowCase {
    int32_t e, level;
    int attack, decay;
    int32_t expected;
};

TEST(FixedPoint, FollowSteps) {
    const FollowCase cases[] = {
        {0, 1000, 0, 13, 1000},                          // attack 0 jumps to the level
        {0, 1000, 2, 13, 250},                           // a quarter of the way
        {100, 1100, 3, 13, 225},                         // an eighth of the difference
        {1000, 1000, 4, 13, 1000}, {1000, 0, 4, 2, 750}, // decay falls toward zero ...
        {1000, 999, 4, 2, 750},                          // ... not toward the level
        {3, 0, 4, 1, 2},           {1, 0, 4, 13, 1},     // too small to move
    };
    for (const FollowCase &c : cases)
        EXPECT_EQ(Follow(c.e, c.level, c.attack, c.decay), c.expected)
            << c.e << " " << c.level << " " << c.attack << " " << c.decay;
}

TEST(FixedPoint, FollowDecayTimeConstant) {
    int32_t e = 1 << 30;
    for (int n = 0; n < 1024; n++)
        e = Follow(e, 0, 4, 10);
    EXPECT_NEAR(e / double(1 << 30), std::exp(-1.0), 0.001);
}

struct FirCase {
    int16_t h[3];
    int taps, stride;
    int16_t history[9]; // oldest first; the newest sample is the last
    int16_t expected;
};

TEST(FixedPoint, FirQ15) {
    const FirCase cases[] = {
        // Taps summing to 32768 pass a constant; odd values lose their lowest bit.
        {{16384, 16384}, 2, 1, {0, 0, 0, 0, 0, 0, 0, 1000, 1000}, 1000},
        {{16384, 16384}, 2, 1, {0, 0, 0, 0, 0, 0, 0, 1001, 1001}, 1000},
        {{16384, 16384}, 2, 1, {0, 0, 0, 0, 0, 0, 0, -1001, -1001}, -1002},
        // Stride 4: taps 4 samples apart, so only samples 0, 4 and 8 back count.
        {{8192, 16384, 8192}, 3, 4, {0, 0, 0, 0, 1000, 0, 0, 0, 0}, 500},
        {{8192, 16384, 8192}, 3, 4, {0, 0, 0, 0, 0, 0, 0, 0, 1000}, 250},
        {{8192, 16384, 8192}, 3, 4, {1000, 0, 0, 0, 0, 0, 0, 0, 0}, 250},
        {{8192, 16384, 8192}, 3, 4, {0, 0, 0, 0, 0, 0, 0, 1000, 0}, 0},
        // Saturation, and a sum that wraps past 2^31 before the shift.
        {{32767, 32767}, 2, 1, {0, 0, 0, 0, 0, 0, 0, 32767, 32767}, 32767},
        {{32767, 32767, 32767}, 3, 1, {0, 0, 0, 0, 0, 0, 32767, 32767, 32767}, -32768},
    };
    for (const FirCase &c : cases)
        EXPECT_EQ(FirQ15(c.h, c.taps, &c.history[8], c.stride), c.expected)
            << c.h[0] << " stride " << c.stride;
}

} // namespace
