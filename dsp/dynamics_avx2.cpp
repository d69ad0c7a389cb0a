// The AVX2 kernels of the dynamics stages. Every function here carries the AVX2 target itself
// (no file-wide switch), so that no inline function of a shared header is ever compiled here
// for AVX2 and then picked by the linker for the baseline path.
#include "dsp/kernels.h"
#include "dsp/lanes.h"
#include "dsp/quotient_rows.h"
#include "dsp/tolanes.h"

#if defined(__x86_64__)
#include <immintrin.h>

// CompressorLanes (dynamics.cpp) on AVX2 registers, one lane per band signal. MulHi8 takes the even
// lanes' 64-bit products and the odd lanes' (moved down by 32 bits first) and keeps each product's
// upper half; the variable shifts take each lane's own shift count; blends stand for the branches.

ZRV_TARGET_AVX2 static inline __m256i MulHi8(__m256i a, __m256i b) {
    const __m256i even = _mm256_mul_epi32(a, b);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

ZRV_TARGET_AVX2 static inline __m256i ScaleQ31x8(__m256i x, __m256i g) {
    return _mm256_slli_epi32(MulHi8(x, g), 1);
}

ZRV_TARGET_AVX2 static inline __m256i FollowX8(__m256i e, __m256i level, __m256i attack,
                                               __m256i decay) {
    const __m256i d = _mm256_sub_epi32(level, e);
    const __m256i up = _mm256_add_epi32(e, _mm256_srav_epi32(d, attack));
    const __m256i down = _mm256_sub_epi32(e, _mm256_srav_epi32(e, decay));
    return _mm256_blendv_epi8(up, down, _mm256_cmpgt_epi32(_mm256_setzero_si256(), d));
}

ZRV_TARGET_AVX2 static inline __m256i Load8(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Lane f of each half in all four lanes of that half (f a constant after inlining).
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline __m256i Lane4(__m256i x, int f) {
    switch (f) {
    case 0:
        return _mm256_shuffle_epi32(x, 0x00);
    case 1:
        return _mm256_shuffle_epi32(x, 0x55);
    case 2:
        return _mm256_shuffle_epi32(x, 0xAA);
    default:
        return _mm256_shuffle_epi32(x, 0xFF);
    }
}

// The gain control's levels of 16 frames from i, those of the even frames into evenLevel[0..7]
// and of the odd ones into oddLevel[0..7]. With agcLevel = gh * 65536 + gl, gl taken signed,
// MulHi(x * 65536, agcLevel) = x * gh + MulHi16(x, gl): one 16-bit high multiply and one
// multiply-add of the pair (x, MulHi16) per value. pair holds the words (gh, 1); gh = 32768 has
// no 16-bit word, so then the words are (-32768, -1), which forms the negated sum, and |.|
// undoes that (the negation of -2^31 is itself).
ZRV_TARGET_AVX2 static inline void AgcLevels16(const int16_t in[2][kSplitValues][kBlockFrames],
                                               int i, __m256i gl, __m256i pair, int32_t *evenLevel,
                                               int32_t *oddLevel) {
    __m256i lo[2], hi[2];
    for (int ch = 0; ch < 2; ch++) {
        lo[ch] = hi[ch] = _mm256_setzero_si256();
        for (int k : {0, 2, 3, 4}) { // the HF band counted by its peak
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(&in[ch][k][i]));
            const __m256i h = _mm256_mulhi_epi16(x, gl);
            lo[ch] = _mm256_add_epi32(lo[ch], _mm256_madd_epi16(_mm256_unpacklo_epi16(x, h), pair));
            hi[ch] = _mm256_add_epi32(hi[ch], _mm256_madd_epi16(_mm256_unpackhi_epi16(x, h), pair));
        }
        lo[ch] = _mm256_abs_epi32(_mm256_slli_epi32(lo[ch], 1));
        hi[ch] = _mm256_abs_epi32(_mm256_slli_epi32(hi[ch], 1));
    }
    // The unpacks took frames 0-3 and 8-11 (lo), 4-7 and 12-15 (hi).
    const __m256 l = _mm256_castsi256_ps(_mm256_max_epi32(lo[0], lo[1]));
    const __m256 h = _mm256_castsi256_ps(_mm256_max_epi32(hi[0], hi[1]));
    _mm256_storeu_ps(reinterpret_cast<float *>(evenLevel),
                     _mm256_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm256_storeu_ps(reinterpret_cast<float *>(oddLevel),
                     _mm256_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1)));
}

// One step of AgcAvx2's two envelopes, closed holding in lane 0 the gate flag of lane 0's frame;
// returns the gate flag of lane 1's new envelope, in lane 0.
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline __m128i
AgcStep(__m128i *env, __m128i closed, __m128i level, __m128i attack, __m128i decay, __m128i gated,
        __m128i resting, __m128i threshold) {
    const __m128i e = *env;
    const __m128i d = _mm_sub_epi32(level, e);
    const __m128i up = _mm_add_epi32(e, _mm_srav_epi32(d, attack));
    const __m128i release = _mm_sub_epi32(e, _mm_srav_epi32(e, decay));
    const __m128i drift = _mm_add_epi32(e, _mm_srav_epi32(_mm_sub_epi32(resting, e), gated));
    // Integer blends on whole-word masks: the float blends' domain crossings cost this chain
    // about a cycle each.
    const __m128i down = _mm_blendv_epi8(release, drift, closed);
    *env = _mm_blendv_epi8(up, down, _mm_srai_epi32(d, 31));
    // The flag by a 64-bit compare, whose upper word (lane 1's gate) decides it and whose
    // result covers lane 0 too: no shift (the shift pipes are the chain's).
    return _mm_and_si128(_mm_cmpgt_epi64(threshold, *env), _mm_cvtsi32_si128(-1));
}

// SplitToLanes8 (tolanes.h) on AVX2 registers: band b of both channels in one register (left
// in the lower half, right in the upper), so that two interleaves and a 64-bit permute give
// two frames' rows in one register, stored together.
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline void
SplitToLanes8Avx2(const int16_t in[2][kSplitValues][kBlockFrames], int i, LaneArrays *w) {
    __m256i r[kBands];
#pragma GCC unroll 4
    for (int b = 0; b < kBands; b++)
        r[b] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(&in[1][b + 1][i]),
                                   reinterpret_cast<const __m128i *>(&in[0][b + 1][i]));
    const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]), a1 = _mm256_unpackhi_epi16(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]), a3 = _mm256_unpackhi_epi16(r[2], r[3]);
    const __m256i rows[4] = {_mm256_unpacklo_epi32(a0, a2), _mm256_unpackhi_epi32(a0, a2),
                             _mm256_unpacklo_epi32(a1, a3), _mm256_unpackhi_epi32(a1, a3)};
#pragma GCC unroll 4
    for (int f = 0; f < 4; f++)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->laneIn[i + 2 * f]),
                            _mm256_permute4x64_epi64(rows[f], 0xD8));
    // The HF peaks of both channels, frame by frame side by side.
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&in[0][0][i]));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&in[1][0][i]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(w->peakIn[i]), _mm_unpacklo_epi16(p0, p1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(w->peakIn[i + 4]), _mm_unpackhi_epi16(p0, p1));
}

// The gain control (AgcSteps, dynamics.cpp) with both envelopes in one register, the gain
// envelope two frames behind the gate's: at step j lane 0 holds agcEnvelope at frame j - 2 and
// lane 1 gateEnvelope at frame j, so that lane 0's step reads the gate flag formed two steps
// before, off the envelope's chain (a flag formed in the step before holds up the next step's
// blends). The levels are kept by the parity of their frame, so that one 64-bit load gives
// step j's pair (frames j - 2 and j). Blends on the sign of d stand for the branches. The
// levels of the next 16 frames are formed ahead of each run of steps and the lanes' transposes
// among the steps, so that both overlap the steps' chain (transposes placed ahead of the steps
// would wait for room behind the chain).
ZRV_TARGET_AVX2 int AgcAvx2(AgcState *s, const BlockParams &p,
                            const int16_t in[2][kSplitValues][kBlockFrames], int count,
                            LaneArrays *w) {
    if (count <= 0) return 0;
    int32_t *divisor = w->agcEnvelopes;
    // Frame 2k's level in evenLevel[k + 1], frame 2k + 1's in oddLevel[k + 1].
    alignas(32) int32_t evenLevel[kBlockFrames / 2 + 16], oddLevel[kBlockFrames / 2 + 16];
    const int32_t g = p.agcLevel;
    const int32_t low = static_cast<int16_t>(static_cast<uint32_t>(g) & 0xFFFF);
    int32_t gh = static_cast<int32_t>((int64_t{g} - low) >> 16);
    uint32_t one = 1;
    if (gh == 32768) gh = -32768, one = 0xFFFF;
    const __m256i gl = _mm256_set1_epi16(static_cast<int16_t>(low));
    const __m256i pair =
        _mm256_set1_epi32(static_cast<int32_t>((one << 16) | (static_cast<uint32_t>(gh) & 0xFFFF)));
    auto levels16 = [&](int i) __attribute__((always_inline, target("avx2"))) {
        AgcLevels16(in, i, gl, pair, evenLevel + i / 2 + 1, oddLevel + i / 2 + 1);
    };
    // Step j's pair.
    auto levels = [&](int j) __attribute__((always_inline, target("avx2"))) {
        return _mm_loadl_epi64(
            reinterpret_cast<const __m128i *>((j % 2 == 0 ? evenLevel : oddLevel) + j / 2));
    };

    const __m128i attack = _mm_setr_epi32(p.agcAttack, p.gateAttack, 0, 0);
    const __m128i decay = _mm_setr_epi32(p.agcDecay, p.gateDecay, 0, 0);
    const __m128i gated = _mm_set1_epi32(p.gatedDecay), resting = _mm_set1_epi32(p.restingLevel);
    // As 64-bit words, (gateThreshold, 0) > (gate, gain envelope) exactly when gateThreshold >
    // gate: with a lower word of 0, an equal upper word is never greater.
    const __m128i threshold = _mm_setr_epi32(0, p.gateThreshold, 0, INT32_MIN);
    const __m128i target = _mm_set1_epi32(p.agcTarget);
    __m128i env = _mm_setr_epi32(s->agcEnvelope, s->gateEnvelope, 0, 0);
    // At step j: the gate flags of frames j - 1 (flag1) and j - 2 (flag2).
    __m128i flag1 = _mm_setzero_si128(), flag2 = flag1;
    auto step = [&](__m128i x) __attribute__((always_inline, target("avx2"))) {
        const __m128i flag = AgcStep(&env, flag2, x, attack, decay, gated, resting, threshold);
        flag2 = flag1;
        flag1 = flag;
    };
    levels16(0);
    // Frames 0 and 1's gate steps alone: lane 0 keeps the envelope.
    for (int j = 0; j < std::min(count, 2); j++) {
        const __m128i before = env;
        step(_mm_set1_epi32(j == 0 ? evenLevel[1] : oddLevel[1]));
        env = _mm_blend_epi32(env, before, 0x1);
    }
    if (count == 1) flag2 = flag1;
    for (int i = 0; i < count; i += 16) {
        if (i + 16 < count) levels16(i + 16);
        const int end = std::min(i + 16, count);
        if (i > 0 && end == i + 16) {
            // Steps i + from to i + to - 1, unrolled.
            // The run's pairs from two pointers (i is even), so that each step's address is a
            // constant offset.
            const int32_t *even = evenLevel + (i >> 1), *odd = oddLevel + (i >> 1);
            int32_t *out = divisor + i - 2;
            auto steps = [&](int from, int to) __attribute__((always_inline, target("avx2"))) {
#pragma GCC unroll 16
                for (int c = from; c < to; c++) {
                    step(_mm_loadl_epi64(
                        reinterpret_cast<const __m128i *>((c % 2 == 0 ? even : odd) + c / 2)));
                    out[c] = _mm_cvtsi128_si32(_mm_max_epi32(env, target));
                }
            };
            steps(0, 4);
            SplitToLanes8Avx2(in, i, w);
            steps(4, 10);
            SplitToLanes8Avx2(in, i + 8, w);
            steps(10, 16);
            continue;
        }
        if (i + 8 <= count) SplitToLanes8Avx2(in, i, w);
        if (i + 16 <= count) SplitToLanes8Avx2(in, i + 8, w);
        for (int j = std::max(i, 2); j < end; j++) {
            step(levels(j));
            divisor[j - 2] = _mm_cvtsi128_si32(_mm_max_epi32(env, target));
        }
    }
    // The last two frames' gain steps alone (lane 1's steps are not used).
    const int32_t gate = _mm_extract_epi32(env, 1), flag = _mm_cvtsi128_si32(flag1);
    for (int j = std::max(count, 2); j < count + 2; j++) {
        step(_mm_cvtsi32_si128(j % 2 == 0 ? evenLevel[j / 2] : oddLevel[j / 2]));
        divisor[j - 2] = _mm_cvtsi128_si32(_mm_max_epi32(env, target));
    }
    s->agcEnvelope = _mm_cvtsi128_si32(env);
    s->gateEnvelope = gate;
    s->gateClosed = flag & 1;
    return count / 8 * 8;
}

// MulHi8 where b's odd lanes equal its even ones: the odd lanes' multiply takes b unshifted.
ZRV_TARGET_AVX2 static inline __m256i MulHiPairs(__m256i a, __m256i b) {
    const __m256i even = _mm256_mul_epi32(a, b);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), b);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

ZRV_TARGET_AVX2 static inline __m256i ScaleQ31Pairs(__m256i x, __m256i g) {
    return _mm256_slli_epi32(MulHiPairs(x, g), 1);
}

// PeakChainTail (dynamics.cpp) on four frames of both channels per register (lane 2f + ch). The
// first scaling takes the sample16 itself: with agcLevel = gh * 65536 + gl, gl taken signed,
// MulHi(x * 65536, agcLevel) = x * gh + MulHi16(x, gl), an exact 32-bit word (|x * gh| <= 2^30).
// The generic form, for any parameter words.
ZRV_TARGET_AVX2 static int PeakChainWords(const BlockParams &p, const LaneParams &lp, LaneArrays *w,
                                          int count) {
    const int32_t low = static_cast<int16_t>(static_cast<uint32_t>(p.agcLevel) & 0xFFFF);
    const __m256i gh = _mm256_set1_epi32(static_cast<int32_t>((int64_t{p.agcLevel} - low) >> 16));
    const __m128i gl = _mm_set1_epi16(static_cast<int16_t>(low));
    const __m256i compDrive = _mm256_set1_epi32(p.compDrive);
    const __m256i drive = _mm256_set1_epi32(lp.drive[0]), makeUp = _mm256_set1_epi32(lp.makeUp[0]);
    const __m256i limiterDrive = _mm256_set1_epi32(p.limiterDrive);
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const bool agc = !p.agcBypass;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->peakIn[i]));
        const __m256i s = _mm256_cvtepi16_epi32(x);
        __m256i v;
        if (agc) {
            const __m256i g = _mm256_permutevar8x32_epi32(
                _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->agcGains + i))),
                pairs);
            const __m256i a =
                _mm256_slli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(s, gh),
                                                   _mm256_cvtepi16_epi32(_mm_mulhi_epi16(x, gl))),
                                  1);
            v = _mm256_slli_epi32(MulHiPairs(a, g), 4);
        } else {
            v = _mm256_slli_epi32(s, 16);
        }
        v = ScaleQ31Pairs(ScaleQ31Pairs(v, compDrive), drive);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->peakLevel[i]), _mm256_abs_epi32(v));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->peakValue[i]),
                            ScaleQ31Pairs(ScaleQ31Pairs(v, makeUp), limiterDrive));
    }
    return i;
}

// The generic form: any parameter words, M into w->laneGain.
ZRV_TARGET_AVX2 static void CompressorLanesWords(const BlockParams &p, const LaneParams &lp,
                                                 LaneState *state, LaneArrays *w, int count,
                                                 bool signals) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i agcLevel = _mm256_set1_epi32(p.agcLevel),
                  compDrive = _mm256_set1_epi32(p.compDrive);
    const __m256i limiterDrive = _mm256_set1_epi32(p.limiterDrive);
    const __m256i drive = Load8(lp.drive), makeUp = Load8(lp.makeUp),
                  threshold = Load8(lp.threshold);
    const __m256i pa = Load8(lp.primaryAttack), pd = Load8(lp.primaryDecay);
    const __m256i sa = Load8(lp.secondaryAttack), sd = Load8(lp.secondaryDecay);
    __m256i running = Load8(state->running), held = Load8(state->held);
    __m256i primary = Load8(state->primary), secondary = Load8(state->secondary);
    __m256i prev = Load8(state->prev);
    for (int i = 0; i < count; i++) {
        __m256i v = _mm256_slli_epi32(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w->laneIn[i]))),
            16);
        if (!p.agcBypass) {
            const __m256i g = _mm256_set1_epi32(w->agcGains[i]);
            v = _mm256_slli_epi32(MulHi8(ScaleQ31x8(v, agcLevel), g), 4);
        }
        const __m256i signal = ScaleQ31x8(ScaleQ31x8(v, compDrive), drive);
        // HF (lanes 0 and 4) is measured by its inter-sample peak.
        const __m256i peak = _mm256_set_m128i(_mm_set1_epi32(w->peakLevel[i][1]),
                                              _mm_set1_epi32(w->peakLevel[i][0]));
        const __m256i level = _mm256_blend_epi32(_mm256_abs_epi32(signal), peak, 0x11);
        const __m256i crossing =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, signal), _mm256_cmpgt_epi32(zero, prev));
        held = _mm256_blendv_epi8(held, running, crossing);
        running = _mm256_max_epi32(_mm256_andnot_si256(crossing, running), level);
        primary = FollowX8(primary, held, pa, pd);
        secondary = FollowX8(secondary, held, sa, sd);
        const __m256i m = _mm256_max_epi32(_mm256_max_epi32(running, primary),
                                           _mm256_max_epi32(secondary, threshold));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->laneGain[i]), m);
        prev = ScaleQ31x8(ScaleQ31x8(signal, makeUp), limiterDrive);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->laneValue[i]), signals ? signal : prev);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->running), running);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->held), held);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->primary), primary);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->secondary), secondary);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->prev), prev);
}

// The fast form keeps the drive chain in 64-bit lanes: the even lanes' words in one register
// and the odd lanes' in another, each word in the low half of its 64-bit lane as vpmuldq takes
// it, so that between two multiplies a product is only shifted, never blended back. A Q31
// scaling 2 y (y = MulHi(x, c)) followed by MulHi(2 y, c') is one step floor(y c' / 2^31) on y
// itself, the product's bits 31 to 62: exact while 2 y does not wrap, which holds when c is
// not -2^31 (then y is in [-2^30, 2^30 - 1], and the step's result, at most 2^30 in size, fits
// a word for any c'). The words the chain multiplies by before such a step (agcLevel,
// compDrive, bandDrive and bandGain) are checked for -2^31 once a block; the AGC gain and the
// limiter drive are followed by a plain shift of a word, which wraps as the plain form's does.
ZRV_TARGET_AVX2 static inline __m256i Step16(__m256i s, __m256i c) {
    return _mm256_srli_epi64(_mm256_mul_epi32(s, c), 16); // MulHi(s * 65536, c)
}
ZRV_TARGET_AVX2 static inline __m256i Step32(__m256i x, __m256i c) {
    return _mm256_srli_epi64(_mm256_mul_epi32(x, c), 32); // MulHi(x, c)
}
ZRV_TARGET_AVX2 static inline __m256i Step31(__m256i y, __m256i c) {
    return _mm256_srli_epi64(_mm256_mul_epi32(y, c), 31); // MulHi(2 y, c)
}
// 2 y in eight 32-bit lanes, from the even lanes' y and the odd lanes' products (y in bits 31
// to 62).
ZRV_TARGET_AVX2 static inline __m256i Twice(__m256i yEven, __m256i productOdd) {
    return _mm256_slli_epi32(_mm256_blend_epi32(yEven, _mm256_slli_epi64(productOdd, 1), 0xAA), 1);
}

// PeakChainWords with the chain in 64-bit lanes, lane f holding frame f, channel 0's word in its
// low half and channel 1's (moved down) in another register, so that each pair of scalings is
// one Step31 as in the compressor lanes below: exact when agcLevel (unless bypassed), compDrive,
// and the HF band's drive and make-up gain are not -2^31. The first step is Step16 on the
// sample (two vpmuldq, cheaper here than the vpmulld of the 16-bit halves), and the AGC gain
// of frame f goes to the low half of lane f by a zero extension.

// The block's words of the HF peak chain.
struct PeakWords {
    __m256i agcLevel, compDrive, drive, makeUp, limiterDrive;
};

// Frames i to i + 3 up to the compressor drive, as the even and odd lanes' words.
template <bool kAgc>
ZRV_TARGET_AVX2 static inline void PeakFront(const PeakWords &c, const LaneArrays *w, int i,
                                             __m256i &even, __m256i &odd) {
    const __m256i s =
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w->peakIn[i])));
    const __m256i sOdd = _mm256_srli_epi64(s, 32);
    if (kAgc) {
        const __m256i g = _mm256_cvtepu32_epi64(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->agcGains + i)));
        // The AGC step and the shift by 4 as a shift by 27 and a mask, as in the compressor's
        // chunk pass: the next multiply reads the low words alone.
        const __m256i low28 = _mm256_set1_epi32(-16);
        even = Step32(_mm256_and_si256(
                          _mm256_srli_epi64(_mm256_mul_epi32(Step16(s, c.agcLevel), g), 27), low28),
                      c.compDrive);
        odd =
            Step32(_mm256_and_si256(
                       _mm256_srli_epi64(_mm256_mul_epi32(Step16(sOdd, c.agcLevel), g), 27), low28),
                   c.compDrive);
    } else {
        even = Step16(s, c.compDrive);
        odd = Step16(sOdd, c.compDrive);
    }
}

// The rest of frames i to i + 3: drive, level, make-up gain and limiter drive.
ZRV_TARGET_AVX2 static inline void PeakBack(const PeakWords &c, LaneArrays *w, int i, __m256i even,
                                            __m256i odd) {
    const __m256i driveProductOdd = _mm256_mul_epi32(odd, c.drive);
    even = Step31(even, c.drive);
    odd = _mm256_srli_epi64(driveProductOdd, 31);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->peakLevel[i]),
                        _mm256_abs_epi32(Twice(even, driveProductOdd)));
    const __m256i limitEven = _mm256_mul_epi32(Step31(even, c.makeUp), c.limiterDrive);
    const __m256i limitOdd = _mm256_mul_epi32(Step31(odd, c.makeUp), c.limiterDrive);
    // Twice's words as the products' bits 30 to 61 with bit 0 cleared: a shift fewer.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->peakValue[i]),
                        _mm256_and_si256(_mm256_blend_epi32(_mm256_srli_epi64(limitEven, 30),
                                                            _mm256_slli_epi64(limitOdd, 2), 0xAA),
                                         _mm256_set1_epi32(-2)));
}

// A group's front runs two groups ahead of its back, so that the processor finds independent
// work in both (the chain of multiplies is long).
template <bool kAgc>
ZRV_TARGET_AVX2 static int PeakChainPairs(const PeakWords &c, LaneArrays *w, int count) {
    if (count < 8) return 0;
    __m256i even0, odd0, even1, odd1;
    PeakFront<kAgc>(c, w, 0, even0, odd0);
    PeakFront<kAgc>(c, w, 4, even1, odd1);
    int i = 8;
    for (; i + 4 <= count; i += 4) {
        __m256i nextEven, nextOdd;
        PeakFront<kAgc>(c, w, i, nextEven, nextOdd);
        PeakBack(c, w, i - 8, even0, odd0);
        even0 = even1, odd0 = odd1;
        even1 = nextEven, odd1 = nextOdd;
    }
    PeakBack(c, w, i - 8, even0, odd0);
    PeakBack(c, w, i - 4, even1, odd1);
    return i;
}

ZRV_TARGET_AVX2 int PeakChainAvx2(const BlockParams &p, const LaneParams &lp, LaneArrays *w,
                                  int count) {
    const bool agc = !p.agcBypass;
    if ((agc && p.agcLevel == INT32_MIN) || p.compDrive == INT32_MIN || lp.drive[0] == INT32_MIN ||
        lp.makeUp[0] == INT32_MIN)
        return PeakChainWords(p, lp, w, count);
    const PeakWords c = {_mm256_set1_epi32(p.agcLevel), _mm256_set1_epi32(p.compDrive),
                         _mm256_set1_epi32(lp.drive[0]), _mm256_set1_epi32(lp.makeUp[0]),
                         _mm256_set1_epi32(p.limiterDrive)};
    return agc ? PeakChainPairs<true>(c, w, count) : PeakChainPairs<false>(c, w, count);
}

// Follow in eight lanes, the branch a blend on the sign of d.
ZRV_TARGET_AVX2 static inline __m256i FollowSign8(__m256i e, __m256i level, __m256i attack,
                                                  __m256i decay) {
    const __m256i d = _mm256_sub_epi32(level, e);
    const __m256i up = _mm256_add_epi32(e, _mm256_srav_epi32(d, attack));
    const __m256i down = _mm256_sub_epi32(e, _mm256_srav_epi32(e, decay));
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(up), _mm256_castsi256_ps(down),
                                                _mm256_castsi256_ps(d)));
}

// ScaleQ31(ScaleQ31(signal, makeUp), limiterDrive) in eight lanes for make-up gains other
// than -2^31: the first step is MulHi (a Step32), whose double does not wrap, so the second
// is a Step31 on it.
ZRV_TARGET_AVX2 static inline __m256i SignalValues(__m256i signal, __m256i makeUp,
                                                   __m256i makeUpOdd, __m256i limiterDrive) {
    const __m256i even = Step32(signal, makeUp);
    const __m256i odd = Step32(_mm256_srli_epi64(signal, 32), makeUpOdd);
    return Twice(_mm256_srli_epi64(_mm256_mul_epi32(even, limiterDrive), 31),
                 _mm256_mul_epi32(odd, limiterDrive));
}

// The lanes' state and block words of the fast form.
struct PairsLanes {
    __m256i compDrive, limiterDrive, drive, makeUp, threshold, driveOdd, makeUpOdd, low28;
    __m256i pa, pd, sa, sd;
    __m256i running, held, primary, secondary, prev;
};

// The AGC gain applied and the compressor drive, on the even and the odd lanes' words.
ZRV_TARGET_AVX2 static inline void GainAndDrive(__m256i &even, __m256i &odd, __m256i gain,
                                                __m256i compDrive) {
    even = Step32(_mm256_slli_epi32(Step31(even, gain), 4), compDrive);
    odd = Step32(_mm256_slli_epi32(Step31(odd, gain), 4), compDrive);
}

// The frame's two HF peaks in lanes 0-3 and 4-7: two broadcasts from memory, which are loads
// alone, and one blend (a vpermd of the pair costs more in the lanes' loop).
ZRV_TARGET_AVX2 static inline __m256i PeakLanes(const LaneArrays *w, int i) {
    return _mm256_blend_epi32(_mm256_set1_epi32(w->peakLevel[i][0]),
                              _mm256_set1_epi32(w->peakLevel[i][1]), 0xF0);
}

// A frame's drive, make-up and limiter steps, from the words after the AGC steps (the even
// lanes' and the odd lanes' in the low halves of the 64-bit lanes): its signal and its value.
// With kSignals the value is left to compressorGains, and the signal stands in for it: the
// crossing test reads only its sign, which the value shares there.
template <bool kSignals>
ZRV_TARGET_AVX2 static inline void PairsSignal(const PairsLanes &z, __m256i even, __m256i odd,
                                               __m256i &signal, __m256i &value) {
    const __m256i driveProductOdd = _mm256_mul_epi32(odd, z.driveOdd);
    even = Step31(even, z.drive);
    signal = Twice(even, driveProductOdd);
    if (kSignals) {
        value = signal;
        return;
    }
    odd = _mm256_srli_epi64(driveProductOdd, 31);
    const __m256i limitEven = _mm256_mul_epi32(Step31(even, z.makeUp), z.limiterDrive);
    const __m256i limitOdd = _mm256_mul_epi32(Step31(odd, z.makeUpOdd), z.limiterDrive);
    value = Twice(_mm256_srli_epi64(limitEven, 31), limitOdd);
}

// A frame's detectors on its signal, its value and its HF peaks.
ZRV_TARGET_AVX2 static inline void PairsDetect(PairsLanes &z, __m256i signal, __m256i value,
                                               __m256i peak, LaneArrays *w, int i) {
    // HF (lanes 0 and 4) is measured by its inter-sample peak.
    const __m256i level = _mm256_blend_epi32(_mm256_abs_epi32(signal), peak, 0x11);
    // A rising crossing: signal >= 0 and prev < 0, the sign of prev & ~signal.
    const __m256i crossing = _mm256_srai_epi32(_mm256_andnot_si256(signal, z.prev), 31);
    z.held = _mm256_blendv_epi8(z.held, z.running, crossing);
    z.running = _mm256_max_epi32(_mm256_andnot_si256(crossing, z.running), level);
    z.primary = FollowSign8(z.primary, z.held, z.pa, z.pd);
    z.secondary = FollowSign8(z.secondary, z.held, z.sa, z.sd);
    const __m256i m = _mm256_max_epi32(_mm256_max_epi32(z.running, z.primary),
                                       _mm256_max_epi32(z.secondary, z.threshold));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->laneGain[i]), m);
    z.prev = value;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->laneValue[i]), value);
}

// One frame from the first step's words (floor(sample * c / 2^16), c the first word of the
// chain; with kAgc false, from the words after the AGC steps) and its HF peaks as PeakLanes
// gives them.
template <bool kAgc, bool kSignals>
ZRV_TARGET_AVX2 static inline void PairsFrame(PairsLanes &z, __m256i even, __m256i odd,
                                              __m256i peak, LaneArrays *w, int i) {
    if (kAgc) GainAndDrive(even, odd, _mm256_set1_epi32(w->agcGains[i]), z.compDrive);
    __m256i signal, value;
    PairsSignal<kSignals>(z, even, odd, signal, value);
    PairsDetect(z, signal, value, peak, w, i);
}

// The first step, floor(s c / 2^16) for the sample s and the chain's first word c, on two
// frames in 16-bit lanes: with c = H 2^16 + L (L the signed lower half, H in [-2^15, 2^15]), it
// is s H + floor(s L / 2^16), the second term pmulhw's and the sum one pmaddwd of the pairs
// (s, pmulhw) by (H, 1). H = 2^15 does not fit a half word; then the pairs are (s, s + pmulhw)
// by (2^15 - 1, 1), and s + pmulhw does not wrap as L < 0 there (|pmulhw| <= |s| / 2, of the
// other sign). This step and the AGC steps run a chunk of frames ahead of the lanes' loop, into
// a small table: frames independent of each other, off the loop's path.
// Here for the frames from to end (an even count).
// The first step of frames j and j + 1 (the pmaddwd words, odd lanes' words not yet moved down).
template <bool kWide>
ZRV_TARGET_AVX2 static inline void FirstSteps(__m256i lowWords, __m256i highPairs,
                                              const LaneArrays *w, int j, __m256i first[2]) {
    // Each 128-bit half holding lanes 0-3 of both frames, then 4-7.
    const __m256i s = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w->laneIn[j])), 0xD8);
    __m256i h = _mm256_mulhi_epi16(s, lowWords);
    if (kWide) h = _mm256_add_epi16(h, s);
    first[0] = _mm256_madd_epi16(_mm256_unpacklo_epi16(s, h), highPairs);
    first[1] = _mm256_madd_epi16(_mm256_unpackhi_epi16(s, h), highPairs);
}

template <bool kAgc, bool kWide>
ZRV_TARGET_AVX2 static void ChunkSteps(const PairsLanes &z, __m256i lowWords, __m256i highPairs,
                                       const LaneArrays *w, int from, int end,
                                       int32_t steps[][2][kLanes]) {
    // Two frames' first steps a pair ahead of their AGC steps, so that the two overlap.
    __m256i first[2], next[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    FirstSteps<kWide>(lowWords, highPairs, w, from, first);
    for (int j = from; j < end; j += 2) {
        if (j + 2 < end) FirstSteps<kWide>(lowWords, highPairs, w, j + 2, next);
        for (int f = 0; f < 2; f++) {
            __m256i even = first[f];
            __m256i odd = _mm256_srli_epi64(even, 32);
            if (kAgc) {
                // The AGC gain's step and the shift by 4 as one shift by 27 and a mask (the next
                // multiply reads the low word alone: the product's bits 31 to 58, moved up by 4,
                // either way), and compDrive's products stored whole: the loop reads their upper
                // words by a load one word on, in place of a shift by 32. Shifts bind this pass.
                const __m256i g = _mm256_set1_epi32(w->agcGains[j + f]);
                even = _mm256_mul_epi32(
                    _mm256_and_si256(_mm256_srli_epi64(_mm256_mul_epi32(even, g), 27), z.low28),
                    z.compDrive);
                odd = _mm256_mul_epi32(
                    _mm256_and_si256(_mm256_srli_epi64(_mm256_mul_epi32(odd, g), 27), z.low28),
                    z.compDrive);
            }
            _mm256_store_si256(reinterpret_cast<__m256i *>(steps[j - from + f][0]), even);
            _mm256_store_si256(reinterpret_cast<__m256i *>(steps[j - from + f][1]), odd);
        }
        first[0] = next[0], first[1] = next[1];
    }
}

template <bool kAgc, bool kSignals>
ZRV_TARGET_AVX2 static void CompressorLanesPairs(const BlockParams &p, const LaneParams &lp,
                                                 LaneState *state, LaneArrays *w, int count) {
    PairsLanes z;
    z.compDrive = _mm256_set1_epi32(p.compDrive);
    z.limiterDrive = _mm256_set1_epi32(p.limiterDrive);
    z.drive = Load8(lp.drive);
    z.makeUp = Load8(lp.makeUp);
    z.threshold = Load8(lp.threshold);
    z.driveOdd = _mm256_srli_epi64(z.drive, 32);
    z.makeUpOdd = _mm256_srli_epi64(z.makeUp, 32);
    z.low28 = _mm256_set1_epi32(-16);
    z.pa = Load8(lp.primaryAttack);
    z.pd = Load8(lp.primaryDecay);
    z.sa = Load8(lp.secondaryAttack);
    z.sd = Load8(lp.secondaryDecay);
    z.running = Load8(state->running);
    z.held = Load8(state->held);
    z.primary = Load8(state->primary);
    z.secondary = Load8(state->secondary);
    z.prev = Load8(state->prev);
    const int32_t first = kAgc ? p.agcLevel : p.compDrive;
    const int32_t low = static_cast<int16_t>(static_cast<uint32_t>(first) & 0xFFFF);
    const int32_t high = static_cast<int32_t>((int64_t{first} - low) / 65536);
    const bool wide = high > INT16_MAX;
    const __m256i lowWords = _mm256_set1_epi16(static_cast<int16_t>(low));
    const __m256i highPairs = _mm256_set1_epi32(((wide ? INT16_MAX : high) & 0xFFFF) | 0x10000);
    constexpr int kChunk = 64;
    // A frame's even and odd words (with kAgc, the products whose upper words they are; the row
    // after the chunk takes the last load's one word past it).
    alignas(32) int32_t steps[kChunk + 1][2][kLanes];
    constexpr int kWord = kAgc ? 1 : 0;
    int i = 0;
    for (; i + 2 <= count;) {
        const int end = i + (count - i >= kChunk ? kChunk : (count - i) & ~1);
        if (wide)
            ChunkSteps<kAgc, true>(z, lowWords, highPairs, w, i, end, steps);
        else
            ChunkSteps<kAgc, false>(z, lowWords, highPairs, w, i, end, steps);
        // Each frame's signal and value a frame ahead of its detectors, so that the multiplies
        // overlap the detectors' steps of the frame before.
        __m256i signal, value;
        PairsSignal<kSignals>(z, Load8(steps[0][0] + kWord), Load8(steps[0][1] + kWord), signal,
                              value);
        for (int j = 1; i < end - 1; i++, j++) {
            __m256i nextSignal, nextValue;
            PairsSignal<kSignals>(z, Load8(steps[j][0] + kWord), Load8(steps[j][1] + kWord),
                                  nextSignal, nextValue);
            PairsDetect(z, signal, value, PeakLanes(w, i), w, i);
            signal = nextSignal, value = nextValue;
        }
        PairsDetect(z, signal, value, PeakLanes(w, i), w, i);
        i++;
    }
    const __m256i c = _mm256_set1_epi32(first);
    for (; i < count; i++) {
        const __m256i s =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w->laneIn[i])));
        PairsFrame<kAgc, kSignals>(z, Step16(s, c), Step16(_mm256_srli_epi64(s, 32), c),
                                   PeakLanes(w, i), w, i);
    }
    // The last frame's value, which the next block's first crossing test reads.
    if (kSignals && count > 0) z.prev = SignalValues(z.prev, z.makeUp, z.makeUpOdd, z.limiterDrive);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->running), z.running);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->held), z.held);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->primary), z.primary);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->secondary), z.secondary);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->prev), z.prev);
}

ZRV_TARGET_AVX2 void CompressorLanesAvx2(const BlockParams &p, const LaneParams &lp,
                                         LaneState *state, LaneArrays *w, int count, bool signals) {
    bool pairs = p.compDrive != INT32_MIN && (p.agcBypass || p.agcLevel != INT32_MIN);
    for (int l = 0; l < kLanes; l++)
        pairs = pairs && lp.drive[l] != INT32_MIN && lp.makeUp[l] != INT32_MIN;
    if (!pairs)
        CompressorLanesWords(p, lp, state, w, count, signals);
    else if (p.agcBypass)
        signals ? CompressorLanesPairs<false, true>(p, lp, state, w, count)
                : CompressorLanesPairs<false, false>(p, lp, state, w, count);
    else
        signals ? CompressorLanesPairs<true, true>(p, lp, state, w, count)
                : CompressorLanesPairs<true, false>(p, lp, state, w, count);
}

// The signals' make-up and limiter steps, and the divisions of the same frame beside them:
// the pass is bound by the divider, which leaves the multiplies room.
ZRV_TARGET_AVX2 void CompressorGainsAvx2(const int32_t a[kLanes], const LaneParams &lp,
                                         int32_t limiterDrive, LaneArrays *w, int count) {
    auto n = [a](int l) { return static_cast<double>(a[l]) * 4294967296.0; };
    const __m256d nA = _mm256_setr_pd(n(0), n(1), n(4), n(5));
    const __m256d nB = _mm256_setr_pd(n(2), n(3), n(6), n(7));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i makeUp = Load8(lp.makeUp), makeUpOdd = _mm256_srli_epi64(makeUp, 32);
    const __m256i drive = _mm256_set1_epi32(limiterDrive);
    const __m256i notOne = _mm256_set1_epi32(-2);
    for (int i = 0; i < count; i++) {
        const __m256i m = Load8(w->laneGain[i]);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->laneGain[i]),
                            QuotientRow8(nA, nB, _mm256_add_epi32(m, one)));
        // SignalValues with two shifts fewer (the shift and shuffle pipes are the divisions'
        // too): the odd words come by a load one word on (the last word read, one past the row,
        // lands in an odd lane, which the multiply does not read), and the doubled words are
        // the products' bits 30 to 61 with bit 0 cleared.
        const __m256i even = Step32(Load8(w->laneValue[i]), makeUp);
        const __m256i odd = Step32(Load8(w->laneValue[i] + 1), makeUpOdd);
        const __m256i limitEven = _mm256_mul_epi32(even, drive);
        const __m256i limitOdd = _mm256_mul_epi32(odd, drive);
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(w->laneValue[i]),
            _mm256_and_si256(_mm256_blend_epi32(_mm256_srli_epi64(limitEven, 30),
                                                _mm256_slli_epi64(limitOdd, 2), 0xAA),
                             notOne));
    }
}

// The band sums: the four products of a channel added by two horizontal adds (wrapping, and
// order-free like every sum here), the HF lanes taking the HF peak.
ZRV_TARGET_AVX2 void BandSumLanesAvx2(LaneArrays *w, int count) {
    for (int i = 0; i < count; i++) {
        const __m256i peak = _mm256_set_m128i(_mm_set1_epi32(w->peakValue[i][1]),
                                              _mm_set1_epi32(w->peakValue[i][0]));
        const __m256i v = _mm256_blend_epi32(Load8(w->laneValue[i]), peak, 0x11);
        __m256i sum = MulHi8(v, Load8(w->laneGain[i]));
        sum = _mm256_hadd_epi32(sum, sum);
        sum = _mm256_slli_epi32(_mm256_hadd_epi32(sum, sum), 1);
        w->limiterLevel[0][i] = _mm256_extract_epi32(sum, 0);
        w->limiterLevel[1][i] = _mm256_extract_epi32(sum, 4);
    }
}

// The scaling of four frames from i by c, which holds their limiter gains, left ones in the lower
// half and right ones in the upper, so that one in-lane shuffle gives frame f's channel gains to
// its lanes. The gain is the same word in a lane pair, so the odd lanes' multiply takes it
// unshifted. The band gains' minima are taken from the rows loaded, four side by side (not one
// chain of minima).
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline void Combine4(LaneArrays *w, int i,
                                                                           __m256i c, __m256i *m) {
#pragma GCC unroll 4
    for (int f = 0; f < 4; f++) {
        const __m256i g = Lane4(c, f);
        const __m256i x = Load8(w->laneGain[i + f]);
        m[f] = _mm256_min_epi32(m[f], x);
        const __m256i even = _mm256_mul_epi32(x, g);
        // The odd words in even lanes by a load one word on, not by a shift (the shift and
        // shuffle pipes are the divisions' too). The last word read is one past the row; it
        // stays in the record (the next row, or the array after) and lands in an odd lane,
        // which the multiply does not read.
        const __m256i odd = _mm256_mul_epi32(Load8(w->laneGain[i + f] + 1), g);
        const __m256i q = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->laneGain[i + f]),
                            _mm256_slli_epi32(q, 1));
    }
}

// With a >= 0 the limiter's gains of eight frames are divided (a row per channel) right ahead of
// their scaling, so that the scaling's operations fill the slots the divider leaves idle and the
// gains never go through memory. A row equal to the channel's row before has its quotients, as
// in QuotientRowsAvx2 (the level rests at its threshold for long runs).
ZRV_TARGET_AVX2 void CombineLanesAvx2(LaneArrays *w, int count, int32_t a, int32_t min[kLanes]) {
    __m256i m[4] = {Load8(min), Load8(min), Load8(min), Load8(min)};
    int i = 0;
    if (a >= 0 && count >= 8) {
        const __m256d n = _mm256_set1_pd(static_cast<double>(a) * 4294967296.0);
        __m256i last[2], lastQ[2];
        for (int ch = 0; ch < 2; ch++) {
            last[ch] = Load8(w->limiterLevel[ch]);
            lastQ[ch] = QuotientRow8(n, n, last[ch]);
        }
        for (; i + 8 <= count; i += 8) {
            const __m256i c0 = _mm256_permute2x128_si256(lastQ[0], lastQ[1], 0x20);
            const __m256i c1 = _mm256_permute2x128_si256(lastQ[0], lastQ[1], 0x31);
            // The next rows' divisions go ahead of this row's scaling, which does not wait on them.
            if (i + 16 <= count) {
#pragma GCC unroll 2
                for (int ch = 0; ch < 2; ch++) {
                    const __m256i mv = Load8(w->limiterLevel[ch] + i + 8);
                    const __m256i change = _mm256_xor_si256(mv, last[ch]);
                    if (!_mm256_testz_si256(change, change)) {
                        last[ch] = mv;
                        lastQ[ch] = QuotientRow8(n, n, mv);
                    }
                }
            }
            Combine4(w, i, c0, m);
            Combine4(w, i + 4, c1, m);
        }
    }
    if (a >= 0 && i < count)
        for (int32_t *level : w->limiterLevel)
            QuotientLoopOn(QuotientRowsAvx2, a, level + i, 0, count - i, level + i);
    for (; i + 4 <= count; i += 4) {
        const __m256i c = _mm256_inserti128_si256(
            _mm256_castsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->limiterLevel[0] + i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->limiterLevel[1] + i)), 1);
        Combine4(w, i, c, m);
    }
    for (; i < count; i++) {
        const __m256i c = _mm256_set_m128i(_mm_set1_epi32(w->limiterLevel[1][i]),
                                           _mm_set1_epi32(w->limiterLevel[0][i]));
        const __m256i x = Load8(w->laneGain[i]);
        m[0] = _mm256_min_epi32(m[0], x);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w->laneGain[i]), ScaleQ31x8(x, c));
    }
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(min),
        _mm256_min_epi32(_mm256_min_epi32(m[0], m[1]), _mm256_min_epi32(m[2], m[3])));
}

// The transpose has no wider form: AVX2's unpacks work within 128-bit halves.
ZRV_TARGET_AVX2 int ToLanesAvx2(const int16_t in[2][kSplitValues][kBlockFrames], LaneArrays *w,
                                int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8)
        SplitToLanes8(in, i, w);
    return i;
}
ZRV_TARGET_AVX2 static inline __m256i Lane8(__m256i x, int f) {
    return _mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(f));
}

// Per half: words 1 and 3 of a, then words 1 and 3 of b (Words13); words 0 and 2 (Words02).
ZRV_TARGET_AVX2 static inline __m256i Words13(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}
ZRV_TARGET_AVX2 static inline __m256i Words02(__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// The limiter's band sums of 8 frames from i, the HF lanes taking the HF peak: lo[f] holds
// frame f's left sum in lane f and its right sum in lane f + 4, hi likewise frames 4 to 7. A
// pair of lanes' products is summed in one 32-bit add of the even and the odd 64-bit products
// (their upper halves are the MulHi words), where the products are formed (not later, which
// holds all eight frames' products in registers); the pairs of four frames are then gathered
// by two-source shuffles and added.
ZRV_TARGET_AVX2 static inline void BandSums8(const LaneArrays *w, int i, __m256i *lo, __m256i *hi) {
    // The peaks of four frames, left ones in the lower half and right ones in the upper, so
    // that one in-lane shuffle puts frame f's pair in lanes 0 and 4.
    const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i peaks[2] = {_mm256_permutevar8x32_epi32(Load8(w->peakValue[i]), split),
                              _mm256_permutevar8x32_epi32(Load8(w->peakValue[i + 4]), split)};
    auto product = [&](int f) __attribute__((always_inline, target("avx2"))) {
        const __m256i peak = Lane4(peaks[f / 4], f % 4);
        const __m256i v = _mm256_blend_epi32(Load8(w->laneValue[i + f]), peak, 0x11);
        const __m256i g = Load8(w->laneGain[i + f]);
        // The odd words in even lanes by loads one word on, not by shifts (the shift and
        // shuffle pipes bound the loop). The last word read is one past the row; it stays in
        // the record (the next row, or the array after) and lands in an odd lane, never read.
        const __m256i vOdd = Load8(w->laneValue[i + f] + 1), gOdd = Load8(w->laneGain[i + f] + 1);
        return _mm256_add_epi32(_mm256_mul_epi32(v, g), _mm256_mul_epi32(vOdd, gOdd));
    };
    // Odd words of two frames' products by one two-source shuffle, then each frame's pair of
    // pairs by two more and an add.
    __m256i s[4];
#pragma GCC unroll 4
    for (int q = 0; q < 4; q++) {
        const __m256i a = product(2 * q), b = product(2 * q + 1);
        s[q] = Words13(a, b);
    }
    *lo = _mm256_slli_epi32(_mm256_add_epi32(Words02(s[0], s[1]), Words13(s[0], s[1])), 1);
    *hi = _mm256_slli_epi32(_mm256_add_epi32(Words02(s[2], s[3]), Words13(s[2], s[3])), 1);
}

// Lane f of each half: the largest of that half's lanes 0 to f and 0.
ZRV_TARGET_AVX2 static inline __m256i PrefixMax4(__m256i x) {
    x = _mm256_max_epi32(x, _mm256_slli_si256(x, 4));
    return _mm256_max_epi32(x, _mm256_slli_si256(x, 8));
}

// Lane f: the largest of lanes 0 to f and 0.
ZRV_TARGET_AVX2 static inline __m256i PrefixMax8(__m256i x) {
    x = _mm256_max_epi32(x, _mm256_slli_si256(x, 4));
    x = _mm256_max_epi32(x, _mm256_slli_si256(x, 8));
    return _mm256_max_epi32(x, _mm256_shuffle_epi32(_mm256_permute2x128_si256(x, x, 0x08), 0xFF));
}

// LimiterDetectPlain (dynamics.cpp) on one register: lanes 0 and 1 carry the channels'
// half-cycle detectors and primary envelopes, lanes 2 and 3 the shared secondary envelope (the
// same in both), so that the three envelope steps of a frame are one. Lanes 2 and 3 of the
// detectors hold the threshold in running (their held words are replaced by W), so that
// max(envelope, running) has the floor beside the channels' words and M is taken when four
// frames are gathered, not in each frame's step. The band sums and the window maxima W are
// formed eight frames at a time (W as a running maximum over the frames, the segment's turn
// taken where it falls); the frames the eights leave take the frame-by-frame form.
ZRV_TARGET_AVX2 void LimiterDetectAvx2(LimiterState *s, const BlockParams &p, int count,
                                       LaneArrays *w, int32_t *limiterMax) {
    auto othersMax = [s] {
        int32_t others = INT32_MIN;
        for (int k = 0; k < kWindowSlots; k++)
            if (k != s->windowIndex) others = std::max(others, s->windowSlot[k]);
        return others;
    };
    int32_t others = othersMax(), slot = s->windowSlot[s->windowIndex];
    int32_t windowCount = s->windowCount;
    // Lanes 2 and 3 of the sums are INT32_MIN: with prevSum there the same, they never change
    // sign and their |sum| is INT32_MIN, so running keeps the threshold there, and
    // max(envelope, running) holds max(secondary, threshold), the floor, in lanes 2 and 3.
    __m128i prevSum = _mm_setr_epi32(s->prevSum[0], s->prevSum[1], INT32_MIN, INT32_MIN);
    __m128i running = _mm_setr_epi32(s->halfRunning[0], s->halfRunning[1], p.limiterThreshold,
                                     p.limiterThreshold);
    __m128i held = _mm_setr_epi32(s->halfHeld[0], s->halfHeld[1], 0, 0);
    __m128i envelope = _mm_setr_epi32(s->primary[0], s->primary[1], s->secondary, s->secondary);
    const __m128i attack = _mm_setr_epi32(p.limiterPrimaryAttack, p.limiterPrimaryAttack,
                                          p.limiterSecondaryAttack, p.limiterSecondaryAttack);
    const __m128i decay = _mm_setr_epi32(p.limiterPrimaryDecay, p.limiterPrimaryDecay,
                                         p.limiterSecondaryDecay, p.limiterSecondaryDecay);
    const __m128i least = _mm_set1_epi32(INT32_MIN);
    // The largest M: lanes 0 and 1 of maxM (frame by frame), every lane of maxEight.
    __m128i maxM = _mm_set1_epi32(*limiterMax);
    __m256i maxEight = _mm256_set1_epi32(*limiterMax);
    int32_t *left = w->limiterLevel[0], *right = w->limiterLevel[1];
    // One frame's detectors and envelopes on its sums (lanes 0 and 1) and W (lanes 2 and 3);
    // max(envelope, running): M of each channel before the floor, and the floor.
    auto frame = [&](__m128i sum, __m128i wMax) __attribute__((always_inline, target("avx2"))) {
        const __m128i change = _mm_srai_epi32(_mm_xor_si128(sum, prevSum), 31);
        held = _mm_blendv_epi8(held, running, change);
        prevSum = sum;
        running = _mm_max_epi32(_mm_andnot_si128(change, running), _mm_abs_epi32(sum));
        const __m128i target = _mm_blend_epi32(held, wMax, 0xC);
        const __m128i d = _mm_sub_epi32(target, envelope);
        const __m128i up = _mm_add_epi32(envelope, _mm_srav_epi32(d, attack));
        const __m128i down = _mm_sub_epi32(envelope, _mm_srav_epi32(envelope, decay));
        envelope = _mm_blendv_epi8(up, down, _mm_srai_epi32(d, 31));
        return _mm_max_epi32(envelope, running);
    };
    const __m256i interleave = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int i = 0;
    // The band sums one eight ahead, formed among this eight's steps (after the first): ahead
    // of the steps they would wait for room behind the chain, and the next eight's W waits
    // for them.
    __m256i loNext = _mm256_setzero_si256(), hiNext = loNext;
    if (count >= 8) BandSums8(w, 0, &loNext, &hiNext);
    for (; i + 8 <= count; i += 8) {
        const __m256i lo = loNext, hi = hiNext;
        // The larger |sum| of the two channels and its running maximum over the frames: W of
        // frames 0 to 3 in lanes 0 to 3 of halves[0], of frames 4 to 7 in halves[1]. Each
        // channel's four are run in their own half first, so that only the last steps cross
        // halves (a shorter path to the envelopes' first W). The zeros the maxima take in
        // change no W: the slot is never negative (it starts at 0 and only takes maxima).
        const __m256i al = _mm256_abs_epi32(lo), ah = _mm256_abs_epi32(hi);
        __m256i halves[2];
        if (windowCount + 8 < kWindowSlotFrames) {
            const __m256i pl = PrefixMax4(al), ph = PrefixMax4(ah);
            const __m256i w03 = _mm256_max_epi32(pl, _mm256_permute2x128_si256(pl, pl, 0x01));
            const __m256i w47 =
                _mm256_max_epi32(_mm256_max_epi32(ph, _mm256_permute2x128_si256(ph, ph, 0x01)),
                                 _mm256_shuffle_epi32(w03, 0xFF));
            const __m256i base = _mm256_set1_epi32(std::max(others, slot));
            halves[0] = _mm256_max_epi32(w03, base);
            halves[1] = _mm256_max_epi32(w47, base);
            slot = std::max(slot, _mm256_extract_epi32(w47, 3));
            windowCount += 8;
        } else {
            // Frame f in lane f. The segment turns at frame k, before that frame's W: W takes
            // the new slot from frame k on, which the frames after k fill.
            const __m256i pair = _mm256_max_epi32(_mm256_permute2x128_si256(al, ah, 0x20),
                                                  _mm256_permute2x128_si256(al, ah, 0x31));
            const __m256i prefix = PrefixMax8(pair);
            __m256i wMax = _mm256_max_epi32(prefix, _mm256_set1_epi32(std::max(others, slot)));
            const int k = kWindowSlotFrames - 1 - windowCount;
            // The new others: the slot completed here and the slots but it and the one to be
            // filled, whose maximum is taken from memory, off the path to W.
            const int next = (s->windowIndex + 1) % kWindowSlots;
            int32_t rest = INT32_MIN;
            for (int j = 0; j < kWindowSlots; j++)
                if (j != s->windowIndex && j != next) rest = std::max(rest, s->windowSlot[j]);
            const __m256i completed = _mm256_max_epi32(Lane8(prefix, k), _mm256_set1_epi32(slot));
            const __m256i othersNew = _mm256_max_epi32(completed, _mm256_set1_epi32(rest));
            s->windowSlot[s->windowIndex] = _mm256_cvtsi256_si32(completed);
            s->windowIndex = next;
            others = _mm256_cvtsi256_si32(othersNew);
            const __m256i after = _mm256_cmpgt_epi32(laneIndex, _mm256_set1_epi32(k));
            const __m256i from = _mm256_cmpgt_epi32(laneIndex, _mm256_set1_epi32(k - 1));
            const __m256i fresh = PrefixMax8(_mm256_and_si256(pair, after));
            wMax = _mm256_blendv_epi8(wMax, _mm256_max_epi32(fresh, othersNew), from);
            slot = _mm256_extract_epi32(fresh, 7);
            windowCount = 7 - k;
            halves[0] = wMax;
            halves[1] = _mm256_permute4x64_epi64(wMax, 0xEE);
        }
        // The frames' W through memory, where a broadcast load takes them to the lanes with no
        // shuffle (the shuffle pipes are the steps' shifts'); frame 0, which waits on its W,
        // takes it by a shuffle.
        alignas(16) float wFrames[8];
        _mm_store_ps(wFrames, _mm_castsi128_ps(_mm256_castsi256_si128(halves[0])));
        _mm_store_ps(wFrames + 4, _mm_castsi128_ps(_mm256_castsi256_si128(halves[1])));
        const __m256i sums[2] = {_mm256_permutevar8x32_epi32(lo, interleave),
                                 _mm256_permutevar8x32_epi32(hi, interleave)};
        __m128i m[8];
#pragma GCC unroll 8
        for (int f = 0; f < 8; f++) {
            const __m128i quad = f % 4 < 2 ? _mm256_castsi256_si128(sums[f / 4])
                                           : _mm256_extracti128_si256(sums[f / 4], 1);
            const __m128i sum =
                f % 2 == 0 ? _mm_blend_epi32(quad, least, 0xC) : _mm_unpackhi_epi64(quad, least);
            m[f] = frame(sum, f == 0 ? _mm256_castsi256_si128(Lane4(halves[0], 0))
                                     : _mm_castps_si128(_mm_broadcast_ss(wFrames + f)));
            if (f == 0 && i + 16 <= count) BandSums8(w, i + 8, &loNext, &hiNext);
        }
        // The eight frames' M gathered by interleaves in both halves at once (frame f in the
        // lower half of r[f % 4], frame f + 4 in its upper), stored eight a row and taken into
        // the maximum together.
        __m256i r[4];
#pragma GCC unroll 4
        for (int f = 0; f < 4; f++)
            r[f] = _mm256_inserti128_si256(_mm256_castsi128_si256(m[f]), m[f + 4], 1);
        // Frames f, f + 1 (and f + 2, f + 3) of each half: M of the left channel in lanes 0
        // and 1, of the right in 2 and 3, each the larger of its word and its frame's floor.
        const __m256i a =
            _mm256_max_epi32(_mm256_unpacklo_epi32(r[0], r[1]), _mm256_unpackhi_epi32(r[0], r[1]));
        const __m256i b =
            _mm256_max_epi32(_mm256_unpacklo_epi32(r[2], r[3]), _mm256_unpackhi_epi32(r[2], r[3]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(left + i), _mm256_unpacklo_epi64(a, b));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(right + i), _mm256_unpackhi_epi64(a, b));
        maxEight = _mm256_max_epi32(maxEight, _mm256_max_epi32(a, b));
    }
    for (; i < count; i++) {
        const __m256i peak = _mm256_set_m128i(_mm_set1_epi32(w->peakValue[i][1]),
                                              _mm_set1_epi32(w->peakValue[i][0]));
        const __m256i v = _mm256_blend_epi32(Load8(w->laneValue[i]), peak, 0x11);
        __m256i sums = MulHi8(v, Load8(w->laneGain[i]));
        sums = _mm256_hadd_epi32(sums, sums);
        sums = _mm256_slli_epi32(_mm256_hadd_epi32(sums, sums), 1);
        const __m128i sum = _mm_unpacklo_epi64(
            _mm_unpacklo_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)),
            least);
        const __m128i level = _mm_abs_epi32(sum);
        slot = std::max({slot, _mm_cvtsi128_si32(level), _mm_extract_epi32(level, 1)});
        if (++windowCount == kWindowSlotFrames) {
            s->windowSlot[s->windowIndex] = slot;
            s->windowIndex = (s->windowIndex + 1) % kWindowSlots;
            slot = 0;
            windowCount = 0;
            others = othersMax();
        }
        const __m128i x = frame(sum, _mm_set1_epi32(std::max(others, slot)));
        const __m128i m = _mm_max_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 2, 2)));
        maxM = _mm_max_epi32(maxM, m);
        left[i] = _mm_cvtsi128_si32(m);
        right[i] = _mm_extract_epi32(m, 1);
    }
    s->windowSlot[s->windowIndex] = slot;
    s->windowCount = windowCount;
    alignas(16) int32_t v[4];
    auto put = [&v](__m128i x) {
        _mm_store_si128(reinterpret_cast<__m128i *>(v), x);
        return v;
    };
    put(prevSum), s->prevSum[0] = v[0], s->prevSum[1] = v[1];
    put(running), s->halfRunning[0] = v[0], s->halfRunning[1] = v[1];
    put(held), s->halfHeld[0] = v[0], s->halfHeld[1] = v[1];
    put(envelope), s->primary[0] = v[0], s->primary[1] = v[1], s->secondary = v[2];
    put(maxM), *limiterMax = std::max(v[0], v[1]);
    const __m128i maxFour =
        _mm_max_epi32(_mm256_castsi256_si128(maxEight), _mm256_extracti128_si256(maxEight, 1));
    put(maxFour), *limiterMax = std::max({*limiterMax, v[0], v[1], v[2], v[3]});
}
#endif
