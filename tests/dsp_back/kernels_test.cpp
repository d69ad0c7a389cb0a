// The block processor's kernels against their plain definitions at every instruction-set level:
// the block FIRs against FirQ15, the output level against OutputLevel, the gain divisions
// (double quotient with a remainder correction, scalar and in arrays) against the 64-bit integer
// division, on random operands and on the ones where a rounded quotient lands next to an
// integer, and the dynamics stages' lane kernels against their plain forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/backend.h"
#include "dsp/blockfir.h"
#include "dsp/dynamics.h"
#include "dsp/fixedpoint.h"
#include "dsp/input_stage.h"
#include "dsp/kernels.h"
#include "dsp/meterfeed.h"
#include "dsp/output_stage.h"
#include "dsp/params.h"
#include "dsp/quotient.h"
#include "dsp/simd.h"
#include "dsp/split.h"

namespace {

class Kernels : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        if (!SimdLevelAvailable(GetParam()))
            GTEST_SKIP() << "this processor lacks level " << SimdLevelName(GetParam());
        SimdSetLevelForTest(GetParam());
    }
    void TearDown() override { SimdSetLevelForTest(-1); }
};

INSTANTIATE_TEST_SUITE_P(Levels, Kernels, ::testing::Range(0, kSimdLevels),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(SimdLevelName(info.param));
                         });

// The names ZRV_SIMD takes, and nothing else.
TEST(SimdLevels, NamesAndTable) {
    const struct {
        const char *text;
        int level;
    } cases[] = {
        {"plain", kSimdPlain}, {"sse41", kSimdSse41}, {"avx2", kSimdAvx2}, {"AVX2", -1}, {"", -1},
        {"sse4.1", -1},        {nullptr, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(SimdLevelFromName(c.text), c.level) << (c.text ? c.text : "(unset)");
    EXPECT_TRUE(SimdLevelAvailable(kSimdPlain));
    EXPECT_FALSE(SimdLevelAvailable(kSimdLevels));
    for (int l = 0; l < kSimdLevels; l++)
        EXPECT_STREQ(kSimdKernels[l].name, SimdLevelName(l));
    // ZRV_SIMD only lowers the level: the best the processor has, unless a lower one is named.
    int best = kSimdPlain;
    for (int l = 0; l < kSimdLevels; l++)
        if (SimdLevelAvailable(l)) best = l;
    EXPECT_EQ(SimdLevelFor(nullptr), best);
    EXPECT_EQ(SimdLevelFor("bogus"), best);
    EXPECT_EQ(SimdLevelFor("plain"), kSimdPlain);
    EXPECT_EQ(SimdLevelFor("sse41"), std::min(best, int{kSimdSse41}));
    EXPECT_EQ(SimdLevelFor("avx2"), best);
    // The level in use is one the processor has, and a cap only lowers it.
    EXPECT_TRUE(SimdLevelAvailable(SimdLevel()));
    const int top = SimdLevel();
    SimdSetLevelForTest(kSimdPlain);
    EXPECT_EQ(SimdLevel(), kSimdPlain);
    EXPECT_EQ(kSimdKernels[SimdLevel()].name, kSimdKernels[kSimdPlain].name);
    SimdSetLevelForTest(kSimdAvx2);
    EXPECT_EQ(SimdLevel(), top);
    SimdSetLevelForTest(-1);
}

int32_t Plain(int32_t threshold, int64_t divisor) {
    return static_cast<int32_t>((int64_t{threshold >> 1} << 32) / divisor);
}

struct FirCase {
    const int16_t *h;
    int taps, stride;
};

// Every filter shape of the chain, every count from 1 to a whole block, on full-scale noise and
// on runs of -32768 (the one product pair whose sum wraps); each with the saturating sum and
// the difference that may follow it, on full-scale operands; and the inter-sample filters with
// their pick.
TEST_P(Kernels, BlockFirIsFirQ15) {
    const FirCase cases[] = {{kSplitKernel, kSplitTaps, 1},
                             {kSplitKernel, kSplitTaps, 4},
                             {kSplitKernel, kSplitTaps, 16},
                             {kRecombineKernel, 15, 16},
                             {kRecombineKernel, 15, 4},
                             {kRecombineKernel, 15, 1},
                             {kHfRecombineKernel, kHfRecombineTaps, 1}};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> any(-32768, 32767);
    constexpr int kReach = 256;
    std::vector<int16_t> x(kReach + kBlockFrames);
    int16_t out[kBlockFrames], diff[kBlockFrames], other[kBlockFrames];
    for (int trial = 0; trial < 60; trial++) {
        for (size_t i = 0; i < x.size(); i++)
            x[i] =
                static_cast<int16_t>(trial % 3 == 1 ? ((i / 5) % 2 ? -32768 : any(rng)) : any(rng));
        for (int16_t &v : other)
            v = static_cast<int16_t>(trial % 4 == 3 ? (any(rng) < 0 ? -32768 : 32767) : any(rng));
        const int count = trial < 20 ? trial + 1 : (trial % 2 ? kBlockFrames : 1000 + trial % 24);
        for (const FirCase &c : cases) {
            const int16_t *in = x.data() + kReach;
            for (int mode = 0; mode < 3; mode++) {
                BlockFir({c.h, c.taps, c.stride, in, count, out, mode == 1 ? other : nullptr,
                          mode == 2 ? other : nullptr, mode == 2 ? diff : nullptr});
                for (int i = 0; i < count; i++) {
                    const int16_t f = FirQ15(c.h, c.taps, in + i, c.stride);
                    ASSERT_EQ(out[i], mode == 1 ? Sat16(other[i] + f) : f)
                        << c.taps << "/" << c.stride << " mode " << mode << " count " << count
                        << " at " << i;
                    if (mode == 2) {
                        ASSERT_EQ(diff[i], Sat16(other[i] - f))
                            << c.taps << "/" << c.stride << " count " << count << " at " << i;
                    }
                }
            }
        }
        static int16_t peak[kBlockFrames], centre[kBlockFrames];
        PeakFir(kPeakFilter, x.data() + kReach, count, peak, centre);
        for (int i = 0; i < count; i++) {
            int16_t est[kPeakFilters];
            for (int f = 0; f < kPeakFilters; f++)
                est[f] = FirQ15(kPeakFilter[f], kPeakTaps, x.data() + kReach + i, 1);
            ASSERT_EQ(peak[i], HfPeakPick(est)) << "count " << count << " at " << i;
            ASSERT_EQ(centre[i], est[2]) << "count " << count << " at " << i;
        }
    }
}

// The inter-sample filters where the vector form folds them (runs whose reach stays within
// +-16096): samples at that bound with the signs of one filter's taps, so that its sum comes
// within 10^4 of 2^30 on either side; random ones up to it; the sign patterns a little past
// the bound (those runs must take the unfolded form, and A and E would leave the range); and
// single samples one past it spread over the block.
TEST_P(Kernels, PeakFirAtTheFoldBound) {
    std::mt19937 rng(23);
    constexpr int kReach = 32, kBound = 16096;
    std::uniform_int_distribution<int> any(-kBound, kBound);
    std::vector<int16_t> x(kReach + kBlockFrames);
    static int16_t peak[kBlockFrames], centre[kBlockFrames];
    for (int trial = 0; trial < 30; trial++) {
        const int f = trial % kPeakFilters, side = (trial / kPeakFilters) % 2 ? -1 : 1;
        for (size_t i = 0; i < x.size(); i++) {
            // Sample n - k of output n carries tap k: the taps' signs repeat every 19 samples.
            const int k = static_cast<int>((kPeakTaps * 1000 + 18 - i) % kPeakTaps);
            const int size = trial < 10 ? kBound : kBound + 1 + (trial % 4) * 95;
            const int sign = side * (kPeakFilter[f][k] < 0 ? -1 : 1);
            x[i] = static_cast<int16_t>(trial < 10 || trial >= 20 ? sign * size : any(rng));
            if (trial >= 14 && trial < 20 && i % 97 == 5)
                x[i] = static_cast<int16_t>(trial % 2 ? kBound + 1 : -kBound - 1);
        }
        const int count = trial % 3 == 2 ? 1000 + trial % 20 : kBlockFrames;
        PeakFir(kPeakFilter, x.data() + kReach, count, peak, centre);
        for (int i = 0; i < count; i++) {
            int16_t est[kPeakFilters];
            for (int g = 0; g < kPeakFilters; g++)
                est[g] = FirQ15(kPeakFilter[g], kPeakTaps, x.data() + kReach + i, 1);
            ASSERT_EQ(peak[i], HfPeakPick(est)) << "trial " << trial << " at " << i;
            ASSERT_EQ(centre[i], est[2]) << "trial " << trial << " at " << i;
        }
    }
}

// The output level of both channels against OutputLevel frame by frame: gains whose lower
// half is at or above 2^15 (where the vector form mends its signed multiply) and below it,
// negative ones and the ends of the range; samples over the whole range, runs of the extremes
// (the clamp on both sides); peaks that start above, below and at a negative word.
TEST_P(Kernels, OutputLevelIsThePlainForm) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<int> any(-32768, 32767);
    const int32_t gains[] = {INT32_MAX,  214748364,  679093956, 0x7FFF8000, 0x7FFF7FFF,
                             0x00008000, 0x00007FFF, 0,         1,          -1,
                             INT32_MIN,  -214748364, 0x40000000};
    static int16_t y[2][kBlockFrames], frames[2 * kBlockFrames + 32];
    const int counts[] = {kBlockFrames, 1, 15, 16, 17, 1000, 0};
    for (int trial = 0; trial < 60; trial++) {
        const int32_t gain = trial < 13 ? gains[trial] : static_cast<int32_t>(rng());
        for (auto &ch : y)
            for (int i = 0; i < kBlockFrames; i++)
                ch[i] = static_cast<int16_t>(
                    trial % 3 == 1 && (i / 7) % 2 ? (any(rng) < 0 ? -32768 : 32767) : any(rng));
        const int count = counts[trial % 7];
        const int32_t start[3] = {0, 0x7FFFFFF0, -5};
        int32_t peak[2] = {start[trial % 3], start[(trial + 1) % 3]};
        int32_t want[2] = {peak[0], peak[1]};
        std::memset(frames, 0x55, sizeof frames);
        BackEndOutputLevel(y[0], y[1], count, gain, peak, frames);
        for (int i = 0; i < count; i++)
            for (int ch = 0; ch < 2; ch++) {
                const int32_t w = OutputLevel(y[ch][i], gain);
                want[ch] = std::max(want[ch], Abs32(w));
                ASSERT_EQ(frames[2 * i + ch], static_cast<int16_t>(w >> 16))
                    << "gain " << gain << " channel " << ch << " at " << i;
            }
        EXPECT_EQ(peak[0], want[0]) << "gain " << gain << " count " << count;
        EXPECT_EQ(peak[1], want[1]) << "gain " << gain << " count " << count;
        EXPECT_EQ(frames[2 * count], 0x5555) << "past the end, count " << count;
    }
}

// The divisors of the chain: at least the threshold (the AGC and the limiter divide by
// max(level, threshold), the compressors by max(...) + 1), up to 2^31.
TEST_P(Kernels, GainQuotientIsTheIntegerDivision) {
    std::mt19937_64 rng(11);
    std::vector<int32_t> thresholds = {
        1, 2, 3, 4, 0x00FFFFFF, 0x03FFFFFF, 1 << 30, INT32_MAX - 1, INT32_MAX};
    for (int i = 0; i < 200; i++)
        thresholds.push_back(static_cast<int32_t>(rng() % INT32_MAX) + 1);
    for (int32_t t : thresholds) {
        const int64_t a = t >> 1;
        std::vector<int32_t> m; // divisor - 1 for the compressors' form, divisor otherwise
        for (int64_t d : {int64_t{t}, int64_t{t} + 1, int64_t{t} + 2, int64_t{1} << 31}) {
            if (d <= INT32_MAX) m.push_back(static_cast<int32_t>(d));
        }
        for (int i = 0; i < 300; i++) {
            int64_t d = t + static_cast<int64_t>(rng() % (int64_t{INT32_MAX} - t + 1));
            // Divisors that leave a remainder of 0, 1 or d - 1: the quotient sits on an
            // integer or just below one, where a rounded double most easily errs.
            if (i % 3 == 0 && a > 0) {
                const int64_t q = 1 + static_cast<int64_t>(rng() % ((a << 32) / t));
                d = std::max<int64_t>(t, (a << 32) / q + static_cast<int64_t>(rng() % 3) - 1);
            }
            if (d >= t && d <= INT32_MAX) m.push_back(static_cast<int32_t>(d));
        }
        for (int32_t d : m) {
            ASSERT_EQ(GainQuotient(t, d), Plain(t, d)) << t << " / " << d;
            ASSERT_EQ(GainQuotient(t, int64_t{d} + 1), Plain(t, int64_t{d} + 1)) << t << " / " << d;
        }
        std::vector<int32_t> q(m.size());
        QuotientLoop(a, m.data(), 0, static_cast<int>(m.size()), q.data());
        for (size_t i = 0; i < m.size(); i++)
            ASSERT_EQ(q[i], Plain(t, m[i])) << t << " / " << m[i];
        QuotientLoop(a, m.data(), 1, static_cast<int>(m.size()), q.data());
        for (size_t i = 0; i < m.size(); i++)
            ASSERT_EQ(q[i], Plain(t, int64_t{m[i]} + 1)) << t << " / " << m[i] << " + 1";
    }
    // A quotient of exactly 2^31 (an even threshold over itself) wraps to -2^31 in both.
    EXPECT_EQ(GainQuotient(1 << 30, 1 << 30), INT32_MIN);
    int32_t m = 1 << 30, q = 0;
    QuotientLoop((1 << 30) >> 1, &m, 0, 1, &q);
    EXPECT_EQ(q, INT32_MIN);
    // Outside the bounds the 64-bit division itself runs.
    EXPECT_EQ(GainQuotient(-7, 5), Plain(-7, 5));
    EXPECT_EQ(GainQuotient(0, 3), 0);
    EXPECT_EQ(GainQuotient(100, 7), Plain(100, 7));
}

// Eight lanes with eight thresholds, frames of divisors.
TEST_P(Kernels, QuotientLanesIsTheIntegerDivision) {
    std::mt19937_64 rng(13);
    constexpr int kRows = 203;
    static int32_t m[kRows][kQuotientLanes], q[kRows][kQuotientLanes];
    for (int trial = 0; trial < 20; trial++) {
        int32_t t[kQuotientLanes], a[kQuotientLanes];
        for (int l = 0; l < kQuotientLanes; l++) {
            t[l] = trial == 0 ? 0x03FFFFFF : static_cast<int32_t>(rng() % INT32_MAX) + 1;
            a[l] = t[l] >> 1;
        }
        for (auto &row : m)
            for (int l = 0; l < kQuotientLanes; l++)
                row[l] = t[l] + static_cast<int32_t>(rng() % (uint64_t{INT32_MAX} - t[l] + 1));
        m[0][3] = INT32_MAX; // + 1: a divisor of 2^31
        QuotientLanes(a, m, 1, kRows, q);
        for (int i = 0; i < kRows; i++)
            for (int l = 0; l < kQuotientLanes; l++)
                ASSERT_EQ(q[i][l], Plain(t[l], int64_t{m[i][l]} + 1))
                    << trial << " " << i << " " << l;
    }
}

// Runs of equal rows, whose quotients the vector forms take from the row before, between rows
// that differ from the one before in a single lane; in place, as the chain divides its levels.
TEST_P(Kernels, QuotientRepeatedRowsInPlace) {
    std::mt19937_64 rng(19);
    constexpr int kRows = 97;
    static int32_t m[kRows][kQuotientLanes], q[kRows][kQuotientLanes];
    for (int trial = 0; trial < 8; trial++) {
        int32_t t[kQuotientLanes], a[kQuotientLanes];
        for (int l = 0; l < kQuotientLanes; l++) {
            t[l] = trial % 2 ? 0x03FFFFFF : static_cast<int32_t>(rng() % INT32_MAX) + 1;
            a[l] = t[l] >> 1;
        }
        for (int i = 0; i < kRows; i++)
            for (int l = 0; l < kQuotientLanes; l++) {
                const bool same = i > 0 && (i % 5 != 0 || l != (i / 5 + trial) % kQuotientLanes);
                m[i][l] = same ? m[i - 1][l]
                               : t[l] + static_cast<int32_t>(rng() % (uint64_t{INT32_MAX} - t[l]));
            }
        std::memcpy(q, m, sizeof m);
        QuotientLanes(a, q, 1, kRows, q);
        for (int i = 0; i < kRows; i++)
            for (int l = 0; l < kQuotientLanes; l++)
                ASSERT_EQ(q[i][l], Plain(t[l], int64_t{m[i][l]} + 1))
                    << trial << " " << i << " " << l;
        // The single-threshold form over the same words, without the + 1.
        const int32_t t0 = trial % 2 ? 0x03FFFFFF : 7;
        for (int i = 0; i < kRows; i++)
            for (int l = 0; l < kQuotientLanes; l++)
                m[i][l] = std::max(m[i][l], t0);
        std::memcpy(q, m, sizeof m);
        QuotientLoop(t0 >> 1, q[0], 0, kRows * kQuotientLanes, q[0]);
        for (int i = 0; i < kRows; i++)
            for (int l = 0; l < kQuotientLanes; l++)
                ASSERT_EQ(q[i][l], Plain(t0, m[i][l])) << trial << " " << i << " " << l;
    }
}

// The combine pass dividing the limiter's levels on the way: gains and minima against the
// plain form's, on levels that rest at the threshold for runs of rows (whose quotients the
// vector forms take from the row before, one row ahead of the scaling), rows that differ in a
// single lane, a level of exactly an even threshold (a gain of 2^31, wrapped), and counts that
// leave a tail of rows or of frames; and with the gains given (a < 0).
TEST_P(Kernels, CombineLanesDividesAsThePlainForm) {
    std::mt19937_64 rng(23);
    static LaneArrays start, plain, vector;
    const int counts[] = {kBlockFrames, 1023, 16, 15, 8, 7, 1, 513};
    for (int trial = 0; trial < 32; trial++) {
        const int count = counts[trial % 8];
        const int32_t t = trial % 3 == 0 ? 0x20000000 : static_cast<int32_t>(rng() % INT32_MAX) + 1;
        const int32_t a = trial % 8 == 6 ? -1 : t >> 1;
        for (int i = 0; i < kBlockFrames; i++)
            for (int l = 0; l < kLanes; l++)
                start.laneGain[i][l] = i % 37 == 3 ? INT32_MIN : static_cast<int32_t>(rng());
        for (int ch = 0; ch < 2; ch++) {
            int32_t *level = start.limiterLevel[ch];
            for (int i = 0; i < kBlockFrames; i++) {
                const int row = i / 8;
                if (a < 0)
                    level[i] = static_cast<int32_t>(rng());
                else if ((row + ch + trial) % 5 < 2)
                    level[i] = t; // at rest
                else if (row % 5 == 2 && i % 8 != (row + trial) % 8)
                    level[i] = level[i - 8]; // the row before, but for one lane
                else
                    level[i] = t + static_cast<int32_t>(rng() % (uint64_t{INT32_MAX} - t + 1));
            }
        }
        int32_t minPlain[kLanes], minVector[kLanes];
        for (int l = 0; l < kLanes; l++)
            minPlain[l] = minVector[l] = l == 5 ? INT32_MIN + 1 : INT32_MAX;
        std::memcpy(&plain, &start, sizeof start);
        std::memcpy(&vector, &start, sizeof start);
        kSimdKernels[kSimdPlain].combineLanes(&plain, count, a, minPlain);
        ::Kernels().combineLanes(&vector, count, a, minVector);
        for (int i = 0; i < kBlockFrames; i++)
            for (int l = 0; l < kLanes; l++)
                ASSERT_EQ(vector.laneGain[i][l], plain.laneGain[i][l])
                    << "trial " << trial << " frame " << i << " lane " << l;
        for (int l = 0; l < kLanes; l++)
            ASSERT_EQ(minVector[l], minPlain[l]) << "trial " << trial << " lane " << l;
    }
}

// The gain control's gate with its envelope at the threshold and one word either side, on
// silence (levels of 0, so the gate rests where it starts) and gain envelopes of both signs:
// the gate is closed only below the threshold, whatever the gain envelope's word.
TEST_P(Kernels, AgcGateAtItsThreshold) {
    static int16_t in[2][kSplitValues][kBlockFrames];
    static LaneArrays plain, vector;
    processingParameters = kParametersAtStart;
    BlockParams p = DynamicsReadParams();
    const int32_t gates[] = {0, -5, 1 << 20, INT32_MIN, INT32_MAX};
    const int32_t envelopes[] = {1 << 20, -(1 << 20), INT32_MIN, INT32_MAX, 0};
    int trial = 0;
    for (int32_t gate : gates)
        for (int32_t envelope : envelopes)
            for (int32_t step : {-1, 0, 1}) {
                if ((gate == INT32_MIN && step < 0) || (gate == INT32_MAX && step > 0)) continue;
                p.gateThreshold = gate + step;
                const int count = trial++ % 2 == 0 ? kBlockFrames : 21;
                AgcState a = {gate, 0, envelope}, b = a;
                kSimdKernels[kSimdPlain].agc(&a, p, in, count, &plain);
                ::Kernels().agc(&b, p, in, count, &vector);
                for (int i = 0; i < count; i++)
                    ASSERT_EQ(vector.agcEnvelopes[i], plain.agcEnvelopes[i])
                        << "gate " << gate << " envelope " << envelope << " step " << step
                        << " frame " << i;
                ASSERT_EQ(b.gateEnvelope, a.gateEnvelope);
                ASSERT_EQ(b.gateClosed, a.gateClosed);
                ASSERT_EQ(b.agcEnvelope, a.agcEnvelope);
            }
    processingParameters = kParametersAtStart;
}

// Quotients whose fraction is near 1/2, where a nearest-integer estimate turns from floor(Q) to
// floor(Q) + 1 and the remainder is about -d / 2, with divisors up to 2^31, where that remainder's
// low word comes closest to d.
TEST_P(Kernels, QuotientNearHalfIsTheIntegerDivision) {
    std::mt19937_64 rng(19);
    constexpr int kRows = 64;
    static int32_t m[kRows][kQuotientLanes], q[kRows][kQuotientLanes];
    for (int trial = 0; trial < 40; trial++) {
        int32_t t[kQuotientLanes], a[kQuotientLanes];
        for (int l = 0; l < kQuotientLanes; l++) {
            t[l] = trial == 0 ? 0x03FFFFFF : static_cast<int32_t>(rng() % INT32_MAX) + 1;
            a[l] = t[l] >> 1;
        }
        for (int i = 0; i < kRows; i++)
            for (int l = 0; l < kQuotientLanes; l++) {
                // d near a * 2^33 / (2k + 1), for k from the smallest quotient up.
                const int64_t n = int64_t{a[l]} << 32;
                const int64_t k = n / (int64_t{1} << 31) + (i < 8 ? i : rng() % 4096);
                int64_t d = 2 * n / (2 * k + 1) + static_cast<int64_t>(rng() % 3) - 1;
                d = std::clamp<int64_t>(d, int64_t{t[l]} + 1, int64_t{1} << 31);
                m[i][l] = static_cast<int32_t>(d - 1);
            }
        QuotientLanes(a, m, 1, kRows, q);
        for (int i = 0; i < kRows; i++)
            for (int l = 0; l < kQuotientLanes; l++)
                ASSERT_EQ(q[i][l], Plain(t[l], int64_t{m[i][l]} + 1))
                    << trial << " " << i << " " << l;
    }
}

// The dynamics stages' lane kernels (the compressors' detectors and envelopes, the HF peak
// chain, the band minima, the limiter's band sums and gain combination, the look-ahead
// outputs) give the plain forms' bits: DynamicsBlock at this level against level 0 from the
// same state, on random words in every parameter (each band its own shift counts, so that a
// lane taking another band's count shows, and the limiter's envelopes theirs), full-scale noise
// with runs of -32768, block lengths that leave every kernel a tail, and lanes silent for
// longer than the look-ahead rings.
TEST_P(Kernels, DynamicsLanesAreThePlainForms) {
    static DynamicsState start, plain, vector;
    static int16_t in[2][kSplitValues][kBlockFrames];
    static int16_t outPlain[2][kBands][kBlockFrames], outVector[2][kBands][kBlockFrames];
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> sample(-32768, 32767), shift(-2, 33);
    auto word = [&rng]() { return static_cast<int32_t>(rng()); };
    DynamicsStart(&start);
    const int counts[] = {kBlockFrames, 1, 7, 1023, 513, kBlockFrames, 2, 999};
    for (int trial = 0; trial < 48; trial++) {
        ProcessingParameters &p = processingParameters;
        p = kParametersAtStart;
        if (trial % 4 != 0) { // every fourth trial keeps the values at start
            p.agcLevel = word(), p.compDrive = word(), p.limiterDrive = word();
            for (int b = 0; b < kBands; b++) {
                p.bandDrive[b] = word(), p.bandGain[b] = word();
                p.bandPrimaryAttack[b] = shift(rng), p.bandPrimaryDecay[b] = shift(rng);
                p.bandSecondaryAttack[b] = shift(rng), p.bandSecondaryDecay[b] = shift(rng);
                if (trial % 8 == 3) p.bandThreshold[b] = b == 2 ? -5 : word() & INT32_MAX;
            }
            p.limiterPrimaryAttack = shift(rng), p.limiterPrimaryDecay = shift(rng);
            p.limiterSecondaryAttack = shift(rng), p.limiterSecondaryDecay = shift(rng);
            if (trial % 8 == 5) p.limiterThreshold = word() & INT32_MAX;
            p.agcBypass = trial % 5 == 1, p.compBypass = trial % 7 == 2;
            p.limitBypass = trial % 6 == 5;
            // Words of -2^31 where the next scaling's input can be -2^31 too (with the runs of
            // -32768): a product of -2^31 by -2^31, whose doubled upper word wraps.
            if (trial % 15 == 5) p.agcLevel = INT32_MIN;
            // The HF band's words too, whose peaks take a chain of their own.
            if (trial % 30 == 11) {
                p.compDrive = INT32_MAX, p.bandDrive[1] = INT32_MIN;
                p.bandDrive[0] = INT32_MIN;
            }
            if (trial % 30 == 26) {
                p.compDrive = INT32_MAX, p.bandDrive[2] = INT32_MAX;
                p.bandGain[2] = INT32_MIN;
                p.bandDrive[0] = INT32_MAX, p.bandGain[0] = INT32_MIN;
            }
            // The first scaling's word at the edge of its 16-bit halves: 2^31 - 2^15, the
            // smallest with an upper half of 2^15 after the signed lower half is taken off,
            // and one below it (the start value, 2^31 - 1, is the largest).
            if (trial % 30 == 17) p.agcLevel = INT32_MAX - 32767;
            if (trial % 30 == 22) p.agcLevel = INT32_MAX - 32768;
            if (trial == 41) p.compDrive = INT32_MAX - 32767;
            // Every make-up gain and the limiter drive positive, so that the values wait for
            // the band gains, with the smallest and the largest such words; once with a band
            // drive of -2^31, which takes the generic lanes; and a make-up gain or the limiter
            // drive of 0, where the values (all 0) do not have their signals' signs.
            if (trial % 8 == 6) {
                for (int b = 0; b < kBands; b++)
                    p.bandGain[b] = (p.bandGain[b] & INT32_MAX) | 1;
                p.limiterDrive = (p.limiterDrive & INT32_MAX) | 1;
                if (trial == 14) p.bandGain[1] = 1, p.limiterDrive = INT32_MAX;
                if (trial == 22) p.bandGain[3] = INT32_MAX, p.limiterDrive = 1;
                if (trial == 38) p.bandDrive[1] = INT32_MIN;
                if (trial == 6) p.bandGain[0] = 0;
                if (trial == 46) p.limiterDrive = 0;
            }
        }
        for (auto &ch : in)
            for (auto &values : ch)
                for (int i = 0; i < kBlockFrames; i++)
                    values[i] = static_cast<int16_t>(
                        trial % 3 == 2 && (i / 9) % 3 == 0 ? -32768 : sample(rng) >> (trial % 5));
        // Two lanes silent over two blocks (513 + 1024 frames, longer than any ring): their
        // marked records leave the rings still marked.
        if (trial % 8 == 4 || trial % 8 == 5)
            for (int i = 0; i < kBlockFrames; i++)
                in[0][2][i] = in[1][4][i] = 0;
        // Two lanes (Bass left, Mid2 right) that cross once and then stay positive for longer
        // than their rings: the marked record leaves still marked, its positive word taking
        // effect, in the middle of a block that runs ahead of it.
        if (trial % 8 == 0 && trial > 0)
            for (int i = 0; i < kBlockFrames; i++)
                in[0][4][i] = in[1][3][i] = static_cast<int16_t>(i == 0 ? -20000 : 20000);
        const int count = counts[trial % 8];
        MeterFeeds feedsPlain{}, feedsVector{};
        std::memcpy(&plain, &start, sizeof start);
        std::memcpy(&vector, &start, sizeof start);
        SimdSetLevelForTest(0);
        DynamicsBlock(&plain, in, count, outPlain, &feedsPlain);
        SimdSetLevelForTest(GetParam());
        DynamicsBlock(&vector, in, count, outVector, &feedsVector);
        for (int ch = 0; ch < 2; ch++)
            for (int b = 0; b < kBands; b++)
                for (int i = 0; i < count; i++)
                    ASSERT_EQ(outVector[ch][b][i], outPlain[ch][b][i])
                        << "trial " << trial << " channel " << ch << " band " << b << " at " << i;
        ASSERT_EQ(std::memcmp(&vector, &plain, sizeof plain), 0) << "state, trial " << trial;
        ASSERT_EQ(std::memcmp(&feedsVector, &feedsPlain, sizeof feedsPlain), 0)
            << "meters, trial " << trial;
        std::memcpy(&start, &plain, sizeof plain); // the next trial goes on from here
    }
    processingParameters = kParametersAtStart;
}

// The input stage at one level on count frames, from start with the meters at feedsStart; the
// channels' state and the meters after it into state and feeds.
void RunInputStage(int level, const InputChannelState start[2], const MeterFeeds &feedsStart,
                   int16_t *frames, int count, InputChannelState state[2], MeterFeeds *feeds) {
    *InputStageState(0) = start[0];
    *InputStageState(1) = start[1];
    meterFeeds = feedsStart;
    kSimdKernels[level].inputStage(frames, count);
    state[0] = *InputStageState(0);
    state[1] = *InputStageState(1);
    *feeds = meterFeeds;
}

// The input stage at this level against the plain form from the same state, frames and words:
// equaliser words at the edges the vector forms rely on (|c0| up to 2^30 and just past it, |g|
// just under 2^29 and at it, INT32_MIN and INT32_MIN + 1) and random ones, states from the
// previous trial or random (so that sections overflow and reset), samples at the extremes and
// in noise, the equaliser bypassed now and then, and block lengths from 0 and 1 (every pass an edge
// pass) to a whole block.
TEST_P(Kernels, InputStageIsThePlainForm) {
    std::mt19937 rng(23);
    auto word = [&rng]() { return static_cast<int32_t>(rng()); };
    const int32_t edges[] = {
        INT32_MIN,     INT32_MIN + 1, -(1 << 29) - 1, -(1 << 29), -(1 << 29) + 1, 0,
        (1 << 29) - 1, 1 << 29,       (1 << 29) + 1,  INT32_MAX,  -15084334,      1043573155,
        2095861227,    534327386,     1160863978,     -367097422};
    auto edgeOr = [&](int32_t other) {
        return rng() % 3 == 0 ? edges[rng() % (sizeof edges / sizeof edges[0])] : other;
    };
    const int counts[] = {kBlockFrames, 1, 2, 7, 8, 9, 10, 11, 13, 999, 1023, 0};
    // Then around the first frames that the AVX2 passes prepare themselves, one at a time or
    // eight at a time.
    const int laterCounts[] = {15, 16, 17, 23, 24, 25};
    static int16_t framesPlain[2 * kBlockFrames], framesVector[2 * kBlockFrames];
    InputChannelState start[2] = {};
    for (int trial = 0; trial < 300; trial++) {
        ProcessingParameters &p = processingParameters;
        p = kParametersAtStart;
        const bool designed = trial % 4 != 3; // words of the equaliser's own range
        for (EqCoefficients &c : p.eq) {
            if (designed) {
                c = {-static_cast<int32_t>(rng() % (1 << 30)), static_cast<int32_t>(rng() >> 2),
                     word(), static_cast<int32_t>(rng() % (1 << 30)) - (1 << 28)};
                if (trial % 8 == 1) c.c0 = edgeOr(c.c0), c.gain = edgeOr(c.gain);
            } else {
                c = {edgeOr(word()), edgeOr(word()), edgeOr(word()), edgeOr(word())};
            }
        }
        p.inputGain[0] = trial % 5 == 0 ? word() : static_cast<int32_t>(rng() % (1 << 29));
        p.inputGain[1] = trial % 7 == 0 ? edgeOr(word()) : static_cast<int32_t>(rng() % (1 << 29));
        p.eqBypass = trial % 11 == 5;
        if (trial % 6 == 2) // a state of random words: the feedback overflows at once
            for (InputChannelState &ch : start) {
                ch.dc = word();
                for (EqSectionState &e : ch.eq)
                    e = {word(), word(), word(), word()};
            }
        const int count = trial < 240 ? counts[trial % 12] : laterCounts[trial % 6];
        const int kind = trial % 4;
        for (int i = 0; i < 2 * count; i++) {
            const int32_t noise = static_cast<int16_t>(rng());
            framesPlain[i] = static_cast<int16_t>(kind == 0   ? (i / 6) % 2 == 0 ? -32768 : 32767
                                                  : kind == 1 ? noise >> (rng() % 8)
                                                              : noise);
        }
        std::memcpy(framesVector, framesPlain, sizeof framesPlain);
        MeterFeeds feedsStart{};
        feedsStart.inputPeak[0] = static_cast<int32_t>(rng() % 20000);
        feedsStart.eqPeak[1] = rng() % 3 == 0 ? 0x80000000u : static_cast<uint32_t>(rng() >> 2);
        InputChannelState plain[2], vector[2];
        MeterFeeds feedsPlain, feedsVector;
        RunInputStage(kSimdPlain, start, feedsStart, framesPlain, count, plain, &feedsPlain);
        RunInputStage(GetParam(), start, feedsStart, framesVector, count, vector, &feedsVector);
        for (int i = 0; i < 2 * count; i++)
            ASSERT_EQ(framesVector[i], framesPlain[i]) << "trial " << trial << " at " << i;
        ASSERT_EQ(std::memcmp(vector, plain, sizeof plain), 0) << "state, trial " << trial;
        ASSERT_EQ(std::memcmp(&feedsVector, &feedsPlain, sizeof feedsPlain), 0)
            << "meters, trial " << trial;
        std::memcpy(start, plain, sizeof plain); // the next trial goes on from here
    }
    processingParameters = kParametersAtStart;
    InputStageResetForTest();
    meterFeeds = MeterFeeds{};
}

// The flat equaliser (every gain 0, the words at start) against the plain form: each section's
// output is its input, and only its feedback runs, with loud input and random states so that the
// feedback overflows and resets, here and there or in runs. The last trials start from rest and
// stay silent long enough for the AVX2 form to take its unchecked rounds again, then turn loud
// at each frame of a round, with each section's own words, so that a first reset (in any
// section) falls among frames that the form would otherwise finish from their input.
TEST_P(Kernels, InputStageFlatEqualiserIsThePlainForm) {
    std::mt19937 rng(29);
    auto word = [&rng]() { return static_cast<int32_t>(rng()); };
    const int counts[] = {kBlockFrames, 999, 25, 24, 16, 9, 1, 0};
    static int16_t framesPlain[2 * kBlockFrames], framesVector[2 * kBlockFrames];
    InputChannelState start[2] = {};
    for (int trial = 0; trial < 128; trial++) {
        const bool burst = trial >= 64;
        ProcessingParameters &p = processingParameters;
        p = kParametersAtStart;
        for (EqCoefficients &c : p.eq) {
            if (trial % 2 == 1 || burst)
                c = {-static_cast<int32_t>(rng() % (1 << 30)), static_cast<int32_t>(rng() >> 2),
                     word(), 0};
            c.gain = 0;
        }
        p.inputGain[0] = trial % 3 == 0 ? word() : static_cast<int32_t>(rng() % (1 << 30));
        p.inputGain[1] = trial % 4 == 0 ? INT32_MAX : static_cast<int32_t>(rng() % (1 << 30));
        if (trial % 3 == 1 && !burst)
            for (InputChannelState &ch : start)
                for (EqSectionState &e : ch.eq)
                    e = {word(), word(), word(), word()};
        if (burst) {
            p.inputGain[0] = p.inputGain[1] = INT32_MAX;
            start[0] = start[1] = InputChannelState{};
        }
        const int count = burst ? kBlockFrames : counts[trial % 8];
        const int loudFrom = 2 * (800 + trial % 8);
        for (int i = 0; i < 2 * count; i++)
            framesPlain[i] =
                static_cast<int16_t>(burst            ? i < loudFrom        ? 0
                                                        : (i / 20) % 2 == 0 ? -32768
                                                                            : 32767
                                     : trial % 4 == 0 ? (i / 10) % 2 == 0 ? -32768 : 32767
                                                      : static_cast<int16_t>(rng()));
        std::memcpy(framesVector, framesPlain, sizeof framesPlain);
        InputChannelState plain[2], vector[2];
        MeterFeeds feeds[2];
        RunInputStage(kSimdPlain, start, MeterFeeds{}, framesPlain, count, plain, &feeds[0]);
        RunInputStage(GetParam(), start, MeterFeeds{}, framesVector, count, vector, &feeds[1]);
        for (int i = 0; i < 2 * count; i++)
            ASSERT_EQ(framesVector[i], framesPlain[i]) << "trial " << trial << " at " << i;
        ASSERT_EQ(std::memcmp(vector, plain, sizeof plain), 0) << "state, trial " << trial;
        ASSERT_EQ(std::memcmp(&feeds[1], &feeds[0], sizeof feeds[0]), 0)
            << "meters, trial " << trial;
        std::memcpy(start, plain, sizeof plain);
    }
    processingParameters = kParametersAtStart;
    InputStageResetForTest();
    meterFeeds = MeterFeeds{};
}

// The edge the fast steps' checks rest on: with c0, c1 and c2 at INT32_MIN a section's second
// sum (m0 - m1 - m2) overflows while the wrapped sum of all four lands back in the doublings'
// range. The words (|c0| > 2^30) must send every level to the form that checks each sum as it
// is formed. From the state below, input gain INT32_MAX and left samples -8192, 0, 6000 give the
// section inputs -2^31, 0 and 1572863992 and band-pass outputs 2^31 - 4 and -2^31 for the first
// two frames; the third frame's second sum is 2^31 + 2^29 + ..., its whole sum 2^32 - 6. In the
// first section, and in the last, whose third frame the vector forms take in a middle pass.
TEST_P(Kernels, InputStageOverflowWithTheSumBackInRange) {
    ProcessingParameters &p = processingParameters;
    for (int k : {0, kEqSections - 1}) {
        p = kParametersAtStart;
        p.inputGain[0] = INT32_MAX;
        for (EqCoefficients &c : p.eq)
            c = {0, 0, 0, 0}; // the other sections pass their input on
        p.eq[k] = {INT32_MIN, INT32_MIN, INT32_MIN, 0};
        InputChannelState start[2] = {};
        start[0].eq[k] = {-(INT32_MAX - 5), INT32_MIN, -((1 << 30) - 2), 0};
        static int16_t framesPlain[2 * 32], framesVector[2 * 32];
        for (int count : {3, 16, 32}) {
            std::memset(framesPlain, 0, sizeof framesPlain);
            framesPlain[0] = -8192, framesPlain[2] = 0, framesPlain[4] = 6000;
            std::memcpy(framesVector, framesPlain, sizeof framesPlain);
            InputChannelState plain[2], vector[2];
            MeterFeeds feeds;
            RunInputStage(kSimdPlain, start, MeterFeeds{}, framesPlain, count, plain, &feeds);
            RunInputStage(GetParam(), start, MeterFeeds{}, framesVector, count, vector, &feeds);
            EXPECT_EQ(plain[0].eq[k].y1, 0) << "the section resets";
            for (int i = 0; i < 2 * count; i++)
                ASSERT_EQ(framesVector[i], framesPlain[i])
                    << "section " << k << ", count " << count << " at " << i;
            ASSERT_EQ(std::memcmp(vector, plain, sizeof plain), 0)
                << "state, section " << k << ", count " << count;
        }
    }
    processingParameters = kParametersAtStart;
    InputStageResetForTest();
    meterFeeds = MeterFeeds{};
}

} // namespace
