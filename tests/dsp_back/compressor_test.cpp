// Band compressors: the gain's division, cycle detection, the two envelopes, the HF band's
// inter-sample level, the bypass and the meter minima.
#include <gtest/gtest.h>

#include <cstring>

#include "dsp/compressor.h"

namespace {

constexpr int32_t kThreshold = 0x03FFFFFF;
constexpr int32_t kUnityGain = 2147483584; // (threshold >> 1) << 32 over threshold + 1
constexpr CompTimes kStartTimes = {4, 13, 13, 16};

int32_t Gain(CompBandState *s, int32_t signal, int32_t prev, int32_t level) {
    return CompBandGain(s, signal, prev, level, kStartTimes, kThreshold);
}

TEST(Compressor, GainAtAndAboveTheThreshold) {
    CompBandState s = {};
    EXPECT_EQ(Gain(&s, 1, 0, 0), kUnityGain);
    EXPECT_EQ(Gain(&s, 1, 0, kThreshold), kUnityGain);
    // Within the first cycle the gain falls as soon as the level passes the threshold.
    EXPECT_EQ(Gain(&s, 1, 1, 2 * kThreshold), 1073741799); // threshold / (2 x threshold + 1)
    EXPECT_EQ(Gain(&s, 1, 1, INT32_MAX - 1), 67108862);
    EXPECT_EQ(s.cycleHeld, 0);
}

struct CrossingCase {
    int32_t prev, signal;
    bool crossing;
};

// A rising crossing needs a negative previous value: 0 -> positive is none, -1 -> 0 is one.
TEST(Compressor, RisingZeroCrossings) {
    const CrossingCase cases[] = {{0, 5, false},  {-1, 0, true},   {-1, 5, true},
                                  {5, -3, false}, {-7, -2, false}, {3, 4, false}};
    for (const CrossingCase &c : cases) {
        CompBandState s = {100, 7, 0, 0};
        Gain(&s, c.signal, c.prev, 1);
        EXPECT_EQ(s.cycleHeld, c.crossing ? 100 : 7) << c.prev << " " << c.signal;
        EXPECT_EQ(s.cycleRunning, c.crossing ? 1 : 100) << c.prev << " " << c.signal;
    }
}

// The envelopes follow the held peak of the last complete cycle: the primary at 2^-4 per
// frame, the secondary at 2^-13; they fall by their decay shifts toward 0, not toward the level.
TEST(Compressor, EnvelopesFollowTheHeldCyclePeak) {
    CompBandState s = {1 << 28, 0, 0, 0};
    Gain(&s, 0, -1, 5); // crossing: held 2^28
    EXPECT_EQ(s.primaryEnvelope, 1 << 24);
    EXPECT_EQ(s.secondaryEnvelope, 1 << 15);
    for (int n = 0; n < 400; n++)
        Gain(&s, 1, 1, 5);
    EXPECT_GT(s.primaryEnvelope, (1 << 28) - (1 << 20));
    // The next cycle is quiet: held 5, the envelopes decay.
    const int32_t primary = s.primaryEnvelope, secondary = s.secondaryEnvelope;
    const int32_t g = Gain(&s, 0, -1, 5);
    EXPECT_EQ(s.primaryEnvelope, primary - (primary >> 13));
    EXPECT_EQ(s.secondaryEnvelope, secondary - (secondary >> 16));
    // The gain follows the primary envelope now that the running peak is gone.
    EXPECT_EQ(g, static_cast<int32_t>((int64_t{kThreshold >> 1} << 32) / (s.primaryEnvelope + 1)));
}

// Twice the threshold held over many cycles settles at about -6 dB.
TEST(Compressor, TwiceTheThresholdHeld) {
    CompBandState s = {};
    int32_t prev = 0, g = 0;
    for (int n = 0; n < 100000; n++) {
        const int32_t signal = (n / 20) % 2 ? -100 : 100; // a 40-frame square wave
        g = Gain(&s, signal, prev, 134217726);
        prev = signal;
    }
    EXPECT_EQ(g, 1073741799);
    EXPECT_EQ(s.cycleHeld, 134217726);
    EXPECT_NEAR(s.secondaryEnvelope, 134217726, 8192); // the 2^-13 step stalls below 8192
}

class Frame : public ::testing::Test {
  protected:
    void SetUp() override {
        p = kParametersAtStart;
        p.compDrive = INT32_MAX; // drives at 0 dB, so the levels are the inputs (less 2 or 4)
        for (int32_t &d : p.bandDrive)
            d = INT32_MAX;
        for (int32_t &g : p.bandGain)
            g = 1 << 30; // make-up of one half
        for (int32_t &m : minGain)
            m = INT32_MAX;
    }
    void Run(BandValues v[2]) { CompressorFrame(&s, p, prev, v, gains, minGain); }
    ProcessingParameters p;
    CompState s = {};
    int32_t prev[kBands][2] = {};
    int32_t gains[2][kBands];
    int32_t minGain[kBands];
};

// HF is measured by its inter-sample peak: HF samples below the threshold with a peak above
// it are reduced; HF samples above it with a small peak are not.
TEST_F(Frame, HfLevelIsTheInterSamplePeak) {
    BandValues v[2] = {};
    v[0].hfPeak = 2 * kThreshold;
    v[0].band[0] = kThreshold / 2;
    v[1].hfPeak = kThreshold / 2;
    v[1].band[0] = 2 * kThreshold;
    v[1].band[1] = 2 * kThreshold; // Mid1 is measured by its own samples
    Run(v);
    EXPECT_LT(gains[0][0], kUnityGain / 2 + 64);
    EXPECT_EQ(gains[1][0], kUnityGain);
    EXPECT_LT(gains[1][1], kUnityGain / 2 + 64);
    EXPECT_EQ(gains[0][1], kUnityGain);
    for (int b : {0, 1})
        EXPECT_EQ(minGain[b], std::min(gains[0][b], gains[1][b]));
    EXPECT_EQ(minGain[2], kUnityGain);
    // The make-up gain halves the values after detection and leaves the gains alone.
    EXPECT_NEAR(v[1].band[1], kThreshold, 4);
    EXPECT_NEAR(v[0].hfPeak, kThreshold, 4);
}

// compBypass hands on 2147483647 and the meters see it too, while the detectors keep tracking.
TEST_F(Frame, BypassForcesUnityGainsButDetects) {
    CompState plain = {};
    int32_t plainGains[2][kBands], plainMin[kBands] = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    ProcessingParameters on = p;
    p.compBypass = 1;
    for (int n = 0; n < 300; n++) {
        BandValues v[2] = {}, w[2] = {};
        for (int ch = 0; ch < 2; ch++)
            for (int b = 0; b < kBands; b++)
                v[ch].band[b] = w[ch].band[b] = ((n + 7 * b) % 11 - 5) * (kThreshold / 2);
        v[0].hfPeak = w[0].hfPeak = 3 * kThreshold;
        Run(v);
        CompressorFrame(&plain, on, prev, w, plainGains, plainMin);
        ASSERT_EQ(std::memcmp(v, w, sizeof v), 0) << n;
        for (int ch = 0; ch < 2; ch++)
            for (int b = 0; b < kBands; b++)
                ASSERT_EQ(gains[ch][b], INT32_MAX);
        for (int ch = 0; ch < 2; ch++)
            for (int b = 0; b < kBands; b++)
                prev[b][ch] = w[ch].band[b];
    }
    EXPECT_EQ(std::memcmp(&s, &plain, sizeof s), 0);
    for (int b = 0; b < kBands; b++) {
        EXPECT_EQ(minGain[b], INT32_MAX);
        EXPECT_LT(plainMin[b], kUnityGain);
    }
}

} // namespace
