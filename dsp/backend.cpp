// Stages 6 to 14 over a block, stage by stage: the band split filters every frame of the block
// through each of its filters in turn, the dynamics stages follow (dynamics.cpp), then the
// recombination filters and the output level. The split and the recombination feed only
// forward, so working them over the block gives the frame loop's results exactly. The stage
// state lives here, one instance for the program, never reset while it runs.
#include "dsp/backend.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dsp/blockfir.h"
#include "dsp/dynamics.h"
#include "dsp/kernels.h"
#include "dsp/lanes.h"
#include "dsp/meterfeed.h"
#include "dsp/output_stage.h"
#include "dsp/split.h"
#include "dsp/vectorloops.h"

// The split's histories per channel, each as long as its furthest read.
struct SplitLines {
    BlockLine<12> x;                  // LP1's reach; the HF band reads 6 back
    BlockLine<48> lp1;                // LP2's reach (12 x 4); Mid1 reads 26 back
    BlockLine<192> lp2;               // LP3's reach (12 x 16); Mid2 reads 98 back
    BlockLine<kHfAlignDelay + 18> hf; // the inter-sample filters' reach behind the delay
    BlockLine<kMid1AlignDelay> mid1;  // the alignment delay
};

// The recombination's histories per channel.
struct RecombineLines {
    BlockLine<224> bass; // 14 x 16
    BlockLine<56> low;   // 14 x 4
    BlockLine<14> mid;
    BlockLine<32> hf;
};

static SplitLines splitLines[2];
static DynamicsState dynamics = [] {
    DynamicsState s;
    DynamicsStart(&s);
    return s;
}();
static RecombineLines recombineLines[2];

// Work arrays of one block: the split's values, the inter-sample estimates, the look-ahead
// outputs and one filter output, all sample16.
static int16_t splitValues[2][kSplitValues][kBlockFrames];
static int16_t estimates[kBlockFirMultiple][kBlockFrames];
static int16_t bandOut[2][kBands][kBlockFrames];
static int16_t filtered[kBlockFrames];
static int32_t words[kBlockFrames]; // the output words as sample32

// Element-wise steps between the filters (see vectorloops.h).
ZRV_LOOP_BODY static void SatDiffLoopBody(const int16_t *a, const int16_t *b, int count,
                                          int16_t *out) {
    for (int i = 0; i < count; i++)
        out[i] = static_cast<int16_t>(Sat16(a[i] - b[i]));
}

void SatDiffPlain(const int16_t *a, const int16_t *b, int count, int16_t *out) {
    SatDiffLoopBody(a, b, count, out);
}
#if defined(__x86_64__)
ZRV_LOOP_SSE41 void SatDiffSse41(const int16_t *a, const int16_t *b, int count, int16_t *out) {
    SatDiffLoopBody(a, b, count, out);
}
ZRV_LOOP_AVX2 void SatDiffAvx2(const int16_t *a, const int16_t *b, int count, int16_t *out) {
    SatDiffLoopBody(a, b, count, out);
}
#endif

ZRV_LOOP_BODY static void SatSumLoopBody(const int16_t *a, const int16_t *b, int count,
                                         int16_t *out) {
    for (int i = 0; i < count; i++)
        out[i] = static_cast<int16_t>(Sat16(a[i] + b[i]));
}

void SatSumPlain(const int16_t *a, const int16_t *b, int count, int16_t *out) {
    SatSumLoopBody(a, b, count, out);
}
#if defined(__x86_64__)
ZRV_LOOP_SSE41 void SatSumSse41(const int16_t *a, const int16_t *b, int count, int16_t *out) {
    SatSumLoopBody(a, b, count, out);
}
ZRV_LOOP_AVX2 void SatSumAvx2(const int16_t *a, const int16_t *b, int count, int16_t *out) {
    SatSumLoopBody(a, b, count, out);
}
#endif

// The HF peak, the HF signal (filter C) and the delayed Mid1 as the split's first three values.
static void PeakLoopTail(const int16_t est[kBlockFirMultiple][kBlockFrames], const int16_t *mid1,
                         int from, int count, int16_t out[kSplitValues][kBlockFrames]) {
    for (int i = from; i < count; i++) {
        const int16_t e[kPeakFilters] = {est[0][i], est[1][i], est[2][i], est[3][i], est[4][i]};
        out[0][i] = static_cast<int16_t>(HfPeakPick(e));
        out[1][i] = e[2];
        out[2][i] = mid1[i];
    }
}

int PeakPickPlain(const int16_t est[kBlockFirMultiple][kBlockFrames], const int16_t *mid1,
                  int count, int16_t out[kSplitValues][kBlockFrames]) {
    PeakLoopTail(est, mid1, 0, count, out);
    return count;
}

#if defined(__x86_64__)
// HfPeakPick on sixteen frames at a time: the largest and the smallest estimate, the largest
// kept where C is not negative.
ZRV_TARGET_AVX2 int PeakPickAvx2(const int16_t est[kBlockFirMultiple][kBlockFrames],
                                 const int16_t *mid1, int count,
                                 int16_t out[kSplitValues][kBlockFrames]) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i e[kPeakFilters];
#pragma GCC unroll 5
        for (int f = 0; f < kPeakFilters; f++)
            e[f] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(&est[f][i]));
        __m256i hi = e[0], lo = e[0];
#pragma GCC unroll 4
        for (int f = 1; f < kPeakFilters; f++) {
            hi = _mm256_max_epi16(hi, e[f]);
            lo = _mm256_min_epi16(lo, e[f]);
        }
        const __m256i negative = _mm256_cmpgt_epi16(_mm256_setzero_si256(), e[2]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(&out[0][i]),
                            _mm256_blendv_epi8(hi, lo, negative));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(&out[1][i]), e[2]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(&out[2][i]),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(mid1 + i)));
    }
    return i;
}

// No SSE4.1 form of its own: the pick is cheap beside the filters around it.
int PeakPickSse41(const int16_t est[kBlockFirMultiple][kBlockFrames], const int16_t *mid1,
                  int count, int16_t out[kSplitValues][kBlockFrames]) {
    return PeakPickPlain(est, mid1, count, out);
}
#endif

static void PeakLoop(const int16_t *mid1, int count, int16_t out[kSplitValues][kBlockFrames]) {
    PeakLoopTail(estimates, mid1, Kernels().peakPick(estimates, mid1, count, out), count, out);
}

// Stage 14's output level on y = Sat16(a + b): the sample32 words into w, and their peak.
ZRV_LOOP_BODY static int32_t OutputLevelLoopBody(const int16_t *a, const int16_t *b, int count,
                                                 int32_t outputGain, int32_t peak, int32_t *w) {
    for (int i = 0; i < count; i++) {
        w[i] = OutputLevel(static_cast<int16_t>(Sat16(a[i] + b[i])), outputGain);
        // Signed comparison: -2^31 never wins (the clamp keeps w away from it anyway).
        peak = std::max(peak, Abs32(w[i]));
    }
    return peak;
}

int32_t OutputLevelPlain(const int16_t *a, const int16_t *b, int count, int32_t outputGain,
                         int32_t peak, int32_t *w) {
    return OutputLevelLoopBody(a, b, count, outputGain, peak, w);
}
#if defined(__x86_64__)
ZRV_LOOP_AVX2 int32_t OutputLevelAvx2(const int16_t *a, const int16_t *b, int count,
                                      int32_t outputGain, int32_t peak, int32_t *w) {
    return OutputLevelLoopBody(a, b, count, outputGain, peak, w);
}
ZRV_LOOP_SSE41 int32_t OutputLevelSse41(const int16_t *a, const int16_t *b, int count,
                                        int32_t outputGain, int32_t peak, int32_t *w) {
    return OutputLevelLoopBody(a, b, count, outputGain, peak, w);
}
#endif

// Stage 6 for one channel: the three low-passes, the band differences, the delays and the HF
// band's peak between samples, into splitValues[ch] (HF peak, HF, Mid1, Mid2, Bass).
static void SplitBlock(int ch, const int16_t *frames, int count) {
    const SimdKernels &k = Kernels();
    SplitLines &l = splitLines[ch];
    int16_t(*out)[kBlockFrames] = splitValues[ch];
    int16_t *x = l.x.Now(), *lp1 = l.lp1.Now(), *lp2 = l.lp2.Now();
    int16_t *lp3 = out[4];
    for (int i = 0; i < count; i++)
        x[i] = frames[2 * i + ch];
    BlockFir(kSplitKernel, kSplitTaps, 1, x, count, lp1);
    BlockFir(kSplitKernel, kSplitTaps, 4, lp1, count, lp2);
    BlockFir(kSplitKernel, kSplitTaps, 16, lp2, count, lp3);
    int16_t *hf = l.hf.Now(), *mid1 = l.mid1.Now();
    // HF subtracts at the kernel's centre; Mid1 and Mid2 two samples beyond theirs (24, 96).
    k.satDiff(x - 6, lp1, count, hf);
    k.satDiff(lp1 - 26, lp2, count, mid1);
    k.satDiff(lp2 - 98, lp3, count, out[3]);
    BlockFir5(kPeakFilter, hf - kHfAlignDelay, count, estimates);
    PeakLoop(mid1 - kMid1AlignDelay, count, out);
    BlockLineAdvance(&l.x, count);
    BlockLineAdvance(&l.lp1, count);
    BlockLineAdvance(&l.lp2, count);
    BlockLineAdvance(&l.hf, count);
    BlockLineAdvance(&l.mid1, count);
}

// Stages 13 and 14 for one channel: Bass smoothed into Mid2, that into Mid1, that at full rate
// plus the HF high-pass; then the output level, the peak and the output word.
static void RecombineBlock(int ch, int16_t bands[2][kBands][kBlockFrames], int16_t *frames,
                           int count, int32_t outputGain, uint32_t *outputPeak) {
    const SimdKernels &k = Kernels();
    RecombineLines &l = recombineLines[ch];
    const int16_t(*band)[kBlockFrames] = bands[ch];
    int16_t *bass = l.bass.Now(), *low = l.low.Now(), *mid = l.mid.Now(), *hf = l.hf.Now();
    std::memcpy(bass, band[3], count * sizeof bass[0]);
    std::memcpy(hf, band[0], count * sizeof hf[0]);
    BlockFir(kRecombineKernel, kRecombineTaps, 16, bass, count, filtered);
    k.satSum(band[2], filtered, count, low);
    BlockFir(kRecombineKernel, kRecombineTaps, 4, low, count, filtered);
    k.satSum(band[1], filtered, count, mid);
    BlockFir(kRecombineKernel, kRecombineTaps, 1, mid, count, filtered);
    int16_t *midOut = bands[ch][1]; // Mid1 is used up: its slot takes the mid output
    std::memcpy(midOut, filtered, count * sizeof midOut[0]);
    BlockFir(kHfRecombineKernel, kHfRecombineTaps, 1, hf, count, filtered);
    *outputPeak = static_cast<uint32_t>(k.outputLevel(filtered, midOut, count, outputGain,
                                                      static_cast<int32_t>(*outputPeak), words));
    for (int i = 0; i < count; i++)
        frames[2 * i + ch] = static_cast<int16_t>(words[i] >> 16);
    BlockLineAdvance(&l.bass, count);
    BlockLineAdvance(&l.low, count);
    BlockLineAdvance(&l.mid, count);
    BlockLineAdvance(&l.hf, count);
}

void BackEndBlock(int16_t *frames, int count) {
    for (int ch = 0; ch < 2; ch++)
        SplitBlock(ch, frames, count);
    DynamicsBlock(&dynamics, splitValues, count, bandOut, &meterFeeds);
    const int32_t outputGain = ParamLoad(processingParameters.outputGain);
    for (int ch = 0; ch < 2; ch++)
        RecombineBlock(ch, bandOut, frames, count, outputGain, &meterFeeds.outputPeak[ch]);
}

// What one group of a block hands the next: the parameter words, the dynamics stages' arrays
// and the look-ahead outputs.
struct StageCarry {
    BlockParams params;
    LaneArrays lanes;
    int16_t bandOut[2][kBands][kBlockFrames];
};

static StageCarry carries[kStageCarrySlots];

StageCarry *StageCarrySlot(int slot) {
    return &carries[slot];
}

void BackEndGroup(int group, int16_t *frames, int count, StageCarry *carry) {
    switch (group) {
    case 1:
        for (int ch = 0; ch < 2; ch++)
            SplitBlock(ch, frames, count);
        carry->params = DynamicsReadParams();
        DynamicsFront(&dynamics, carry->params, splitValues, count, &carry->lanes, &meterFeeds);
        break;
    case 2:
        DynamicsBack(&dynamics, carry->params, count, &carry->lanes, carry->bandOut, &meterFeeds);
        break;
    default: {
        const int32_t outputGain = ParamLoad(processingParameters.outputGain);
        for (int ch = 0; ch < 2; ch++)
            RecombineBlock(ch, carry->bandOut, frames, count, outputGain,
                           &meterFeeds.outputPeak[ch]);
        break;
    }
    }
}

void BackEndFrame(int16_t frame[2]) {
    BackEndBlock(frame, 1);
}

void BackEndResetForTest() {
    std::memset(splitLines, 0, sizeof splitLines);
    std::memset(recombineLines, 0, sizeof recombineLines);
    DynamicsStart(&dynamics);
}
