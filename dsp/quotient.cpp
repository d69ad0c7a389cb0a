// The gain divisions over arrays; see quotient.h for why the result is exact. The AVX2 form
// runs the same estimate and correction on eight lanes: the estimate through two four-lane
// double divisions and int32 truncations, the remainder in 64-bit lanes (even and odd lanes
// apart, as the 32 x 32 -> 64 multiply takes them), and the correction [r >= d] - [r < 0]
// as the sum of the compare masks (r < 0) and (d > r), each -1 or 0, plus 1. The SSE4.2 form
// runs the same steps on four lanes at a time.
#include "dsp/quotient.h"

#include "dsp/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// One quotient of the array forms: n = a * 2^32 as double and as integer, d = m + add.
static inline int32_t QuotientStep(double n, int64_t n64, int32_t m, int32_t add) {
    const double d = static_cast<double>(m) + add;
    const uint32_t estimate = static_cast<uint32_t>(static_cast<int32_t>(n / d - 1.0)) + 1u;
    const int64_t d64 = int64_t{m} + add;
    const int64_t r = n64 - static_cast<int64_t>(uint64_t{estimate} * uint64_t(d64));
    return static_cast<int32_t>(estimate + static_cast<uint32_t>((r >= d64) - (r < 0)));
}

#if defined(__x86_64__)
// rows x 8 quotients, lane l dividing a[l] * 2^32 by m + add.
ZRV_TARGET_AVX2 void QuotientRowsAvx2(const int32_t a[kQuotientLanes], const int32_t *m,
                                      int32_t add, int rows, int32_t *q) {
    double n[kQuotientLanes];
    int64_t n64[kQuotientLanes];
    for (int l = 0; l < kQuotientLanes; l++) {
        n[l] = static_cast<double>(a[l]) * 4294967296.0;
        n64[l] = int64_t{a[l]} << 32;
    }
    const __m256d nLo = _mm256_loadu_pd(n), nHi = _mm256_loadu_pd(n + 4);
    const __m256i nEven = _mm256_setr_epi64x(n64[0], n64[2], n64[4], n64[6]);
    const __m256i nOdd = _mm256_setr_epi64x(n64[1], n64[3], n64[5], n64[7]);
    const __m256d addD = _mm256_set1_pd(add), one = _mm256_set1_pd(1.0);
    const __m256i add8 = _mm256_set1_epi32(add), ones = _mm256_set1_epi32(1);
    const __m256i low32 = _mm256_set1_epi64x(0xFFFFFFFF), zero = _mm256_setzero_si256();
    for (int i = 0; i < rows; i++) {
        const __m256i mv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m + 8 * i));
        const __m256d dLo = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(mv)), addD);
        const __m256d dHi =
            _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(mv, 1)), addD);
        const __m128i eLo = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_div_pd(nLo, dLo), one));
        const __m128i eHi = _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_div_pd(nHi, dHi), one));
        const __m256i e = _mm256_add_epi32(_mm256_set_m128i(eHi, eLo), ones);
        const __m256i d = _mm256_add_epi32(mv, add8); // at most 2^31 as unsigned
        const __m256i dEven = _mm256_and_si256(d, low32), dOdd = _mm256_srli_epi64(d, 32);
        const __m256i rEven = _mm256_sub_epi64(nEven, _mm256_mul_epu32(e, dEven));
        const __m256i rOdd =
            _mm256_sub_epi64(nOdd, _mm256_mul_epu32(_mm256_srli_epi64(e, 32), dOdd));
        const __m256i cEven =
            _mm256_add_epi64(_mm256_cmpgt_epi64(zero, rEven), _mm256_cmpgt_epi64(dEven, rEven));
        const __m256i cOdd =
            _mm256_add_epi64(_mm256_cmpgt_epi64(zero, rOdd), _mm256_cmpgt_epi64(dOdd, rOdd));
        const __m256i c = _mm256_blend_epi32(cEven, _mm256_slli_epi64(cOdd, 32), 0xAA);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + 8 * i),
                            _mm256_add_epi32(_mm256_add_epi32(e, c), ones));
    }
}

// The same on SSE4.2 registers (pcmpgtq is SSE4.2): each row as two four-lane halves, each half
// through two two-lane double divisions.
ZRV_TARGET_SSE41 void QuotientRowsSse41(const int32_t a[kQuotientLanes], const int32_t *m,
                                        int32_t add, int rows, int32_t *q) {
    __m128d n[4];
    __m128i nEven[2], nOdd[2];
    for (int h = 0; h < 2; h++) {
        const int32_t *x = a + 4 * h;
        n[2 * h] = _mm_setr_pd(x[0] * 4294967296.0, x[1] * 4294967296.0);
        n[2 * h + 1] = _mm_setr_pd(x[2] * 4294967296.0, x[3] * 4294967296.0);
        nEven[h] = _mm_set_epi64x(int64_t{x[2]} << 32, int64_t{x[0]} << 32);
        nOdd[h] = _mm_set_epi64x(int64_t{x[3]} << 32, int64_t{x[1]} << 32);
    }
    const __m128d addD = _mm_set1_pd(add), one = _mm_set1_pd(1.0);
    const __m128i add4 = _mm_set1_epi32(add), ones = _mm_set1_epi32(1);
    const __m128i low32 = _mm_set1_epi64x(0xFFFFFFFF), zero = _mm_setzero_si128();
    for (int i = 0; i < rows; i++) {
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
            const __m128i mv =
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + 8 * i + 4 * h));
            const __m128d dLo = _mm_add_pd(_mm_cvtepi32_pd(mv), addD);
            const __m128d dHi = _mm_add_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(mv, mv)), addD);
            const __m128i eLo = _mm_cvttpd_epi32(_mm_sub_pd(_mm_div_pd(n[2 * h], dLo), one));
            const __m128i eHi = _mm_cvttpd_epi32(_mm_sub_pd(_mm_div_pd(n[2 * h + 1], dHi), one));
            const __m128i e = _mm_add_epi32(_mm_unpacklo_epi64(eLo, eHi), ones);
            const __m128i d = _mm_add_epi32(mv, add4); // at most 2^31 as unsigned
            const __m128i dEven = _mm_and_si128(d, low32), dOdd = _mm_srli_epi64(d, 32);
            const __m128i rEven = _mm_sub_epi64(nEven[h], _mm_mul_epu32(e, dEven));
            const __m128i rOdd = _mm_sub_epi64(nOdd[h], _mm_mul_epu32(_mm_srli_epi64(e, 32), dOdd));
            const __m128i cEven =
                _mm_add_epi64(_mm_cmpgt_epi64(zero, rEven), _mm_cmpgt_epi64(dEven, rEven));
            const __m128i cOdd =
                _mm_add_epi64(_mm_cmpgt_epi64(zero, rOdd), _mm_cmpgt_epi64(dOdd, rOdd));
            const __m128i c = _mm_blend_epi16(cEven, _mm_slli_epi64(cOdd, 32), 0xCC);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(q + 8 * i + 4 * h),
                             _mm_add_epi32(_mm_add_epi32(e, c), ones));
        }
    }
}
#endif

void QuotientRowsPlain(const int32_t a[kQuotientLanes], const int32_t *m, int32_t add, int rows,
                       int32_t *q) {
    for (int l = 0; l < kQuotientLanes; l++) {
        const double n = static_cast<double>(a[l]) * 4294967296.0;
        const int64_t n64 = int64_t{a[l]} << 32;
        for (int i = 0; i < rows; i++)
            q[kQuotientLanes * i + l] = QuotientStep(n, n64, m[kQuotientLanes * i + l], add);
    }
}

void QuotientLoop(int32_t a, const int32_t *m, int32_t add, int count, int32_t *q) {
    const int32_t lanes[kQuotientLanes] = {a, a, a, a, a, a, a, a};
    const int rows = count / kQuotientLanes;
    Kernels().quotientRows(lanes, m, add, rows, q);
    const double n = static_cast<double>(a) * 4294967296.0;
    const int64_t n64 = int64_t{a} << 32;
    for (int i = rows * kQuotientLanes; i < count; i++)
        q[i] = QuotientStep(n, n64, m[i], add);
}

void QuotientLanes(const int32_t a[kQuotientLanes], const int32_t (*m)[kQuotientLanes], int32_t add,
                   int count, int32_t (*q)[kQuotientLanes]) {
    Kernels().quotientRows(a, m[0], add, count, q[0]);
}
