// The look-ahead stage (LookAheadBands in dynamics.cpp) with the eight band-channel lanes side
// by side, every test of the step (the marked record, a positive word, the rising crossing) a
// mask and every choice a blend. The four records at the bands' positions are loaded whole and
// transposed into the lanes' samples and words; the new records (the lanes' values, words 0) go
// back whole. Only a crossing's write-back of the marked record's word, to a record of its own
// lane, goes lane by lane. The SSE4.1 form holds each channel's four lanes in a register, the
// AVX2 form all eight in one; each gives the plain form's output and state bit for bit.
#include "dsp/kernels.h"
#include "dsp/lanes.h"
#include "dsp/lookahead.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

ZRV_TARGET_SSE41 inline __m128i MulHiLanes(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epi32(a, b);
    const __m128i odd = _mm_mul_epi32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_blend_epi16(_mm_srli_epi64(even, 32), odd, 0xCC);
}

ZRV_TARGET_SSE41 inline __m128i Lanes(const int32_t (*v)[2], int ch) {
    return _mm_setr_epi32(v[0][ch], v[1][ch], v[2][ch], v[3][ch]);
}

ZRV_TARGET_SSE41 inline void Unlanes(__m128i x, int32_t (*v)[2], int ch) {
    alignas(16) int32_t t[kBands];
    _mm_store_si128(reinterpret_cast<__m128i *>(t), x);
    for (int b = 0; b < kBands; b++)
        v[b][ch] = t[b];
}

// The block's outputs frame by frame, lane l = ch * 4 + b, before they go to out[ch][b].
int16_t staged[kBlockFrames][kLanes];

__attribute__((always_inline)) ZRV_TARGET_SSE41 inline void
LookAheadLanesBody(LookAheadState *__restrict s, const LaneArrays *__restrict w, int count,
                   int16_t out[2][kBands][kBlockFrames]) {
    int pos[kBands];
    int32_t markedAt[kBands][2], mgAt[kBands][2];
    for (int b = 0; b < kBands; b++) {
        pos[b] = s->pos[b];
        for (int ch = 0; ch < 2; ch++)
            mgAt[b][ch] = s->ring[b][s->markedRecord[b][ch]].gain[ch];
    }
    __m128i posv = _mm_setr_epi32(pos[0], pos[1], pos[2], pos[3]);
    const __m128i length = _mm_setr_epi32(kLookAheadLength[0], kLookAheadLength[1],
                                          kLookAheadLength[2], kLookAheadLength[3]);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    __m128i marked[2], gain[2], prev[2], mg[2];
    for (int ch = 0; ch < 2; ch++) {
        marked[ch] = Lanes(s->markedRecord, ch);
        gain[ch] = Lanes(s->appliedGain, ch);
        prev[ch] = Lanes(s->prevSignal, ch);
        mg[ch] = Lanes(mgAt, ch);
    }
    for (int i = 0; i < count; i++) {
        // The records leaving: r[b] = {sample 0, sample 1, word 0, word 1} of band b.
        __m128i r[kBands];
#pragma GCC unroll 4
        for (int b = 0; b < kBands; b++)
            r[b] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&s->ring[b][pos[b]]));
        const __m128i s01 = _mm_unpacklo_epi32(r[0], r[1]), s23 = _mm_unpacklo_epi32(r[2], r[3]);
        const __m128i g01 = _mm_unpackhi_epi32(r[0], r[1]), g23 = _mm_unpackhi_epi32(r[2], r[3]);
        const __m128i delayed[2] = {_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23)};
        const __m128i word[2] = {_mm_unpacklo_epi64(g01, g23), _mm_unpackhi_epi64(g01, g23)};
        const __m128i v[2] = {
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->laneValue[i])),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->laneValue[i] + kBands))};
        const __m128i g[2] = {
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->laneGain[i])),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(w->laneGain[i] + kBands))};
        // The records arriving: the lanes' values, words 0.
        const __m128i v01 = _mm_unpacklo_epi32(v[0], v[1]), v23 = _mm_unpackhi_epi32(v[0], v[1]);
        const __m128i arriving[kBands] = {_mm_move_epi64(v01), _mm_srli_si128(v01, 8),
                                          _mm_move_epi64(v23), _mm_srli_si128(v23, 8)};
#pragma GCC unroll 4
        for (int b = 0; b < kBands; b++)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(&s->ring[b][pos[b]]), arriving[b]);
        __m128i result[2];
#pragma GCC unroll 2
        for (int ch = 0; ch < 2; ch++) {
            const __m128i isMarked = _mm_cmpeq_epi32(posv, marked[ch]);
            const __m128i wd = _mm_blendv_epi8(word[ch], mg[ch], isMarked);
            gain[ch] = _mm_blendv_epi8(gain[ch], wd, _mm_cmpgt_epi32(wd, zero));
            mg[ch] = _mm_andnot_si128(isMarked, mg[ch]);
            // A rising crossing: this sample not negative, the previous one negative.
            const __m128i crossing =
                _mm_andnot_si128(_mm_cmplt_epi32(v[ch], zero), _mm_cmplt_epi32(prev[ch], zero));
            if (int lanes = _mm_movemask_ps(_mm_castsi128_ps(crossing))) {
                alignas(16) int32_t m[kBands], word0[kBands];
                _mm_store_si128(reinterpret_cast<__m128i *>(m), marked[ch]);
                _mm_store_si128(reinterpret_cast<__m128i *>(word0), mg[ch]);
                for (; lanes; lanes &= lanes - 1) {
                    const int b = __builtin_ctz(static_cast<unsigned>(lanes));
                    s->ring[b][m[b]].gain[ch] = word0[b];
                }
            }
            marked[ch] = _mm_blendv_epi8(marked[ch], posv, crossing);
            mg[ch] = _mm_blendv_epi8(_mm_min_epi32(mg[ch], g[ch]), g[ch], crossing);
            prev[ch] = v[ch];
            // ToSample16(WrapShl(MulHi(delayed, gain), 7)): the shift right by 16 leaves a
            // sample16, which the pack keeps as it is.
            result[ch] = _mm_srai_epi32(_mm_slli_epi32(MulHiLanes(delayed[ch], gain[ch]), 7), 16);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(staged[i]),
                         _mm_packs_epi32(result[0], result[1]));
#pragma GCC unroll 4
        for (int b = 0; b < kBands; b++)
            pos[b] = pos[b] + 1 == kLookAheadLength[b] ? 0 : pos[b] + 1;
        posv = _mm_add_epi32(posv, one);
        posv = _mm_andnot_si128(_mm_cmpeq_epi32(posv, length), posv);
    }
    for (int ch = 0; ch < 2; ch++) {
        Unlanes(marked[ch], markedAt, ch);
        Unlanes(mg[ch], mgAt, ch);
        Unlanes(gain[ch], s->appliedGain, ch);
        Unlanes(prev[ch], s->prevSignal, ch);
    }
    for (int b = 0; b < kBands; b++) {
        s->pos[b] = pos[b];
        for (int ch = 0; ch < 2; ch++) {
            s->markedRecord[b][ch] = markedAt[b][ch];
            s->ring[b][markedAt[b][ch]].gain[ch] = mgAt[b][ch];
        }
    }
    for (int i = 0; i < count; i++)
        for (int l = 0; l < kLanes; l++)
            out[l / kBands][l % kBands][i] = staged[i][l];
}

ZRV_TARGET_AVX2 inline __m256i MulHiLanes8(__m256i a, __m256i b) {
    const __m256i even = _mm256_mul_epi32(a, b);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

ZRV_TARGET_AVX2 inline __m256i Lanes8(const int32_t (*v)[2]) {
    return _mm256_set_m128i(Lanes(v, 1), Lanes(v, 0));
}

ZRV_TARGET_AVX2 inline void Unlanes8(__m256i x, int32_t (*v)[2]) {
    Unlanes(_mm256_castsi256_si128(x), v, 0);
    Unlanes(_mm256_extracti128_si256(x, 1), v, 1);
}

// The same with all eight lanes in one AVX2 register, lane l = ch * 4 + b as in LaneArrays.
ZRV_TARGET_AVX2 void LookAheadLanesBody8(LookAheadState *__restrict s,
                                         const LaneArrays *__restrict w, int count,
                                         int16_t out[2][kBands][kBlockFrames]) {
    int pos[kBands];
    int32_t markedAt[kBands][2], mgAt[kBands][2];
    for (int b = 0; b < kBands; b++) {
        pos[b] = s->pos[b];
        for (int ch = 0; ch < 2; ch++)
            mgAt[b][ch] = s->ring[b][s->markedRecord[b][ch]].gain[ch];
    }
    __m256i posv =
        _mm256_setr_epi32(pos[0], pos[1], pos[2], pos[3], pos[0], pos[1], pos[2], pos[3]);
    const __m256i length = _mm256_setr_epi32(
        kLookAheadLength[0], kLookAheadLength[1], kLookAheadLength[2], kLookAheadLength[3],
        kLookAheadLength[0], kLookAheadLength[1], kLookAheadLength[2], kLookAheadLength[3]);
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
    __m256i marked = Lanes8(s->markedRecord), gain = Lanes8(s->appliedGain);
    __m256i prev = Lanes8(s->prevSignal), mg = Lanes8(mgAt);
    for (int i = 0; i < count; i++) {
        __m128i r[kBands];
#pragma GCC unroll 4
        for (int b = 0; b < kBands; b++)
            r[b] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&s->ring[b][pos[b]]));
        const __m128i s01 = _mm_unpacklo_epi32(r[0], r[1]), s23 = _mm_unpacklo_epi32(r[2], r[3]);
        const __m128i g01 = _mm_unpackhi_epi32(r[0], r[1]), g23 = _mm_unpackhi_epi32(r[2], r[3]);
        const __m256i delayed =
            _mm256_set_m128i(_mm_unpackhi_epi64(s01, s23), _mm_unpacklo_epi64(s01, s23));
        const __m256i word =
            _mm256_set_m128i(_mm_unpackhi_epi64(g01, g23), _mm_unpacklo_epi64(g01, g23));
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w->laneValue[i]));
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w->laneGain[i]));
        const __m128i v0 = _mm256_castsi256_si128(v), v1 = _mm256_extracti128_si256(v, 1);
        const __m128i v01 = _mm_unpacklo_epi32(v0, v1), v23 = _mm_unpackhi_epi32(v0, v1);
        const __m128i arriving[kBands] = {_mm_move_epi64(v01), _mm_srli_si128(v01, 8),
                                          _mm_move_epi64(v23), _mm_srli_si128(v23, 8)};
#pragma GCC unroll 4
        for (int b = 0; b < kBands; b++)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(&s->ring[b][pos[b]]), arriving[b]);
        const __m256i isMarked = _mm256_cmpeq_epi32(posv, marked);
        const __m256i wd = _mm256_blendv_epi8(word, mg, isMarked);
        gain = _mm256_blendv_epi8(gain, wd, _mm256_cmpgt_epi32(wd, zero));
        mg = _mm256_andnot_si256(isMarked, mg);
        const __m256i crossing =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, v), _mm256_cmpgt_epi32(zero, prev));
        if (int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(crossing))) {
            alignas(32) int32_t m[kLanes], word0[kLanes];
            _mm256_store_si256(reinterpret_cast<__m256i *>(m), marked);
            _mm256_store_si256(reinterpret_cast<__m256i *>(word0), mg);
            for (; lanes; lanes &= lanes - 1) {
                const int l = __builtin_ctz(static_cast<unsigned>(lanes));
                s->ring[l % kBands][m[l]].gain[l / kBands] = word0[l];
            }
        }
        marked = _mm256_blendv_epi8(marked, posv, crossing);
        mg = _mm256_blendv_epi8(_mm256_min_epi32(mg, g), g, crossing);
        prev = v;
        const __m256i result =
            _mm256_srai_epi32(_mm256_slli_epi32(MulHiLanes8(delayed, gain), 7), 16);
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(staged[i]),
            _mm_packs_epi32(_mm256_castsi256_si128(result), _mm256_extracti128_si256(result, 1)));
#pragma GCC unroll 4
        for (int b = 0; b < kBands; b++)
            pos[b] = pos[b] + 1 == kLookAheadLength[b] ? 0 : pos[b] + 1;
        posv = _mm256_add_epi32(posv, one);
        posv = _mm256_andnot_si256(_mm256_cmpeq_epi32(posv, length), posv);
    }
    Unlanes8(marked, markedAt);
    Unlanes8(mg, mgAt);
    Unlanes8(gain, s->appliedGain);
    Unlanes8(prev, s->prevSignal);
    for (int b = 0; b < kBands; b++) {
        s->pos[b] = pos[b];
        for (int ch = 0; ch < 2; ch++) {
            s->markedRecord[b][ch] = markedAt[b][ch];
            s->ring[b][markedAt[b][ch]].gain[ch] = mgAt[b][ch];
        }
    }
    for (int i = 0; i < count; i++)
        for (int l = 0; l < kLanes; l++)
            out[l / kBands][l % kBands][i] = staged[i][l];
}

} // namespace

ZRV_TARGET_SSE41 void LookAheadLanesSse41(LookAheadState *s, const LaneArrays *w, int count,
                                          int16_t out[2][kBands][kBlockFrames]) {
    LookAheadLanesBody(s, w, count, out);
}

ZRV_TARGET_AVX2 void LookAheadLanesAvx2(LookAheadState *s, const LaneArrays *w, int count,
                                        int16_t out[2][kBands][kBlockFrames]) {
    LookAheadLanesBody8(s, w, count, out);
}
#endif
