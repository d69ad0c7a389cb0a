// Stages 1-5: DC removal, input peak, input gain, the three equaliser sections, post-equaliser
// peak and the conversion to sample16.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "dsp/input_stage.h"
#include "dsp/meterfeed.h"

namespace {

// Checks how a stereo frame is conditioned in place: each channel passes through DcRemove,
// InputGain, three EqSectionStep calls in series and ToSample16, while peaks are gathered in
// meterFeeds. The helpers are tested alone first, against worked values and against a second
// section written step by step; later tests send whole frames through InputStageFrame and inspect
// the channel state through InputStageState. Parameters, meter feeds and channel state are global,
// so the fixture puts them back around each test.
constexpr int32_t kMinus10Db = 679093956;
// The equaliser design's words for 1000 Hz, Q 5.0 at 44100 Hz, and its +6 and +10 dB gains.
constexpr EqCoefficients k1kHz = {-15084334, 1043573155, 2095861227, 0};
// The section adds 8 x MulHi(y1, gain) to its input, so a gain word is (linear gain - 1) x 2^29.
// For +6 dB that is (1.99526 - 1) x 536870912 = 534327386; a cut gives a negative word and 0
// leaves the signal alone.
constexpr int32_t kPlus6Db = 534327386;
constexpr int32_t kPlus10Db = 1160863978;

class InputStage : public ::testing::Test {
  protected:
    void SetUp() override {
        InputStageResetForTest();
        processingParameters = kParametersAtStart;
        meterFeeds = MeterFeeds{};
    }
    // Resets afterwards as well, so that changed coefficients, gains or the bypass flag do not
    // leak into tests outside this fixture.
    void TearDown() override { SetUp(); }
};

bool SameState(const EqSectionState &a, const EqSectionState &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Each step moves the estimate by 1/65536 of the remaining difference, so the output falls to 1000
// / e = 368 after 65536 samples and to 135 after twice as many. The first output is 1000 - 500 /
// 32768 = 999.98, rounded down to 999.
TEST_F(InputStage, DcRemovalTimeConstant) {
    int32_t dc = 0;
    int16_t y[131072];
    for (int16_t &out : y)
        out = DcRemove(&dc, 1000);
    EXPECT_EQ(y[0], 999); // the estimate moved by 500 units of 2^-15 before y was taken
    EXPECT_NEAR(y[65535], 1000 / std::exp(1.0), 2.0);
    EXPECT_NEAR(y[131071], 1000 / std::exp(2.0), 2.0);
    // Rounding must not make the decaying output rise again, not even by one unit.
    for (int n = 1; n < 131072; n++)
        ASSERT_LE(y[n], y[n - 1]) << n;
}

TEST_F(InputStage, InputMagnitude) {
    EXPECT_EQ(InputMagnitude(-32768), 32767);
    EXPECT_EQ(InputMagnitude(-32767), 32767);
    EXPECT_EQ(InputMagnitude(32767), 32767);
    EXPECT_EQ(InputMagnitude(-5), 5);
    EXPECT_EQ(InputMagnitude(0), 0);

    int16_t frame[2] = {-32768, 0};
    InputStageFrame(frame);
    EXPECT_EQ(meterFeeds.inputPeak[0], 32767);
    EXPECT_EQ(meterFeeds.inputPeak[1], 0);
}

struct GainCase {
    int16_t y;
    int32_t gain;
    int32_t v32;
    int16_t x16;
};

// The gain stage multiplies by 4 x gain and lets the result wrap.
TEST_F(InputStage, InputGainWraps) {
    // At -10 dB the factor is 4 x 0.316228 = 1.26491: 25905 becomes 32767.5 and just fits, while
    // 25906 becomes 32768.8 and wraps to -32767.2, which ToSample16 rounds down to -32768.
    const GainCase cases[] = {
        {25905, kMinus10Db, 2147452256, 32767},
        {25906, kMinus10Db, -2147432144, -32768},
        {-25906, kMinus10Db, 2147432136, 32767},
        {-25905, kMinus10Db, -2147452264, -32768},
        {8192, INT32_MAX, 2147483640, 32767},
        {8193, INT32_MAX, -2147221512, -32765},
        {-8192, INT32_MAX, INT32_MIN, -32768},
        {-8193, INT32_MAX, 2147221504, 32764},
        {12345, 0, 0, 0},
    };
    for (const GainCase &c : cases) {
        const int32_t v = InputGain(c.y, c.gain);
        EXPECT_EQ(v, c.v32) << c.y << " x " << c.gain;
        EXPECT_EQ(ToSample16(v), c.x16) << c.y << " x " << c.gain;
    }
    // At the start gain the product keeps its sign up to magnitude 25905 and wraps beyond it.
    int32_t last = INT32_MIN;
    // The largest magnitude, 32768 x 1.26491 = 41449, stays below 65536, so a product wraps at
    // most once and its sign is simply flipped. Inside the limit the result must not fall as y
    // rises.
    for (int32_t y = -32768; y <= 32767; y++) {
        const int32_t v = InputGain(static_cast<int16_t>(y), kMinus10Db);
        if (y < -25905)
            ASSERT_GT(v, 0) << y;
        else if (y > 25905)
            ASSERT_LT(v, 0) << y;
        else {
            ASSERT_GE(v, last) << y;
            last = v;
        }
    }
}

TEST_F(InputStage, GainZeroSectionsPassBitExact) {
    std::mt19937 rng(20261222);
    // The level is held to 2^29 to keep the section's sums in range: an overflow would give 0 even
    // with a gain of 0.
    std::uniform_int_distribution<int32_t> level(-(1 << 29), 1 << 29);
    for (const EqCoefficients base : {kParametersAtStart.eq[0], kParametersAtStart.eq[1], k1kHz}) {
        EqSectionState st[3] = {};
        for (int n = 0; n < 20000; n++) {
            const int32_t v = level(rng);
            int32_t out = v;
            for (EqSectionState &s : st)
                out = EqSectionStep(base, &s, out);
            ASSERT_EQ(out, v) << n;
        }
    }
}

// Coefficients are listed as c0, c1, c2, gain and states as x1, x2, y1, y2.
struct SectionCase {
    const char *what;
    EqCoefficients c;
    EqSectionState before;
    int32_t v;
    int32_t out;
    EqSectionState after;
};

// Hand-computed single steps. On overflow the sample leaves as 0, y1 and y2 restart from 0 and
// x1, x2 keep their shift; the largest sum that still fits goes through.
TEST_F(InputStage, SectionStepAndOverflowReset) {
    // In the gain 0.5 case MulHi(2^20, -2^30) is -2^18; subtracted and doubled twice it makes y1 =
    // 2^20. The gain adds 8 x 2^18 = 2^21, and with the input that is 3 x 2^20. In the last case
    // y1 is 2^28 and the gain part 8 x (2^27 - 1) = 2^30 - 8, so an input of 2^30 + 7 reaches
    // INT32_MAX exactly and one more overflows.
    const SectionCase cases[] = {
        {"band-pass, gain 0",
         {-(1 << 30), 0, 0, 0},
         {0, 0, 0, 0},
         1 << 20,
         1 << 20,
         {1 << 20, 0, 1 << 20, 0}},
        {"band-pass, gain 0.5",
         {-(1 << 30), 0, 0, 1 << 30},
         {0, 0, 0, 0},
         1 << 20,
         3 << 20,
         {1 << 20, 0, 1 << 20, 0}},
        {"overflow at the input difference",
         {INT32_MIN, 0, 0, 0},
         {11, INT32_MIN, 5, 7},
         INT32_MAX,
         0,
         {INT32_MAX, 11, 0, 0}},
        {"input difference overflows, later sums fit",
         {INT32_MIN, INT32_MIN, INT32_MAX, 0},
         {11, INT32_MIN, INT32_MIN, INT32_MIN},
         INT32_MAX,
         0,
         {INT32_MAX, 11, 0, 0}},
        {"overflow at the second doubling",
         {0, 0, INT32_MAX, 0},
         {1, 2, INT32_MAX, 3},
         100,
         0,
         {100, 1, 0, 0}},
        {"overflow at the gain doubling",
         {0, 0, 1 << 30, INT32_MAX},
         {0, 0, 1 << 30, 0},
         1,
         0,
         {1, 0, 0, 0}},
        {"overflow adding the input",
         {0, 0, 1 << 30, INT32_MAX},
         {0, 0, 1 << 28, 9},
         (1 << 30) + 8,
         0,
         {(1 << 30) + 8, 0, 0, 0}},
        {"largest sum that fits",
         {0, 0, 1 << 30, INT32_MAX},
         {0, 0, 1 << 28, 9},
         (1 << 30) + 7,
         INT32_MAX,
         {(1 << 30) + 7, 0, 1 << 28, 1 << 28}},
    };
    for (const SectionCase &c : cases) {
        EqSectionState s = c.before;
        EXPECT_EQ(EqSectionStep(c.c, &s, c.v), c.out) << c.what;
        EXPECT_EQ(s.x1, c.after.x1) << c.what;
        EXPECT_EQ(s.x2, c.after.x2) << c.what;
        EXPECT_EQ(s.y1, c.after.y1) << c.what;
        EXPECT_EQ(s.y2, c.after.y2) << c.what;
    }
}

// The section exactly as its steps read, checking each sum in turn and stopping at the first
// that leaves the 32-bit range.
int32_t SectionByTheSteps(const EqCoefficients &c, EqSectionState *s, int32_t v) {
    // The sums are kept in 64 bits, so a result outside the 32-bit range can be seen before it is
    // narrowed.
    auto fits = [](int64_t r) { return r >= INT32_MIN && r <= INT32_MAX; };
    // Clears y1 and y2 alone. x1 and x2 are shifted before the first check, so they keep the new
    // sample on every failure.
    auto fail = [s] {
        s->y1 = s->y2 = 0;
        return 0;
    };
    // Has to read x2 before the shift below overwrites it.
    int64_t acc = MulHi(s->x2, c.c0);
    s->x2 = s->x1;
    s->x1 = v;
    if (!fits(acc -= MulHi(v, c.c0))) return fail();
    if (!fits(acc -= MulHi(s->y2, c.c1))) return fail();
    // The old y2 has been used with c1 by now; from here y2 holds the previous y1, which is what
    // c2 multiplies.
    s->y2 = s->y1;
    if (!fits(acc += MulHi(s->y2, c.c2))) return fail();
    // MulHi divides by 2^32, so two doublings make the coefficients count in units of 2^-30. Each
    // doubling is checked separately.
    if (!fits(acc += acc)) return fail();
    if (!fits(acc += acc)) return fail();
    s->y1 = static_cast<int32_t>(acc);
    int64_t out = MulHi(s->y1, c.gain);
    for (int i = 0; i < 3; i++)
        if (!fits(out += out)) return fail();
    if (!fits(out += v)) return fail();
    return static_cast<int32_t>(out);
}

// Random words weighted toward the extremes, where the checks decide.
TEST_F(InputStage, SectionMatchesItsStepsOnExtremeWords) {
    std::mt19937 rng(3);
    auto word = [&rng] {
        // Three of the eight cases give INT32_MIN, INT32_MAX or a small word between -126 and 122;
        // the other five give a random word shifted right by 0 to 7 bits.
        const uint32_t r = rng();
        switch (r & 7) {
        case 0:
            return INT32_MIN;
        case 1:
            return INT32_MAX;
        case 2:
            return static_cast<int32_t>(r & 0xFF) - 128;
        default:
            return static_cast<int32_t>(rng()) >> (r >> 3 & 7);
        }
    };
    int resets = 0, passes = 0;
    for (int n = 0; n < 200000; n++) {
        const EqCoefficients c = {word(), word(), word(), word()};
        const EqSectionState start = {word(), word(), word(), word()};
        const int32_t v = word();
        EqSectionState a = start, b = start;
        const int32_t out = EqSectionStep(c, &a, v);
        ASSERT_EQ(out, SectionByTheSteps(c, &b, v)) << n;
        ASSERT_TRUE(SameState(a, b)) << n;
        (a.y1 == 0 && a.y2 == 0 && out == 0 ? resets : passes)++;
    }
    // Guards the test itself: both the overflow path and the normal path must have been taken
    // often enough for the comparison to mean something.
    EXPECT_GT(resets, 20000);
    EXPECT_GT(passes, 20000);
}

// A centre-frequency tone through a +10 dB section: a quarter of full scale comes out about
// 3.16 times larger; half of full scale overflows on its peaks, which leave as 0.
TEST_F(InputStage, CentreToneGainAndOverflow) {
    EqCoefficients c = k1kHz;
    c.gain = kPlus10Db;
    for (const double amplitude : {0.25, 0.5}) {
        EqSectionState s = {};
        int overflows = 0;
        double inPeak = 0, outPeak = 0;
        for (int n = 0; n < 44100; n++) {
            const int32_t v = static_cast<int32_t>(
                std::lround(amplitude * 2147483648.0 * std::sin(2 * M_PI * 1000 * n / 44100.0)));
            const int32_t out = EqSectionStep(c, &s, v);
            // A reset shows as a zero output with y1 and y2 both 0. The test on v leaves out
            // samples such as the first, where the input itself is 0.
            if (out == 0 && s.y1 == 0 && s.y2 == 0 && v != 0) overflows++;
            // Peaks are taken from the second half, once the section has settled.
            if (n >= 22050) {
                inPeak = std::max(inPeak, std::fabs(double(v)));
                outPeak = std::max(outPeak, std::fabs(double(out)));
            }
        }
        if (amplitude == 0.25) {
            EXPECT_EQ(overflows, 0);
            EXPECT_NEAR(outPeak / inPeak, std::pow(10.0, 0.5), 0.02);
        } else {
            EXPECT_GT(overflows, 100);
        }
    }
}

// An overflowing section hands 0 to the next one: its x1 takes 0.
TEST_F(InputStage, OverflowFeedsZeroToNextSection) {
    // With y1 and c2 both INT32_MAX, MulHi gives 2^30 - 1; the first doubling, 2^31 - 2, still
    // fits and the second does not. The right channel starts with y1 = 0 and passes its input on.
    processingParameters.eq[0] = {0, 0, INT32_MAX, 0};
    processingParameters.eq[1] = {0, 0, 0, 0};
    for (int ch = 0; ch < 2; ch++) {
        InputChannelState *st = InputStageState(ch);
        st->eq[0] = {1, 2, ch == 0 ? INT32_MAX : 0, 3}; // left overflows at the second doubling
        st->eq[1] = {77, 88, 0, 0};
    }
    int16_t frame[2] = {1000, 1000};
    InputStageFrame(frame);
    const InputChannelState *left = InputStageState(0), *right = InputStageState(1);
    EXPECT_EQ(left->eq[0].y1, 0);
    EXPECT_EQ(left->eq[0].y2, 0);
    EXPECT_EQ(left->eq[1].x1, 0);
    EXPECT_EQ(left->eq[1].x2, 77);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(meterFeeds.eqPeak[0], 0u);
    // The right channel's section passed its input on.
    EXPECT_EQ(right->eq[1].x1, InputGain(999, kMinus10Db));
    EXPECT_EQ(frame[1], ToSample16(InputGain(999, kMinus10Db)));
}

// Bypass freezes the three sections; switching back resumes from the frozen state.
TEST_F(InputStage, BypassFreezesThenResumes) {
    for (EqCoefficients &c : processingParameters.eq)
        c = k1kHz;
    processingParameters.eq[0].gain = kPlus6Db;
    processingParameters.eq[2].gain = -367097422; // -10 dB
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12000, 12000);
    auto feed = [&](int16_t frame[2]) {
        frame[0] = static_cast<int16_t>(noise(rng));
        frame[1] = static_cast<int16_t>(noise(rng));
        InputStageFrame(frame);
    };
    for (int n = 0; n < 300; n++) {
        int16_t f[2];
        feed(f);
    }

    // Copies, not references: the live state goes on changing while these serve as the expected
    // values.
    InputChannelState frozen[2] = {*InputStageState(0), *InputStageState(1)};
    processingParameters.eqBypass = 1;
    meterFeeds.eqPeak[0] = meterFeeds.eqPeak[1] = 0;
    uint32_t gainPeak[2] = {0, 0};
    for (int n = 0; n < 300; n++) {
        int16_t f[2];
        // Draws from a copy of the generator to learn the samples feed is about to use, without
        // advancing the real sequence.
        std::mt19937 peek = rng;
        int16_t in[2] = {static_cast<int16_t>(noise(peek)), static_cast<int16_t>(noise(peek))};
        int32_t dc[2] = {InputStageState(0)->dc, InputStageState(1)->dc};
        feed(f);
        for (int ch = 0; ch < 2; ch++) {
            const int32_t v = InputGain(DcRemove(&dc[ch], in[ch]), kMinus10Db);
            ASSERT_EQ(f[ch], ToSample16(v));
            gainPeak[ch] = std::max(gainPeak[ch], static_cast<uint32_t>(Abs32(v)));
        }
    }
    for (int ch = 0; ch < 2; ch++) {
        EXPECT_EQ(meterFeeds.eqPeak[ch], gainPeak[ch]);
        for (int k = 0; k < kEqSections; k++)
            EXPECT_TRUE(SameState(InputStageState(ch)->eq[k], frozen[ch].eq[k]));
        // DC removal keeps running during bypass, so its estimate is carried over while the
        // section states stay as frozen. Without this the expected samples after the switch back
        // would start from an old estimate.
        frozen[ch].dc = InputStageState(ch)->dc;
    }

    processingParameters.eqBypass = 0;
    for (int n = 0; n < 300; n++) {
        int16_t f[2];
        std::mt19937 peek = rng;
        int16_t in[2] = {static_cast<int16_t>(noise(peek)), static_cast<int16_t>(noise(peek))};
        feed(f);
        for (int ch = 0; ch < 2; ch++) {
            int32_t v = InputGain(DcRemove(&frozen[ch].dc, in[ch]), kMinus10Db);
            for (int k = 0; k < kEqSections; k++)
                v = EqSectionStep(processingParameters.eq[k], &frozen[ch].eq[k], v);
            ASSERT_EQ(f[ch], ToSample16(v)) << n;
        }
    }
    for (int ch = 0; ch < 2; ch++)
        for (int k = 0; k < kEqSections; k++)
            EXPECT_TRUE(SameState(InputStageState(ch)->eq[k], frozen[ch].eq[k]));
}

// -2^31 has no positive magnitude and never raises the post-equaliser peak; each channel uses
// its own gain.
TEST_F(InputStage, MostNegativeWordNeverWinsThePeak) {
    // At INT32_MAX the gain stage turns -8192 into exactly -2^31. Abs32 returns that word
    // unchanged and negative, so it cannot exceed a peak of 0. The right channel's gain of 0 must
    // silence its sample, although the left one is at full gain.
    processingParameters.eqBypass = 1;
    processingParameters.inputGain[0] = INT32_MAX;
    processingParameters.inputGain[1] = 0;
    int16_t frame[2] = {-8192, -8192}; // the first DC-free sample keeps a negative value
    InputStageFrame(frame);
    EXPECT_EQ(meterFeeds.inputPeak[0], 8192);
    EXPECT_EQ(frame[0], -32768);
    EXPECT_EQ(meterFeeds.eqPeak[0], 0u);
    EXPECT_EQ(frame[1], 0);
}

} // namespace
