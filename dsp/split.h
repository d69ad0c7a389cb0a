#pragma once
// Band split into HF, Mid1, Mid2 and Bass with three complementary linear-phase low-passes (one
// 13-tap kernel at full rate, spread 4 apart and spread 16 apart), the alignment delays of the
// upper bands, and the HF band's peak between samples from five fractional-delay filters.
#include <cstdint>

#include "dsp/bands.h"

constexpr int kSplitTaps = 13;
constexpr int kPeakTaps = 19;
constexpr int kPeakFilters = 5; // A..E, sampling the band about 0.2 sample apart around C
constexpr int kHfAlignDelay = 114;
constexpr int kMid1AlignDelay = 98;

extern const int16_t kSplitKernel[kSplitTaps];
extern const int16_t kPeakFilter[kPeakFilters][kPeakTaps];

struct SplitChannelState {
    History16<16> x;          // equalised input; reach 12 and the 6-sample HF read
    PhaseHistory<4, 16> lp1;  // LP1 for the stride-4 filter
    History16<32> lp1Delay;   // the 26-sample Mid1 read
    PhaseHistory<16, 16> lp2; // LP2 for the stride-16 filter
    History16<128> lp2Delay;  // the 98-sample Mid2 read
    History16<128> hf;        // HF alignment delay
    History16<128> mid1;      // Mid1 alignment delay
    History16<32> hfd;        // delayed HF for the inter-sample filters
};

// The four bands before alignment, sample16: band[0] HF, 1 Mid1, 2 Mid2, 3 Bass.
struct SplitRaw {
    int16_t band[kBands];
};

// The complementary split of one sample16 (each band a delayed low-pass minus the next one).
void SplitBands(SplitChannelState *s, int16_t x16, SplitRaw *raw);

// The extreme of the five inter-sample estimates on the side of C's sign (i[2] is C): the
// largest when C >= 0, else the smallest. Both are taken and one chosen, so that a loop over
// frames vectorises.
inline int32_t HfPeakPick(const int16_t i[kPeakFilters]) {
    const int32_t hi = std::max({i[0], i[1], i[2], i[3], i[4]});
    const int32_t lo = std::min({i[0], i[1], i[2], i[3], i[4]});
    return i[2] >= 0 ? hi : lo;
}

// Audio thread. Stage 6 for one channel: split, align, estimate the HF peak and hand the five
// values on as sample32.
void SplitFrame(SplitChannelState *s, int16_t x16, BandValues *out);
