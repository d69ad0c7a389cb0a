// The band split and the recombination filter from per-phase rings with a fixed-length dot
// product; here they are checked bit for bit against the plain FirQ15 over whole histories, on
// streams loud enough to wrap the sums and saturate the outputs.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "dsp/output_stage.h"
#include "dsp/split.h"

namespace {

// A history that only grows: at(k) is the sample k back, 0 before the stream's first.
struct Stream {
    // The 512 leading zeros let the filters and delays index backwards from the very first sample
    // without leaving the vector.
    std::vector<int16_t> x = std::vector<int16_t>(512, 0);
    // The returned pointer holds only until the next Push on the same stream, which may
    // reallocate; the references push each stream once per frame.
    const int16_t *Push(int16_t v) {
        x.push_back(v);
        return &x.back();
    }
};

int16_t Sat(int v) {
    return static_cast<int16_t>(Sat16(v));
}

// A cascade of low-passes whose taps lie 1, 4 and 16 samples apart. Each upper band is a stage's
// delayed input minus that stage's low-passed output, and the last low-pass output is the bottom
// band.
struct ReferenceSplit {
    Stream x, lp1, lp2, hf, mid1, hfd;
    void Frame(int16_t in, SplitRaw *raw, BandValues *out) {
        const int16_t *xn = x.Push(in);
        const int16_t *l1 = lp1.Push(FirQ15(kSplitKernel, kSplitTaps, xn, 1));
        const int16_t *l2 = lp2.Push(FirQ15(kSplitKernel, kSplitTaps, l1, 4));
        const int16_t lp3 = FirQ15(kSplitKernel, kSplitTaps, l2, 16);
        raw->band[0] = Sat(xn[-6] - l1[0]);
        raw->band[1] = Sat(l1[-26] - l2[0]);
        raw->band[2] = Sat(l2[-98] - lp3);
        raw->band[3] = lp3;
        // The upper bands wait for the slower low stages: band 0 reaches 6 + 114 = 120 samples
        // back in the input, band 1 reaches 26 + 98 = 124 back in the first low-pass output.
        const int16_t *h = hfd.Push(hf.Push(raw->band[0])[-114]);
        const int16_t m1 = mid1.Push(raw->band[1])[-98];
        int16_t est[kPeakFilters];
        for (int f = 0; f < kPeakFilters; f++)
            est[f] = FirQ15(kPeakFilter[f], kPeakTaps, h, 1);
        // Multiplying by 65536 puts a 16-bit sample in the upper half of the word, so -32768
        // becomes exactly INT32_MIN.
        out->hfPeak = HfPeakPick(est) * 65536;
        out->band[0] = est[2] * 65536;
        out->band[1] = m1 * 65536;
        out->band[2] = raw->band[2] * 65536;
        out->band[3] = raw->band[3] * 65536;
    }
};

// Rebuilds from the bottom band upwards. Every sum is saturated before it enters the next history,
// so clipping in a low stage carries into the later filters.
struct ReferenceRecombine {
    Stream bass, low, mid, hf;
    int16_t Frame(const int32_t band[kBands]) {
        const int16_t *b = bass.Push(ToSample16(band[3]));
        const int16_t *l =
            low.Push(Sat(ToSample16(band[2]) + FirQ15(kRecombineKernel, kRecombineTaps, b, 16)));
        const int16_t *m =
            mid.Push(Sat(ToSample16(band[1]) + FirQ15(kRecombineKernel, kRecombineTaps, l, 4)));
        const int16_t *h = hf.Push(ToSample16(band[0]));
        return Sat(FirQ15(kRecombineKernel, kRecombineTaps, m, 1) +
                   FirQ15(kHfRecombineKernel, kHfRecombineTaps, h, 1));
    }
};

// Full-scale noise, runs of the extremes and quiet stretches, so sums wrap and outputs clip.
int16_t Sample(std::mt19937 &rng, int n) {
    // The pattern repeats every 2800 frames; the shift by 8 leaves quiet values of -128 to 127.
    std::uniform_int_distribution<int> any(-32768, 32767);
    switch ((n / 700) % 4) {
    case 0:
        return static_cast<int16_t>(any(rng));
    case 1:
        return (n / 9) % 2 ? int16_t{-32768} : int16_t{32767};
    case 2:
        return static_cast<int16_t>(any(rng) >> 8);
    default:
        return (n / 3) % 2 ? int16_t{-32768} : int16_t{-32767};
    }
}

TEST(Fir, DotMatchesFirQ15) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::vector<int16_t> x(64);
    for (int trial = 0; trial < 20000; trial++) {
        // Every third trial holds only the two extremes, which drives the sums hardest.
        for (int16_t &v : x)
            v = static_cast<int16_t>(trial % 3 ? any(rng) : (any(rng) < 0 ? -32768 : 32767));
        // FirQ15 walks back from the newest sample and FirDot starts at the oldest, so filter f is
        // matched by its mirror image at the opposite end of the table.
        for (int f = 0; f < kPeakFilters; f++)
            ASSERT_EQ(FirDot<kPeakTaps>(kPeakFilter[kPeakFilters - 1 - f], &x[0]),
                      FirQ15(kPeakFilter[f], kPeakTaps, &x[kPeakTaps - 1], 1));
        ASSERT_EQ(FirDot<kHfRecombineTaps>(kHfRecombineKernel, &x[0]),
                  FirQ15(kHfRecombineKernel, kHfRecombineTaps, &x[kHfRecombineTaps - 1], 1));
    }
}

TEST(Fir, SplitMatchesThePlainFilters) {
    std::mt19937 rng(11);
    auto s = std::make_unique<SplitChannelState>();
    ReferenceSplit ref;
    for (int n = 0; n < 20000; n++) {
        const int16_t x = Sample(rng, n);
        SplitRaw raw, refRaw;
        BandValues refOut;
        SplitBands(s.get(), x, &raw);
        ref.Frame(x, &refRaw, &refOut);
        for (int b = 0; b < kBands; b++)
            ASSERT_EQ(raw.band[b], refRaw.band[b]) << b << " at " << n;
    }
    // A fresh state and reference, because SplitFrame also covers the delays and the peak estimate
    // that the raw bands above leave out.
    auto t = std::make_unique<SplitChannelState>();
    ReferenceSplit ref2;
    for (int n = 0; n < 20000; n++) {
        const int16_t x = Sample(rng, n);
        SplitRaw refRaw;
        BandValues out, refOut;
        SplitFrame(t.get(), x, &out);
        ref2.Frame(x, &refRaw, &refOut);
        ASSERT_EQ(out.hfPeak, refOut.hfPeak) << n;
        for (int b = 0; b < kBands; b++)
            ASSERT_EQ(out.band[b], refOut.band[b]) << b << " at " << n;
    }
}

TEST(Fir, RecombineMatchesThePlainFilters) {
    std::mt19937 rng(13);
    auto s = std::make_unique<RecombineChannelState>();
    ReferenceRecombine ref;
    for (int n = 0; n < 20000; n++) {
        int32_t band[kBands];
        // The 350-frame offsets give the bands different signals at the same moment. The low bits
        // exercise the reduction to 16 bits and cannot overflow: 32767 * 65536 + 65535 is exactly
        // INT32_MAX.
        for (int b = 0; b < kBands; b++)
            band[b] = Sample(rng, n + 350 * b) * 65536 + (n & 0xFFFF);
        ASSERT_EQ(RecombineFrame(s.get(), band), ref.Frame(band)) << n;
    }
}

} // namespace
