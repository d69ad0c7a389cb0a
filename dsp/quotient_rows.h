#pragma once
// The AVX2 row of eight gain divisions and the SSE4.1 row of four (quotient.cpp says why they
// are exact), shared by the division loops, the compressors' gains pass and the limiter's combine
// pass, which runs it inline ahead of the scaling that uses it. Each function carries its target
// itself.
#include "dsp/simd.h"

#if defined(__x86_64__)
#include <immintrin.h>

constexpr int32_t kQuotientExponent52 = 0x43300000;     // the upper word of 2^52
constexpr double kQuotientTwo52 = 4503599627370496.0;   // 2^52
constexpr double kQuotientRound52 = 6755399441055744.0; // 1.5 * 2^52

// floor(n * 2^32 / d) in each lane for divisors d (at most 2^31 as unsigned), nA holding the
// numerators (as doubles, times 2^32) of lanes 0, 1, 4, 5 and nB those of 2, 3, 6, 7: the in-lane
// unpacks take the divisors in that order, and the shuffle of the two estimates puts them back.
ZRV_TARGET_AVX2 static inline __m256i QuotientRow8(__m256d nA, __m256d nB, __m256i d) {
    const __m256i exponent = _mm256_set1_epi32(kQuotientExponent52);
    const __m256d two52 = _mm256_set1_pd(kQuotientTwo52);
    const __m256d round52 = _mm256_set1_pd(kQuotientRound52);
    const __m256d dA =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_unpacklo_epi32(d, exponent)), two52);
    const __m256d dB =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_unpackhi_epi32(d, exponent)), two52);
    const __m256d eA = _mm256_add_pd(_mm256_div_pd(nA, dA), round52);
    const __m256d eB = _mm256_add_pd(_mm256_div_pd(nB, dB), round52);
    const __m256i e = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castpd_ps(eA), _mm256_castpd_ps(eB), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i over = _mm256_cmpgt_epi32(_mm256_mullo_epi32(e, d), _mm256_setzero_si256());
    return _mm256_add_epi32(e, over);
}

// The same for four lanes: nA holds the numerators of lanes 0 and 1, nB those of 2 and 3.
ZRV_TARGET_SSE41 static inline __m128i QuotientRow4(__m128d nA, __m128d nB, __m128i d) {
    const __m128i exponent = _mm_set1_epi32(kQuotientExponent52);
    const __m128d two52 = _mm_set1_pd(kQuotientTwo52);
    const __m128d round52 = _mm_set1_pd(kQuotientRound52);
    const __m128d dA = _mm_sub_pd(_mm_castsi128_pd(_mm_unpacklo_epi32(d, exponent)), two52);
    const __m128d dB = _mm_sub_pd(_mm_castsi128_pd(_mm_unpackhi_epi32(d, exponent)), two52);
    const __m128d eA = _mm_add_pd(_mm_div_pd(nA, dA), round52);
    const __m128d eB = _mm_add_pd(_mm_div_pd(nB, dB), round52);
    const __m128i e = _mm_castps_si128(
        _mm_shuffle_ps(_mm_castpd_ps(eA), _mm_castpd_ps(eB), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i over = _mm_cmpgt_epi32(_mm_mullo_epi32(e, d), _mm_setzero_si128());
    return _mm_add_epi32(e, over);
}
#endif
