// The SSE4.1 kernels of the dynamics stages (the sse41 record of the kernel table), and the
// split-to-lanes pass (its SSE2 transpose, tolanes.h, serves the AVX2 level too). The eight
// lanes of a frame take two registers, channel 0's four bands and channel 1's. Every function
// carries its target itself, as in dynamics_avx2.cpp, so that no shared inline function is compiled
// here for SSE4.1 and then picked by the linker for the baseline path.
#include "dsp/kernels.h"
#include "dsp/lanes.h"
#include "dsp/quotient_rows.h"
#include "dsp/tolanes.h"

#if defined(__x86_64__)
#include <immintrin.h>

// The upper halves of the 64-bit products of the even lanes and of the odd ones (moved down by
// 32 bits first), as MulHi gives them.
ZRV_TARGET_SSE41 static inline __m128i MulHi4(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epi32(a, b);
    const __m128i odd = _mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xCC);
}

ZRV_TARGET_SSE41 static inline __m128i ScaleQ31x4(__m128i x, __m128i g) {
    return _mm_slli_epi32(MulHi4(x, g), 1);
}

// Lane b shifted right (arithmetic) by its band's count c[b]: there is no per-lane shift below
// AVX2, so four whole-register shifts, one per count, and blends that keep each lane's own.
struct LaneShift {
    __m128i count[kBands]; // each count in the low 64 bits, as psrad takes it
};

static LaneShift MakeShift(const int32_t *counts) {
    LaneShift s;
    for (int b = 0; b < kBands; b++)
        s.count[b] = _mm_cvtsi32_si128(counts[b]);
    return s;
}

// Where all four bands have the same count (as at start), one shift does.
template <bool Uniform>
ZRV_TARGET_SSE41 static inline __m128i Srav4(__m128i x, const LaneShift &s) {
    if (Uniform) return _mm_sra_epi32(x, s.count[0]);
    const __m128i s01 =
        _mm_blend_epi16(_mm_sra_epi32(x, s.count[0]), _mm_sra_epi32(x, s.count[1]), 0x0C);
    const __m128i s23 =
        _mm_blend_epi16(_mm_sra_epi32(x, s.count[2]), _mm_sra_epi32(x, s.count[3]), 0xC0);
    return _mm_blend_epi16(s01, s23, 0xF0);
}

template <bool Uniform>
ZRV_TARGET_SSE41 static inline __m128i FollowX4(__m128i e, __m128i level, const LaneShift &attack,
                                                const LaneShift &decay) {
    const __m128i d = _mm_sub_epi32(level, e);
    const __m128i up = _mm_add_epi32(e, Srav4<Uniform>(d, attack));
    const __m128i down = _mm_sub_epi32(e, Srav4<Uniform>(e, decay));
    return _mm_blendv_epi8(up, down, _mm_cmplt_epi32(d, _mm_setzero_si128()));
}

ZRV_TARGET_SSE41 static inline __m128i Load4(const int32_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

ZRV_TARGET_SSE41 static inline void Store4(int32_t *p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// PeakChainTail (dynamics.cpp) on two frames of both channels per register (lane 2f + ch).
// The generic form, for any parameter words.
ZRV_TARGET_SSE41 static int PeakChainWords(const BlockParams &p, const LaneParams &lp,
                                           LaneArrays *w, int count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i agcLevel = _mm_set1_epi32(p.agcLevel), compDrive = _mm_set1_epi32(p.compDrive);
    const __m128i drive = _mm_set1_epi32(lp.drive[0]), makeUp = _mm_set1_epi32(lp.makeUp[0]);
    const __m128i limiterDrive = _mm_set1_epi32(p.limiterDrive);
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        __m128i v = _mm_unpacklo_epi16(
            zero, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w->peakIn[i])));
        if (!p.agcBypass) {
            const __m128i g = _mm_shuffle_epi32(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w->agcGains + i)),
                _MM_SHUFFLE(1, 1, 0, 0));
            v = _mm_slli_epi32(MulHi4(ScaleQ31x4(v, agcLevel), g), 4);
        }
        v = ScaleQ31x4(ScaleQ31x4(v, compDrive), drive);
        Store4(w->peakLevel[i], _mm_abs_epi32(v));
        Store4(w->peakValue[i], ScaleQ31x4(ScaleQ31x4(v, makeUp), limiterDrive));
    }
    return i;
}

// One channel's four compressors for one frame; the state in registers.
struct Lanes4 {
    __m128i running, held, primary, secondary, prev;
};

// A frame's detector step on one channel's four compressors: the crossing, the cycle peaks, the
// two envelopes, and the control level M it returns (HF, lane 0, measured by its inter-sample
// peak).
template <bool Uniform>
__attribute__((always_inline)) ZRV_TARGET_SSE41 static inline __m128i
DetectStep(Lanes4 *s, __m128i signal, int32_t hfPeak, const LaneShift &pa, const LaneShift &pd,
           const LaneShift &sa, const LaneShift &sd, __m128i threshold) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i level = _mm_blend_epi16(_mm_abs_epi32(signal), _mm_cvtsi32_si128(hfPeak), 0x03);
    const __m128i crossing =
        _mm_andnot_si128(_mm_cmplt_epi32(signal, zero), _mm_cmplt_epi32(s->prev, zero));
    s->held = _mm_blendv_epi8(s->held, s->running, crossing);
    s->running = _mm_max_epi32(_mm_andnot_si128(crossing, s->running), level);
    s->primary = FollowX4<Uniform>(s->primary, s->held, pa, pd);
    s->secondary = FollowX4<Uniform>(s->secondary, s->held, sa, sd);
    return _mm_max_epi32(_mm_max_epi32(s->running, s->primary),
                         _mm_max_epi32(s->secondary, threshold));
}

template <bool Uniform>
__attribute__((always_inline)) ZRV_TARGET_SSE41 static inline void
CompressorLanesBody(const BlockParams &p, const LaneParams &lp, LaneState *state, LaneArrays *w,
                    int count, bool signals) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i agcLevel = _mm_set1_epi32(p.agcLevel), compDrive = _mm_set1_epi32(p.compDrive);
    const __m128i limiterDrive = _mm_set1_epi32(p.limiterDrive);
    // The band words are the same in both channels' registers.
    const __m128i drive = Load4(lp.drive), makeUp = Load4(lp.makeUp),
                  threshold = Load4(lp.threshold);
    const LaneShift pa = MakeShift(lp.primaryAttack), pd = MakeShift(lp.primaryDecay);
    const LaneShift sa = MakeShift(lp.secondaryAttack), sd = MakeShift(lp.secondaryDecay);
    Lanes4 c[2];
    for (int h = 0; h < 2; h++)
        c[h] = {Load4(state->running + 4 * h), Load4(state->held + 4 * h),
                Load4(state->primary + 4 * h), Load4(state->secondary + 4 * h),
                Load4(state->prev + 4 * h)};
    for (int i = 0; i < count; i++) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->laneIn[i]));
        __m128i v[2] = {_mm_unpacklo_epi16(zero, in), _mm_unpackhi_epi16(zero, in)}; // x 65536
        const __m128i g = _mm_set1_epi32(w->agcGains[i]);
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
            Lanes4 &s = c[h];
            if (!p.agcBypass) v[h] = _mm_slli_epi32(MulHi4(ScaleQ31x4(v[h], agcLevel), g), 4);
            const __m128i signal = ScaleQ31x4(ScaleQ31x4(v[h], compDrive), drive);
            Store4(w->laneGain[i] + 4 * h,
                   DetectStep<Uniform>(&s, signal, w->peakLevel[i][h], pa, pd, sa, sd, threshold));
            s.prev = ScaleQ31x4(ScaleQ31x4(signal, makeUp), limiterDrive);
            Store4(w->laneValue[i] + 4 * h, signals ? signal : s.prev);
        }
    }
    for (int h = 0; h < 2; h++) {
        Store4(state->running + 4 * h, c[h].running);
        Store4(state->held + 4 * h, c[h].held);
        Store4(state->primary + 4 * h, c[h].primary);
        Store4(state->secondary + 4 * h, c[h].secondary);
        Store4(state->prev + 4 * h, c[h].prev);
    }
}

// The drive chain in 64-bit lanes, as CompressorLanesAvx2's fast form (dynamics_avx2.cpp) runs
// it: per channel, bands 0 and 2 in one register and 1 and 3 in another, each word in the low
// half of its 64-bit lane; a Q31 scaling and the next multiply are one pmuldq and one shift,
// exact while the words checked there are not -2^31.
ZRV_TARGET_SSE41 static inline __m128i Step16x2(__m128i s, __m128i c) {
    return _mm_srli_epi64(_mm_mul_epi32(s, c), 16); // MulHi(s * 65536, c)
}
ZRV_TARGET_SSE41 static inline __m128i Step32x2(__m128i x, __m128i c) {
    return _mm_srli_epi64(_mm_mul_epi32(x, c), 32); // MulHi(x, c)
}
ZRV_TARGET_SSE41 static inline __m128i Step31x2(__m128i y, __m128i c) {
    return _mm_srli_epi64(_mm_mul_epi32(y, c), 31); // MulHi(2 y, c)
}
// 2 y in four 32-bit lanes, from the even lanes' y and the odd lanes' products.
ZRV_TARGET_SSE41 static inline __m128i Twice4(__m128i yEven, __m128i productOdd) {
    return _mm_slli_epi32(_mm_blend_epi16(yEven, _mm_slli_epi64(productOdd, 1), 0xCC), 1);
}

// PeakChainWords with the chain in 64-bit lanes as PeakChainAvx2 runs it: lane f holds frame f,
// channel 0's word in one register and channel 1's in another; exact when agcLevel (unless
// bypassed), compDrive and the HF band's drive and make-up gain are not -2^31.
ZRV_TARGET_SSE41 int PeakChainSse41(const BlockParams &p, const LaneParams &lp, LaneArrays *w,
                                    int count) {
    const bool agc = !p.agcBypass;
    if ((agc && p.agcLevel == INT32_MIN) || p.compDrive == INT32_MIN || lp.drive[0] == INT32_MIN ||
        lp.makeUp[0] == INT32_MIN)
        return PeakChainWords(p, lp, w, count);
    const __m128i agcLevel = _mm_set1_epi32(p.agcLevel), compDrive = _mm_set1_epi32(p.compDrive);
    const __m128i drive = _mm_set1_epi32(lp.drive[0]), makeUp = _mm_set1_epi32(lp.makeUp[0]);
    const __m128i limiterDrive = _mm_set1_epi32(p.limiterDrive);
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128i s =
            _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(w->peakIn[i])));
        __m128i even, odd; // MulHi(v, compDrive), v the value after the AGC steps
        if (agc) {
            const __m128i g = _mm_cvtepu32_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w->agcGains + i)));
            even = Step31x2(Step16x2(s, agcLevel), g);
            odd = Step31x2(Step16x2(_mm_srli_epi64(s, 32), agcLevel), g);
            even = Step32x2(_mm_slli_epi32(even, 4), compDrive);
            odd = Step32x2(_mm_slli_epi32(odd, 4), compDrive);
        } else {
            even = Step16x2(s, compDrive);
            odd = Step16x2(_mm_srli_epi64(s, 32), compDrive);
        }
        const __m128i driveProductOdd = _mm_mul_epi32(odd, drive);
        even = Step31x2(even, drive);
        odd = _mm_srli_epi64(driveProductOdd, 31);
        Store4(w->peakLevel[i], _mm_abs_epi32(Twice4(even, driveProductOdd)));
        const __m128i limitEven = _mm_mul_epi32(Step31x2(even, makeUp), limiterDrive);
        const __m128i limitOdd = _mm_mul_epi32(Step31x2(odd, makeUp), limiterDrive);
        Store4(w->peakValue[i], Twice4(_mm_srli_epi64(limitEven, 31), limitOdd));
    }
    return i;
}

// ScaleQ31(ScaleQ31(signal, makeUp), limiterDrive) for make-up gains other than -2^31: a MulHi
// whose double does not wrap, then a Step31 on it.
ZRV_TARGET_SSE41 static inline __m128i SignalValues4(__m128i signal, __m128i makeUp,
                                                     __m128i makeUpOdd, __m128i limiterDrive) {
    const __m128i even = Step32x2(signal, makeUp);
    const __m128i odd = Step32x2(_mm_srli_epi64(signal, 32), makeUpOdd);
    return Twice4(_mm_srli_epi64(_mm_mul_epi32(even, limiterDrive), 31),
                  _mm_mul_epi32(odd, limiterDrive));
}

// With Signals, the frames' signals go to w->laneValue (compressorGains makes the values).
template <bool Uniform, bool Agc, bool Signals>
__attribute__((always_inline)) ZRV_TARGET_SSE41 static inline void
CompressorPairsBody(const BlockParams &p, const LaneParams &lp, LaneState *state, LaneArrays *w,
                    int count) {
    const __m128i agcLevel = _mm_set1_epi32(p.agcLevel), compDrive = _mm_set1_epi32(p.compDrive);
    const __m128i limiterDrive = _mm_set1_epi32(p.limiterDrive);
    const __m128i drive = Load4(lp.drive), makeUp = Load4(lp.makeUp),
                  threshold = Load4(lp.threshold);
    const __m128i driveOdd = _mm_srli_epi64(drive, 32), makeUpOdd = _mm_srli_epi64(makeUp, 32);
    const LaneShift pa = MakeShift(lp.primaryAttack), pd = MakeShift(lp.primaryDecay);
    const LaneShift sa = MakeShift(lp.secondaryAttack), sd = MakeShift(lp.secondaryDecay);
    Lanes4 c[2];
    for (int h = 0; h < 2; h++)
        c[h] = {Load4(state->running + 4 * h), Load4(state->held + 4 * h),
                Load4(state->primary + 4 * h), Load4(state->secondary + 4 * h),
                Load4(state->prev + 4 * h)};
    for (int i = 0; i < count; i++) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->laneIn[i]));
        const __m128i samples[2] = {_mm_cvtepi16_epi32(in),
                                    _mm_cvtepi16_epi32(_mm_unpackhi_epi64(in, in))};
        const __m128i g = _mm_set1_epi32(w->agcGains[i]);
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
            Lanes4 &s = c[h];
            __m128i even = samples[h], odd = _mm_srli_epi64(samples[h], 32);
            if (Agc) {
                even =
                    Step32x2(_mm_slli_epi32(Step31x2(Step16x2(even, agcLevel), g), 4), compDrive);
                odd = Step32x2(_mm_slli_epi32(Step31x2(Step16x2(odd, agcLevel), g), 4), compDrive);
            } else {
                even = Step16x2(even, compDrive);
                odd = Step16x2(odd, compDrive);
            }
            const __m128i driveProductOdd = _mm_mul_epi32(odd, driveOdd);
            even = Step31x2(even, drive);
            odd = _mm_srli_epi64(driveProductOdd, 31);
            const __m128i signal = Twice4(even, driveProductOdd);
            Store4(w->laneGain[i] + 4 * h,
                   DetectStep<Uniform>(&s, signal, w->peakLevel[i][h], pa, pd, sa, sd, threshold));
            if (Signals) {
                // The signal stands in for the value, whose sign it has here.
                s.prev = signal;
                Store4(w->laneValue[i] + 4 * h, signal);
                continue;
            }
            const __m128i limitEven = _mm_mul_epi32(Step31x2(even, makeUp), limiterDrive);
            const __m128i limitOdd = _mm_mul_epi32(Step31x2(odd, makeUpOdd), limiterDrive);
            s.prev = Twice4(_mm_srli_epi64(limitEven, 31), limitOdd);
            Store4(w->laneValue[i] + 4 * h, s.prev);
        }
    }
    // The last frame's value, which the next block's first crossing test reads.
    if (Signals && count > 0)
        for (int h = 0; h < 2; h++)
            c[h].prev = SignalValues4(c[h].prev, makeUp, makeUpOdd, limiterDrive);
    for (int h = 0; h < 2; h++) {
        Store4(state->running + 4 * h, c[h].running);
        Store4(state->held + 4 * h, c[h].held);
        Store4(state->primary + 4 * h, c[h].primary);
        Store4(state->secondary + 4 * h, c[h].secondary);
        Store4(state->prev + 4 * h, c[h].prev);
    }
}

template <bool Uniform>
ZRV_TARGET_SSE41 static void CompressorLanesLevel(const BlockParams &p, const LaneParams &lp,
                                                  LaneState *state, LaneArrays *w, int count,
                                                  bool signals) {
    bool pairs = p.compDrive != INT32_MIN && (p.agcBypass || p.agcLevel != INT32_MIN);
    for (int l = 0; l < kLanes; l++)
        pairs = pairs && lp.drive[l] != INT32_MIN && lp.makeUp[l] != INT32_MIN;
    if (!pairs)
        CompressorLanesBody<Uniform>(p, lp, state, w, count, signals);
    else if (p.agcBypass)
        signals ? CompressorPairsBody<Uniform, false, true>(p, lp, state, w, count)
                : CompressorPairsBody<Uniform, false, false>(p, lp, state, w, count);
    else
        signals ? CompressorPairsBody<Uniform, true, true>(p, lp, state, w, count)
                : CompressorPairsBody<Uniform, true, false>(p, lp, state, w, count);
}

static bool SameInEveryBand(const int32_t *counts) {
    return counts[1] == counts[0] && counts[2] == counts[0] && counts[3] == counts[0];
}

ZRV_TARGET_SSE41 void CompressorLanesSse41(const BlockParams &p, const LaneParams &lp,
                                           LaneState *state, LaneArrays *w, int count,
                                           bool signals) {
    if (SameInEveryBand(lp.primaryAttack) && SameInEveryBand(lp.primaryDecay) &&
        SameInEveryBand(lp.secondaryAttack) && SameInEveryBand(lp.secondaryDecay))
        CompressorLanesLevel<true>(p, lp, state, w, count, signals);
    else
        CompressorLanesLevel<false>(p, lp, state, w, count, signals);
}

// The values from the signals and the divisions in one pass, as CompressorGainsAvx2 runs it;
// the division of each half row is QuotientRowsSse41's (quotient.cpp).
ZRV_TARGET_SSE41 void CompressorGainsSse41(const int32_t a[kLanes], const LaneParams &lp,
                                           int32_t limiterDrive, LaneArrays *w, int count) {
    __m128d nA[2], nB[2];
    __m128i makeUp[2], makeUpOdd[2];
    for (int h = 0; h < 2; h++) {
        const int32_t *x = a + 4 * h;
        nA[h] = _mm_setr_pd(x[0] * 4294967296.0, x[1] * 4294967296.0);
        nB[h] = _mm_setr_pd(x[2] * 4294967296.0, x[3] * 4294967296.0);
        makeUp[h] = Load4(lp.makeUp + 4 * h);
        makeUpOdd[h] = _mm_srli_epi64(makeUp[h], 32);
    }
    const __m128i one = _mm_set1_epi32(1);
    const __m128i drive = _mm_set1_epi32(limiterDrive);
    for (int i = 0; i < count; i++)
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
            const __m128i d = _mm_add_epi32(Load4(w->laneGain[i] + 4 * h), one);
            Store4(w->laneGain[i] + 4 * h, QuotientRow4(nA[h], nB[h], d));
            Store4(w->laneValue[i] + 4 * h,
                   SignalValues4(Load4(w->laneValue[i] + 4 * h), makeUp[h], makeUpOdd[h], drive));
        }
}

// The band sums: a channel's four products added by two horizontal adds (wrapping, and
// order-free like every sum here), the HF lanes taking the HF peak.
ZRV_TARGET_SSE41 void BandSumLanesSse41(LaneArrays *w, int count) {
    for (int i = 0; i < count; i++) {
        const __m128i v0 = _mm_insert_epi32(Load4(w->laneValue[i]), w->peakValue[i][0], 0);
        const __m128i v1 = _mm_insert_epi32(Load4(w->laneValue[i] + 4), w->peakValue[i][1], 0);
        const __m128i p0 = MulHi4(v0, Load4(w->laneGain[i]));
        const __m128i p1 = MulHi4(v1, Load4(w->laneGain[i] + 4));
        const __m128i pairs = _mm_hadd_epi32(p0, p1);
        const __m128i sum = _mm_slli_epi32(_mm_hadd_epi32(pairs, pairs), 1);
        w->limiterLevel[0][i] = _mm_cvtsi128_si32(sum);
        w->limiterLevel[1][i] = _mm_extract_epi32(sum, 1);
    }
}

// The limiter's gains where a >= 0, then the band gains' minima taken from the rows the scaling
// loads.
ZRV_TARGET_SSE41 void CombineLanesSse41(LaneArrays *w, int count, int32_t a, int32_t min[kLanes]) {
    if (a >= 0)
        for (int32_t *level : w->limiterLevel)
            QuotientLoopOn(QuotientRowsSse41, a, level, 0, count, level);
    __m128i m0 = Load4(min), m1 = Load4(min + 4);
    for (int i = 0; i < count; i++) {
        const __m128i g0 = Load4(w->laneGain[i]), g1 = Load4(w->laneGain[i] + 4);
        m0 = _mm_min_epi32(m0, g0);
        m1 = _mm_min_epi32(m1, g1);
        Store4(w->laneGain[i], ScaleQ31x4(g0, _mm_set1_epi32(w->limiterLevel[0][i])));
        Store4(w->laneGain[i] + 4, ScaleQ31x4(g1, _mm_set1_epi32(w->limiterLevel[1][i])));
    }
    Store4(min, m0);
    Store4(min + 4, m1);
}

// The split's values into lanes, eight frames at a time.
int ToLanesSse41(const int16_t in[2][kSplitValues][kBlockFrames], LaneArrays *w, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8)
        SplitToLanes8(in, i, w);
    return i;
}
// The gain control's levels eight frames at a time (AgcLevels16 in dynamics_avx2.cpp on one
// half): with agcLevel = gh * 65536 + gl, gl taken signed, MulHi(x * 65536, agcLevel) =
// x * gh + MulHi16(x, gl), one 16-bit high multiply and one multiply-add of the pair
// (x, MulHi16) with the words (gh, 1) per value; for gh = 32768 the words are (-32768, -1),
// which forms the negated sum, and |.| undoes that. The last eight may run past count, inside
// the arrays. Then the plain steps, and the lanes.
ZRV_TARGET_SSE41 int AgcSse41(AgcState *s, const BlockParams &p,
                              const int16_t in[2][kSplitValues][kBlockFrames], int count,
                              LaneArrays *w) {
    const int32_t g = p.agcLevel;
    const int32_t low = static_cast<int16_t>(static_cast<uint32_t>(g) & 0xFFFF);
    int32_t gh = static_cast<int32_t>((int64_t{g} - low) >> 16);
    uint32_t one = 1;
    if (gh == 32768) gh = -32768, one = 0xFFFF;
    const __m128i gl = _mm_set1_epi16(static_cast<int16_t>(low));
    const __m128i pair =
        _mm_set1_epi32(static_cast<int32_t>((one << 16) | (static_cast<uint32_t>(gh) & 0xFFFF)));
    int32_t *level = w->agcEnvelopes;
    for (int i = 0; i < count; i += 8) {
        __m128i lo[2], hi[2];
        for (int ch = 0; ch < 2; ch++) {
            lo[ch] = hi[ch] = _mm_setzero_si128();
            for (int k : {0, 2, 3, 4}) { // the HF band counted by its peak
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&in[ch][k][i]));
                const __m128i h = _mm_mulhi_epi16(x, gl);
                lo[ch] = _mm_add_epi32(lo[ch], _mm_madd_epi16(_mm_unpacklo_epi16(x, h), pair));
                hi[ch] = _mm_add_epi32(hi[ch], _mm_madd_epi16(_mm_unpackhi_epi16(x, h), pair));
            }
            lo[ch] = _mm_abs_epi32(_mm_slli_epi32(lo[ch], 1));
            hi[ch] = _mm_abs_epi32(_mm_slli_epi32(hi[ch], 1));
        }
        Store4(level + i, _mm_max_epi32(lo[0], lo[1]));
        Store4(level + i + 4, _mm_max_epi32(hi[0], hi[1]));
    }
    AgcSteps(s, p, count, level);
    return ToLanesSse41(in, w, count);
}

// The limiter's detectors have no SSE4.1 form (their envelopes need a shift count per lane);
// the band sums have.
void LimiterDetectSse41(LimiterState *s, const BlockParams &p, int count, LaneArrays *w,
                        int32_t *limiterMax) {
    BandSumLanesSse41(w, count);
    LimiterDetectors(s, p, count, w, limiterMax);
}
#endif
