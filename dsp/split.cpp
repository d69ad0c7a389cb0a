// Band split: three low-passes from one kernel, their differences as bands, and the HF band's
// inter-sample peak.
#include "dsp/split.h"

#include "dsp/fixedpoint.h"

const int16_t kSplitKernel[kSplitTaps] = {660,  1161, 1926, 2754, 3501, 4023, 4210,
                                          4023, 3501, 2754, 1926, 1161, 660};

// A and E, B and D are each other's reverse: fractional delays either side of C's 9 samples.
const int16_t kPeakFilter[kPeakFilters][kPeakTaps] = {
    {716, -453, 510, -442, 228, 208, -986, 2422, -5686, 23788, 17112, -6329, 3516, -2072, 1165,
     -557, 160, 83, -275},
    {1735, -647, 821, -969, 1036, -955, 618, 236, -2648, 28391, 9633, -5010, 3387, -2391, 1660,
     -1089, 649, -329, 303},
    {-148, -580, 882, -1221, 1585, -1939, 2259, -2511, 2674, 30037, 2674, -2511, 2259, -1939, 1585,
     -1221, 882, -580, -148},
    {303, -329, 649, -1089, 1660, -2391, 3387, -5010, 9633, 28391, -2648, 236, 618, -955, 1036,
     -969, 821, -647, 1735},
    {-275, 83, 160, -557, 1165, -2072, 3516, -6329, 17112, 23788, -5686, 2422, -986, 208, 228, -442,
     510, -453, 716},
};

// The split kernel is symmetric, so it serves reversed as it stands; A..E reversed are E..A.
void SplitBands(SplitChannelState *s, int16_t x16, SplitRaw *raw) {
    const int16_t *x = HistoryPush(&s->x, x16);
    const int16_t lp1 = FirDot<kSplitTaps>(kSplitKernel, x - (kSplitTaps - 1));
    const int16_t lp2 = FirDot<kSplitTaps>(kSplitKernel, PhasePush<kSplitTaps>(&s->lp1, lp1));
    const int16_t lp3 = FirDot<kSplitTaps>(kSplitKernel, PhasePush<kSplitTaps>(&s->lp2, lp2));
    // HF subtracts at the kernel's centre; Mid1 and Mid2 two samples beyond theirs (24, 96).
    raw->band[0] = static_cast<int16_t>(Sat16(x[-6] - lp1));
    raw->band[1] = static_cast<int16_t>(Sat16(HistoryPush(&s->lp1Delay, lp1)[-26] - lp2));
    raw->band[2] = static_cast<int16_t>(Sat16(HistoryPush(&s->lp2Delay, lp2)[-98] - lp3));
    raw->band[3] = lp3;
}

void SplitFrame(SplitChannelState *s, int16_t x16, BandValues *out) {
    SplitRaw raw;
    SplitBands(s, x16, &raw);
    const int16_t hfd = HistoryPush(&s->hf, raw.band[0])[-kHfAlignDelay];
    const int16_t mid1 = HistoryPush(&s->mid1, raw.band[1])[-kMid1AlignDelay];
    const int16_t *h = HistoryPush(&s->hfd, hfd) - (kPeakTaps - 1);
    int16_t est[kPeakFilters];
    for (int f = 0; f < kPeakFilters; f++)
        est[f] = FirDot<kPeakTaps>(kPeakFilter[kPeakFilters - 1 - f], h);
    out->hfPeak = WrapShl(HfPeakPick(est), 16);
    out->band[0] = WrapShl(est[2], 16);
    out->band[1] = WrapShl(mid1, 16);
    out->band[2] = WrapShl(raw.band[2], 16);
    out->band[3] = WrapShl(raw.band[3], 16);
}
