#pragma once
// The split's values of eight frames from i into lanes, shared by every vector level: the eight
// band streams' samples transposed by 16-bit, 32-bit and 64-bit interleaves, the HF peaks of
// both channels side by side. SSE2 only, which every x86-64 processor has, so it carries no
// target and inlines into each level's kernels.
#if defined(__x86_64__)
#include <immintrin.h>

#include "dsp/lanes.h"

__attribute__((always_inline)) static inline void
SplitToLanes8(const int16_t in[2][kSplitValues][kBlockFrames], int i, LaneArrays *w) {
    __m128i r[kLanes];
#pragma GCC unroll 8
    for (int l = 0; l < kLanes; l++)
        r[l] =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(&in[l / kBands][l % kBands + 1][i]));
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i rows[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                             _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                             _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                             _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
#pragma GCC unroll 8
    for (int f = 0; f < 8; f++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w->laneIn[i + f]), rows[f]);
    // The HF peaks of both channels, frame by frame side by side.
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&in[0][0][i]));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&in[1][0][i]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(w->peakIn[i]), _mm_unpacklo_epi16(p0, p1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(w->peakIn[i + 4]), _mm_unpackhi_epi16(p0, p1));
}
#endif
