// The block processor's kernels against their plain definitions at every instruction-set level:
// the block FIRs against FirQ15, the gain divisions (double quotient with a remainder
// correction, scalar and in arrays) against the 64-bit integer division, on random operands
// and on the ones where a rounded quotient lands next to an integer, and the dynamics stages'
// lane kernels against their plain forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp/blockfir.h"
#include "dsp/dynamics.h"
#include "dsp/fixedpoint.h"
#include "dsp/kernels.h"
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
// on runs of -32768 (the one product pair whose sum wraps).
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
    int16_t out[kBlockFrames];
    for (int trial = 0; trial < 60; trial++) {
        for (size_t i = 0; i < x.size(); i++)
            x[i] =
                static_cast<int16_t>(trial % 3 == 1 ? ((i / 5) % 2 ? -32768 : any(rng)) : any(rng));
        const int count = trial < 20 ? trial + 1 : (trial % 2 ? kBlockFrames : 1000 + trial % 24);
        for (const FirCase &c : cases) {
            BlockFir(c.h, c.taps, c.stride, x.data() + kReach, count, out);
            for (int i = 0; i < count; i++)
                ASSERT_EQ(out[i], FirQ15(c.h, c.taps, x.data() + kReach + i, c.stride))
                    << c.taps << "/" << c.stride << " count " << count << " at " << i;
        }
        static int16_t est[kBlockFirMultiple][kBlockFrames];
        BlockFir5(kPeakFilter, x.data() + kReach, count, est);
        for (int f = 0; f < kPeakFilters; f++)
            for (int i = 0; i < count; i++)
                ASSERT_EQ(est[f][i], FirQ15(kPeakFilter[f], kPeakTaps, x.data() + kReach + i, 1))
                    << f << " count " << count << " at " << i;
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
            if (trial % 30 == 11) p.compDrive = INT32_MAX, p.bandDrive[1] = INT32_MIN;
            if (trial % 30 == 26) {
                p.compDrive = INT32_MAX, p.bandDrive[2] = INT32_MAX;
                p.bandGain[2] = INT32_MIN;
            }
            // The first scaling's word at the edge of its 16-bit halves: 2^31 - 2^15, the
            // smallest with an upper half of 2^15 after the signed lower half is taken off,
            // and one below it (the start value, 2^31 - 1, is the largest).
            if (trial % 30 == 17) p.agcLevel = INT32_MAX - 32767;
            if (trial % 30 == 22) p.agcLevel = INT32_MAX - 32768;
            if (trial == 41) p.compDrive = INT32_MAX - 32767;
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

} // namespace
