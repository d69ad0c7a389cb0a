// Stages 6 to 14 over a block, stage by stage: the band split filters every frame of the block
// through each of its filters in turn, the dynamics stages follow (dynamics.cpp), then the
// recombination filters and the output level. The split and the recombination feed only
// forward, so working them over the block gives the frame loop's results exactly. The stage
// state lives here, one instance for the program, never reset while it runs.
#include "dsp/backend.h"

#include <cstddef>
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
    BlockLine<12> x;    // LP1's reach; the HF band reads 6 back
    BlockLine<124> lp1; // LP2's reach (12 x 4); the delayed Mid1 reads 26 + 98 back
    BlockLine<192> lp2; // LP3's reach (12 x 16); Mid2 and the delayed Mid1 read 98 back
    BlockLine<kHfAlignDelay + 18> hf; // the inter-sample filters' reach behind the delay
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

// Work arrays of one block: the split's values and the look-ahead outputs, sample16.
static int16_t splitValues[2][kSplitValues][kBlockFrames];
static int16_t bandOut[2][kBands][kBlockFrames];

// The split's input: left and right apart.
static void SplitInputTail(const int16_t *frames, int from, int count, int16_t *left,
                           int16_t *right) {
    for (int i = from; i < count; i++) {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

int SplitInputPlain(const int16_t *frames, int count, int16_t *left, int16_t *right) {
    SplitInputTail(frames, 0, count, left, right);
    return count;
}

// The delayed Mid1: Sat16 of the difference.
ZRV_LOOP_BODY static void SatDiffLoopBody(const int16_t *a, const int16_t *b, int count,
                                          int16_t *out) {
    for (int i = 0; i < count; i++)
        out[i] = static_cast<int16_t>(Sat16(a[i] - b[i]));
}

void SatDiffPlain(const int16_t *a, const int16_t *b, int count, int16_t *out) {
    SatDiffLoopBody(a, b, count, out);
}
#if defined(__x86_64__)
// Eight frames a step: pshufb puts each half's left words before its right ones.
ZRV_TARGET_SSE41 int SplitInputSse41(const int16_t *frames, int count, int16_t *left,
                                     int16_t *right) {
    const __m128i apart = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(frames + 2 * i)), apart);
        const __m128i b = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(frames + 2 * i + 8)), apart);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(left + i), _mm_unpacklo_epi64(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(right + i), _mm_unpackhi_epi64(a, b));
    }
    return i;
}

// Sixteen frames a step: pshufb and vpermq put each register's eight left words in its lower
// half and the right ones in the upper.
ZRV_TARGET_AVX2 int SplitInputAvx2(const int16_t *frames, int count, int16_t *left,
                                   int16_t *right) {
    const __m256i apart = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0,
                                           1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_permute4x64_epi64(
            _mm256_shuffle_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(frames + 2 * i)), apart),
            0xD8);
        const __m256i b = _mm256_permute4x64_epi64(
            _mm256_shuffle_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(frames + 2 * i + 16)), apart),
            0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(left + i),
                            _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(right + i),
                            _mm256_permute2x128_si256(a, b, 0x31));
    }
    return i;
}

// psubsw is Sat16 of the difference.
ZRV_TARGET_SSE41 void SatDiffSse41(const int16_t *a, const int16_t *b, int count, int16_t *out) {
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_subs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i))));
    SatDiffLoopBody(a + i, b + i, count - i, out + i);
}
ZRV_TARGET_AVX2 void SatDiffAvx2(const int16_t *a, const int16_t *b, int count, int16_t *out) {
    int i = 0;
    for (; i + 16 <= count; i += 16)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(out + i),
            _mm256_subs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i)),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i))));
    SatDiffLoopBody(a + i, b + i, count - i, out + i);
}
#endif

// Stage 14 from frame `from` on: both channels' output words and peaks.
ZRV_LOOP_BODY static void OutputLevelLoopBody(const int16_t *y0, const int16_t *y1, int from,
                                              int count, int32_t outputGain, int32_t peak[2],
                                              int16_t *frames) {
    int32_t p0 = peak[0], p1 = peak[1];
    for (int i = from; i < count; i++) {
        const int32_t w0 = OutputLevel(y0[i], outputGain), w1 = OutputLevel(y1[i], outputGain);
        // Signed comparison: -2^31 never wins (the clamp keeps w away from it anyway).
        p0 = std::max(p0, Abs32(w0));
        p1 = std::max(p1, Abs32(w1));
        frames[2 * i] = static_cast<int16_t>(w0 >> 16);
        frames[2 * i + 1] = static_cast<int16_t>(w1 >> 16);
    }
    peak[0] = p0;
    peak[1] = p1;
}

int OutputLevelPlain(const int16_t *y0, const int16_t *y1, int count, int32_t outputGain,
                     int32_t peak[2], int16_t *frames) {
    OutputLevelLoopBody(y0, y1, 0, count, outputGain, peak, frames);
    return count;
}
#if defined(__x86_64__)
// Eight frames a step, as OutputLevelAvx2 below (the 128-bit unpacks keep the samples in order).
ZRV_TARGET_SSE41 int OutputLevelSse41(const int16_t *y0, const int16_t *y1, int count,
                                      int32_t outputGain, int32_t peak[2], int16_t *frames) {
    const uint16_t gl = static_cast<uint16_t>(outputGain & 0xFFFF);
    const __m128i mulLow = _mm_set1_epi16(static_cast<int16_t>(gl));
    const __m128i mend = gl >= 0x8000 ? _mm_set1_epi16(-1) : _mm_setzero_si128();
    const __m128i pairTaps = _mm_set1_epi32(
        static_cast<int32_t>(static_cast<uint16_t>(outputGain >> 16) | uint32_t{1} << 16));
    const int16_t *y[2] = {y0, y1};
    __m128i most[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i o[2];
        for (int ch = 0; ch < 2; ch++) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y[ch] + i));
            const __m128i u = _mm_add_epi16(_mm_mulhi_epi16(v, mulLow), _mm_and_si128(v, mend));
            const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(v, u), pairTaps);
            const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(v, u), pairTaps);
            most[ch] = _mm_max_epi32(most[ch], _mm_max_epi32(_mm_abs_epi32(lo), _mm_abs_epi32(hi)));
            o[ch] = _mm_packs_epi32(_mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(frames + 2 * i),
                         _mm_unpacklo_epi16(o[0], o[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(frames + 2 * i + 8),
                         _mm_unpackhi_epi16(o[0], o[1]));
    }
    if (i > 0) {
        for (int ch = 0; ch < 2; ch++) {
            __m128i m = _mm_max_epi32(most[ch], _mm_shuffle_epi32(most[ch], 0x4E));
            m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
            const int32_t w = std::min(_mm_cvtsi128_si32(m), kOutputClamp);
            peak[ch] = std::max(peak[ch], WrapShl(w, 2));
        }
    }
    return i;
}

// Sixteen frames a step. With g = outputGain = gh 2^16 + gl (gh signed, gl in 0..65535),
// MulHi(y 2^16, g) = floor(y g / 2^16) = y gh + floor(y gl / 2^16). pmulhw gives the last term
// as if gl were signed, gl - 2^16 when gl >= 2^15, which the term y then mends; the true term
// lies in -32768..32766, so the 16-bit sum is exact. One pmaddwd on the pairs (y, u) with
// (gh, 1) forms the 32-bit w (|w| <= 2^30 + 2^15, no wrap).
// - The output word (clamp(w) << 2) >> 16 is clamp(w) >> 14, which is Sat16(w >> 14) (the
//   clamp and the shift are monotonic, and +-(2^29 - 1) >> 14 are 32767 and -32768): packssdw.
// - The peak: |clamp(w) << 2| = min(|w|, 2^29 - 1) << 2, so the block's max |w| is clamped and
//   shifted once at the end.
ZRV_TARGET_AVX2 int OutputLevelAvx2(const int16_t *y0, const int16_t *y1, int count,
                                    int32_t outputGain, int32_t peak[2], int16_t *frames) {
    const int16_t gh = static_cast<int16_t>(outputGain >> 16);
    const uint16_t gl = static_cast<uint16_t>(outputGain & 0xFFFF);
    const __m256i mulLow = _mm256_set1_epi16(static_cast<int16_t>(gl));
    const __m256i mend = gl >= 0x8000 ? _mm256_set1_epi16(-1) : _mm256_setzero_si256();
    const __m256i pairTaps =
        _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(gh) | uint32_t{1} << 16));
    const int16_t *y[2] = {y0, y1};
    __m256i most[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i o[2];
#pragma GCC unroll 2
        for (int ch = 0; ch < 2; ch++) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y[ch] + i));
            const __m256i u =
                _mm256_add_epi16(_mm256_mulhi_epi16(v, mulLow), _mm256_and_si256(v, mend));
            // Samples 0-3 and 8-11, then 4-7 and 12-15 (the unpacks work in 128-bit halves).
            const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(v, u), pairTaps);
            const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(v, u), pairTaps);
            most[ch] = _mm256_max_epi32(
                most[ch], _mm256_max_epi32(_mm256_abs_epi32(lo), _mm256_abs_epi32(hi)));
            o[ch] = _mm256_packs_epi32(_mm256_srai_epi32(lo, 14), _mm256_srai_epi32(hi, 14));
        }
        // Frames 0-3 and 8-11, then 4-7 and 12-15.
        const __m256i f0 = _mm256_unpacklo_epi16(o[0], o[1]);
        const __m256i f1 = _mm256_unpackhi_epi16(o[0], o[1]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(frames + 2 * i),
                            _mm256_permute2x128_si256(f0, f1, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(frames + 2 * i + 16),
                            _mm256_permute2x128_si256(f0, f1, 0x31));
    }
    if (i > 0) {
        for (int ch = 0; ch < 2; ch++) {
            __m128i m = _mm_max_epi32(_mm256_castsi256_si128(most[ch]),
                                      _mm256_extracti128_si256(most[ch], 1));
            m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
            m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
            const int32_t w = std::min(_mm_cvtsi128_si32(m), kOutputClamp);
            peak[ch] = std::max(peak[ch], WrapShl(w, 2));
        }
    }
    return i;
}
#endif

void BackEndOutputLevel(const int16_t *y0, const int16_t *y1, int count, int32_t outputGain,
                        int32_t peak[2], int16_t *frames) {
    const int done = Kernels().outputLevel(y0, y1, count, outputGain, peak, frames);
    OutputLevelLoopBody(y0, y1, done, count, outputGain, peak, frames);
}

// Stage 6 for one channel, its input in its x line: the three low-passes, the band
// differences, the delays and the HF band's peak between samples, into out (HF peak, HF,
// Mid1, Mid2, Bass).
static void SplitBlock(int ch, int count, int16_t out[kSplitValues][kBlockFrames]) {
    SplitLines &l = splitLines[ch];
    int16_t *x = l.x.Now(), *lp1 = l.lp1.Now(), *lp2 = l.lp2.Now(), *hf = l.hf.Now();
    // HF subtracts at the kernel's centre; Mid1 and Mid2 two samples beyond theirs (24, 96).
    BlockFir({kSplitKernel, kSplitTaps, 1, x, count, lp1, nullptr, x - 6, hf});
    BlockFir(kSplitKernel, kSplitTaps, 4, lp1, count, lp2);
    BlockFir({kSplitKernel, kSplitTaps, 16, lp2, count, out[4], nullptr, lp2 - 98, out[3]});
    // Mid1 behind its alignment delay, from the delayed low-passes.
    Kernels().satDiff(lp1 - 26 - kMid1AlignDelay, lp2 - kMid1AlignDelay, count, out[2]);
    PeakFir(kPeakFilter, hf - kHfAlignDelay, count, out[0], out[1]);
    BlockLineAdvance(&l.x, count);
    BlockLineAdvance(&l.lp1, count);
    BlockLineAdvance(&l.lp2, count);
    BlockLineAdvance(&l.hf, count);
}

// Stage 13 for one channel: Bass smoothed into Mid2, that into Mid1, that at full rate plus
// the HF high-pass, into the HF slot of bands[ch]. The channel's Mid1 slot is used up too.
static void RecombineBlock(int ch, int16_t bands[2][kBands][kBlockFrames], int count) {
    RecombineLines &l = recombineLines[ch];
    int16_t(*band)[kBlockFrames] = bands[ch];
    int16_t *bass = l.bass.Now(), *low = l.low.Now(), *mid = l.mid.Now(), *hf = l.hf.Now();
    std::memcpy(bass, band[3], count * sizeof bass[0]);
    std::memcpy(hf, band[0], count * sizeof hf[0]);
    BlockFir({kRecombineKernel, kRecombineTaps, 16, bass, count, low, band[2], nullptr, nullptr});
    BlockFir({kRecombineKernel, kRecombineTaps, 4, low, count, mid, band[1], nullptr, nullptr});
    BlockFir(kRecombineKernel, kRecombineTaps, 1, mid, count, band[1]);
    BlockFir(
        {kHfRecombineKernel, kHfRecombineTaps, 1, hf, count, band[0], band[1], nullptr, nullptr});
    BlockLineAdvance(&l.bass, count);
    BlockLineAdvance(&l.low, count);
    BlockLineAdvance(&l.mid, count);
    BlockLineAdvance(&l.hf, count);
}

// Stage 6 for both channels.
static void SplitBoth(const int16_t *frames, int count,
                      int16_t out[2][kSplitValues][kBlockFrames]) {
    int16_t *left = splitLines[0].x.Now(), *right = splitLines[1].x.Now();
    SplitInputTail(frames, Kernels().splitInput(frames, count, left, right), count, left, right);
    for (int ch = 0; ch < 2; ch++)
        SplitBlock(ch, count, out[ch]);
}

// Stages 13 and 14: both channels recombined, then the output level, the peaks and the words.
static void OutputBlock(int16_t bands[2][kBands][kBlockFrames], int16_t *frames, int count) {
    for (int ch = 0; ch < 2; ch++)
        RecombineBlock(ch, bands, count);
    const int32_t outputGain = ParamLoad(processingParameters.outputGain);
    int32_t peak[2] = {static_cast<int32_t>(meterFeeds.outputPeak[0]),
                       static_cast<int32_t>(meterFeeds.outputPeak[1])};
    BackEndOutputLevel(bands[0][0], bands[1][0], count, outputGain, peak, frames);
    meterFeeds.outputPeak[0] = static_cast<uint32_t>(peak[0]);
    meterFeeds.outputPeak[1] = static_cast<uint32_t>(peak[1]);
}

void BackEndBlock(int16_t *frames, int count) {
    SplitBoth(frames, count, splitValues);
    DynamicsBlock(&dynamics, splitValues, count, bandOut, &meterFeeds);
    OutputBlock(bandOut, frames, count);
}

// What one group of a block hands the next: the parameter words and the dynamics stages'
// arrays. The first two groups work in arrays of their own (groupWork) and copy their
// hand-offs here with streaming stores: a store into a line that another core holds waits for
// that core to give it up, and the kernels' stores stalled on those transfers; a streaming
// store goes out without taking the line. The later groups work in the carry itself: the lines
// they write come to them with nobody else holding them.
struct StageCarry {
    BlockParams params;
    alignas(64) LaneArrays lanes;
};

static StageCarry carries[kStageCarrySlots];

// Each thread's work arrays for the groups it runs, on that thread's lines. A group's arrays
// hold nothing from one block to the next, so any thread's set serves.
struct alignas(64) GroupWork {
    LaneArrays lanes;
    int16_t split[2][kSplitValues][kBlockFrames];
    int16_t bandOut[2][kBands][kBlockFrames];
};
alignas(64) static GroupWork groupWork[kStageWorkers];

StageCarry *StageCarrySlot(int slot) {
    return &carries[slot];
}

// The hand-offs stream whole lines: each starts on a line of its own.
static_assert(offsetof(LaneArrays, agcEnvelopes) % 64 == 0 &&
              offsetof(LaneArrays, laneIn) % 64 == 0 && offsetof(LaneArrays, peakIn) % 64 == 0 &&
              offsetof(LaneArrays, laneValue) % 64 == 0 &&
              offsetof(LaneArrays, peakValue) % 64 == 0 &&
              offsetof(LaneArrays, laneGain) % 64 == 0);

// bytes (a multiple of 64) from src to dst, both 64-byte aligned, bypassing the caches.
static void StreamCopy(void *dst, const void *src, size_t bytes) {
#if defined(__x86_64__)
    const __m128i *s = static_cast<const __m128i *>(src);
    __m128i *d = static_cast<__m128i *>(dst);
    for (size_t i = 0; i < bytes / 16; i += 4) {
        const __m128i a = _mm_load_si128(s + i), b = _mm_load_si128(s + i + 1);
        const __m128i c = _mm_load_si128(s + i + 2), e = _mm_load_si128(s + i + 3);
        _mm_stream_si128(d + i, a);
        _mm_stream_si128(d + i + 1, b);
        _mm_stream_si128(d + i + 2, c);
        _mm_stream_si128(d + i + 3, e);
    }
#else
    std::memcpy(dst, src, bytes);
#endif
}

static void StreamDone() {
#if defined(__x86_64__)
    _mm_sfence(); // the streamed lines before the block is handed on
#endif
}

template <typename T> static void Out(T &dst, const T &src) {
    static_assert(sizeof dst % 64 == 0);
    StreamCopy(&dst, &src, sizeof dst);
}
template <typename T> static void In(T &dst, const T &src) {
    std::memcpy(&dst, &src, sizeof dst);
}

void BackEndGroup(int group, int16_t *frames, int count, StageCarry *carry, int worker) {
    LaneArrays &c = carry->lanes;
    GroupWork &own = groupWork[worker];
    LaneArrays &w = own.lanes;
    switch (group) {
    case 0:
        SplitBoth(frames, count, own.split);
        carry->params = DynamicsReadParams();
        DynamicsAgcLevels(&dynamics, carry->params, own.split, count, &w, &meterFeeds);
        Out(c.agcEnvelopes, w.agcEnvelopes);
        Out(c.laneIn, w.laneIn);
        Out(c.peakIn, w.peakIn);
        StreamDone();
        break;
    case 1:
        In(w.agcEnvelopes, c.agcEnvelopes);
        In(w.laneIn, c.laneIn);
        In(w.peakIn, c.peakIn);
        // The gain control's divisions here: the split's group is the dearer.
        DynamicsAgcGains(carry->params, count, &w, &meterFeeds);
        DynamicsFront(&dynamics, carry->params, count, &w);
        Out(c.laneValue, w.laneValue);
        Out(c.peakValue, w.peakValue);
        Out(c.laneGain, w.laneGain);
        StreamDone();
        break;
    case 2:
        DynamicsBack(&dynamics, carry->params, count, &c, &meterFeeds);
        break;
    default:
        DynamicsLookAhead(&dynamics, &c, count, own.bandOut);
        OutputBlock(own.bandOut, frames, count);
        break;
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
