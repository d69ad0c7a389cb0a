// Final limiter: the gain's division, the half-cycle detector, the shared window and its span,
// the combination into the band gains and the bypass.
#include <gtest/gtest.h>

#include <cstring>

#include "dsp/fixedpoint.h"
#include "dsp/limiter.h"

namespace {

constexpr int32_t kThreshold = 0x00FFFFFF;
constexpr int32_t kUnityLimit = 2147483519; // (threshold >> 1) << 32 over the threshold

class Limiter : public ::testing::Test {
  protected:
    void SetUp() override {
        p = kParametersAtStart;
        p.limiterDrive = INT32_MAX; // so the band sum is the Bass value less a few units
    }
    // One frame with only the Bass band set; the band gains enter at 2147483647.
    void Run(int32_t left, int32_t right) {
        BandValues v[2] = {};
        v[0].band[3] = left;
        v[1].band[3] = right;
        for (auto &ch : gains)
            for (int32_t &g : ch)
                g = INT32_MAX;
        LimiterFrame(&s, p, v, gains, &limiterMax);
    }
    ProcessingParameters p;
    LimiterState s = {};
    int32_t gains[2][kBands];
    int32_t limiterMax = 0;
};

TEST_F(Limiter, UnityBelowTheThreshold) {
    Run(1 << 20, -(1 << 20));
    for (auto &ch : gains)
        for (int32_t g : ch)
            EXPECT_EQ(g, ScaleQ31(INT32_MAX, kUnityLimit));
    EXPECT_EQ(limiterMax, kThreshold);
}

// |S| at twice the threshold gives about -6 dB in that channel.
TEST_F(Limiter, TwiceTheThresholdHalvesTheGain) {
    for (int n = 0; n < 100000; n++)
        Run(n % 2 ? 33554436 : -33554436, 1000);
    EXPECT_NEAR(gains[0][0], 1 << 30, (1 << 30) / 1000);
    EXPECT_EQ(gains[0][0], gains[0][3]);
    EXPECT_GE(limiterMax, 2 * kThreshold);
}

// The window is shared: a loud left channel lowers the right channel's gain through the
// secondary envelope alone.
TEST_F(Limiter, SharedWindowReachesTheOtherChannel) {
    for (int n = 0; n < 60000; n++)
        Run(n % 2 ? 8 * kThreshold : -8 * kThreshold, 0);
    EXPECT_EQ(s.halfRunning[1], 0);
    EXPECT_EQ(s.primary[1], 0);
    EXPECT_LT(gains[1][2], INT32_MAX / 6);
    EXPECT_NEAR(gains[1][2], gains[0][2], gains[0][2] / 100);
}

// limitBypass scales every band gain by 0.25 whatever the level; the detectors and the meter
// maximum go on.
TEST_F(Limiter, BypassIsAFixedQuarter) {
    p.limitBypass = 1;
    for (int n = 0; n < 2000; n++)
        Run(n % 2 ? 8 * kThreshold : -8 * kThreshold, 0);
    for (auto &ch : gains)
        for (int32_t g : ch)
            EXPECT_EQ(g, ScaleQ31(INT32_MAX, kLimitBypassGain));
    EXPECT_GT(limiterMax, 7 * kThreshold);
    EXPECT_GT(s.primary[0], 7 * kThreshold);
}

// The half-cycle detector holds |S| at each change of sign, either way; 0 counts as positive.
TEST_F(Limiter, HalfCycleDetector) {
    p.limiterDrive = 1 << 30; // 0.5 exactly for even values
    // MulHi by 2^31 - 1 rounds down, so S comes out as these less 2 where they are positive.
    const int32_t sums[] = {100, 300, 200, -50, -700, 0, 10, -4};
    const int32_t held[] = {0, 0, 0, 298, 298, 700, 700, 8};
    for (int i = 0; i < 8; i++) {
        Run(sums[i] * 2, 0);
        EXPECT_EQ(s.prevSum[0], sums[i] > 0 ? sums[i] - 2 : sums[i]) << i;
        EXPECT_EQ(s.halfHeld[0], held[i]) << i;
    }
}

// W spans the frame's own segment and the nine before it, taken after the step's rotation: a
// peak in the first frame of a segment counts for 479 frames, one in its last frame for 432.
TEST_F(Limiter, WindowSpan) {
    struct Case {
        int loudFrame, firstFrame, lastFrame;
    };
    for (const Case &c : {Case{0, 0, 478}, Case{47, 47, 478}, Case{48, 48, 526}}) {
        SetUp();
        s = {};
        for (int n = 0; n < 700; n++) {
            Run(n == c.loudFrame ? 1 << 28 : 0, 0);
            const bool inWindow = n >= c.firstFrame && n <= c.lastFrame;
            ASSERT_EQ(LimiterWindowMax(&s) > 0, inWindow) << c.loudFrame << " at " << n;
        }
    }
}

} // namespace
