// Band split: kernel tables, the worked impulse and DC values, band routing of tones, the HF
// peak choice and the alignment delays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "dsp/output_stage.h"
#include "dsp/split.h"

namespace {

int TapSum(const int16_t *h, int n) {
    return std::accumulate(h, h + n, 0);
}

TEST(Split, KernelTables) {
    EXPECT_EQ(TapSum(kSplitKernel, kSplitTaps), 32260);
    const int peakSums[kPeakFilters] = {33108, 34431, 32039, 34431, 33108};
    for (int f = 0; f < kPeakFilters; f++)
        EXPECT_EQ(TapSum(kPeakFilter[f], kPeakTaps), peakSums[f]) << f;
    for (int k = 0; k < kPeakTaps; k++) {
        EXPECT_EQ(kPeakFilter[3][k], kPeakFilter[1][kPeakTaps - 1 - k]) << k; // D = B reversed
        EXPECT_EQ(kPeakFilter[4][k], kPeakFilter[0][kPeakTaps - 1 - k]) << k; // E = A reversed
        EXPECT_EQ(kPeakFilter[2][k], kPeakFilter[2][kPeakTaps - 1 - k]) << k;
    }
    for (int k = 0; k < kSplitTaps; k++)
        EXPECT_EQ(kSplitKernel[k], kSplitKernel[kSplitTaps - 1 - k]);
    EXPECT_EQ(TapSum(kRecombineKernel, kRecombineTaps), 32746);
    EXPECT_EQ(TapSum(kHfRecombineKernel, kHfRecombineTaps), 110);
}

// An impulse of 10000: HF(6) = 10000 - LP1(6) = 10000 - 1284, elsewhere -2 * ((h[k] * 10000) >>
// 16).
TEST(Split, ImpulseIntoHf) {
    auto s = std::make_unique<SplitChannelState>();
    for (int n = 0; n < 40; n++) {
        SplitRaw raw;
        SplitBands(s.get(), n == 0 ? 10000 : 0, &raw);
        int expected = 0;
        if (n == 6)
            expected = 8716;
        else if (n < kSplitTaps)
            expected = -2 * ((kSplitKernel[n] * 10000) >> 16);
        ASSERT_EQ(raw.band[0], expected) << n;
    }
    auto t = std::make_unique<SplitChannelState>();
    SplitRaw first;
    SplitBands(t.get(), 10000, &first);
    EXPECT_EQ(first.band[0], -200);
}

// A constant 10000 settles to LP1 9844, LP2 9690, LP3 9538: the bands 156, 154, 152 and 9538,
// which add up to the input exactly.
TEST(Split, ConstantSettlesAndBandsAddUp) {
    auto s = std::make_unique<SplitChannelState>();
    SplitRaw raw;
    for (int n = 0; n < 400; n++)
        SplitBands(s.get(), 10000, &raw);
    EXPECT_EQ(raw.band[0], 156);
    EXPECT_EQ(raw.band[1], 154);
    EXPECT_EQ(raw.band[2], 152);
    EXPECT_EQ(raw.band[3], 9538);
    EXPECT_EQ(raw.band[0] + raw.band[1] + raw.band[2] + raw.band[3], 10000);
}

struct RouteCase {
    double hz;
    int band;
};

TEST(Split, TonesFallIntoTheirBands) {
    const RouteCase cases[] = {{100, 3}, {1000, 1}, {5000, 0}};
    for (const RouteCase &c : cases) {
        auto s = std::make_unique<SplitChannelState>();
        double energy[kBands] = {};
        for (int n = 0; n < 12000; n++) {
            SplitRaw raw;
            const double x = 10000 * std::sin(2 * M_PI * c.hz * n / 44100);
            SplitBands(s.get(), static_cast<int16_t>(std::lround(x)), &raw);
            if (n >= 4000)
                for (int b = 0; b < kBands; b++)
                    energy[b] += double(raw.band[b]) * raw.band[b];
        }
        EXPECT_EQ(std::max_element(energy, energy + kBands) - energy, c.band) << c.hz;
    }
}

struct PeakCase {
    int16_t est[kPeakFilters]; // A, B, C, D, E
    int32_t expected;
};

TEST(Split, HfPeakTakesTheExtremeOnTheSideOfC) {
    const PeakCase cases[] = {
        {{-100, -300, -200, 50, 10}, -300},
        {{-100, -300, 0, 50, 10}, 50}, // C = 0 counts as positive
        {{100, 300, 200, 250, -10}, 300},
        {{5, 4, 3, 2, 1}, 5},
        {{-5, -4, -3, -2, -6}, -6},
    };
    for (const PeakCase &c : cases)
        EXPECT_EQ(HfPeakPick(c.est), c.expected) << c.est[2];
}

// SplitFrame delays Mid1 by 98 and HF by 114 plus the 9 of the centre inter-sample filter;
// Mid2 and Bass go straight on. Everything leaves as sample32.
TEST(Split, AlignmentDelays) {
    auto raw = std::make_unique<SplitChannelState>();
    auto aligned = std::make_unique<SplitChannelState>();
    constexpr int kFrames = 600;
    SplitRaw r[kFrames];
    BandValues out[kFrames];
    for (int n = 0; n < kFrames; n++) {
        const int16_t x = n == 0 ? 10000 : 0;
        SplitBands(raw.get(), x, &r[n]);
        SplitFrame(aligned.get(), x, &out[n]);
    }
    int hfMax = 0;
    for (int n = 0; n < kFrames; n++) {
        EXPECT_EQ(out[n].band[1], n >= 98 ? r[n - 98].band[1] * 65536 : 0) << n;
        EXPECT_EQ(out[n].band[2], r[n].band[2] * 65536) << n;
        EXPECT_EQ(out[n].band[3], r[n].band[3] * 65536) << n;
        EXPECT_EQ(out[n].band[0] & 0xFFFF, 0);
        if (out[n].band[0] > out[hfMax].band[0]) hfMax = n;
        // The peak lies on C's side and is at least as far out.
        if (out[n].band[0] >= 0)
            EXPECT_GE(out[n].hfPeak, out[n].band[0]) << n;
        else
            EXPECT_LE(out[n].hfPeak, out[n].band[0]) << n;
    }
    EXPECT_EQ(hfMax, 6 + 114 + 9);
    for (int n = 0; n < 114; n++)
        EXPECT_EQ(out[n].band[0], 0) << n;
}

} // namespace
