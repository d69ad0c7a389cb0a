// The gain divisions over arrays; see quotient.h for why the plain form is exact.
//
// The vector forms take another estimate and a cheaper correction. They need rounding to
// nearest, the default mode, which nothing in the program changes. With Q = a * 2^32 / d and qd
// its correctly rounded double, |qd - Q| <= 2^-23 (half a unit in the last place below 2^31),
// so e, qd rounded to the nearest integer, is floor(Q) or, where Q's fraction is at least
// 1/2 - 2^-23, floor(Q) + 1. The remainder r = a * 2^32 - e d is then in [0, d) or in
// [-(1/2 + 2^-23) d, 0), and the low word of e d, which is -r mod 2^32 since a * 2^32 has a
// zero low word, tells the two apart by its sign: as a signed word it is in (-d, 0] in the first
// case (d <= 2^31) and in (0, 2^30 + 2^8] in the second. So floor(Q) = e - [e d > 0], with one
// 32-bit multiply and one compare. The conversions go through the 2^52 exponent: a word w under
// the exponent word 0x43300000 is the double 2^52 + w, and qd + 1.5 * 2^52 holds e in its low
// word (qd <= 2^31, so the sum stays below 2^53, where doubles are the integers). A quotient of
// exactly 2^31 comes out as -2^31, as the 64-bit division's result cast to int32 does.

#include "dsp/quotient.h"

#include "dsp/kernels.h"
#include "dsp/quotient_rows.h"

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
// rows x 8 quotients, lane l dividing a[l] * 2^32 by m + add (QuotientRow8, quotient_rows.h).
ZRV_TARGET_AVX2 void QuotientRowsAvx2(const int32_t a[kQuotientLanes], const int32_t *m,
                                      int32_t add, int rows, int32_t *q) {
    auto n = [a](int l) { return static_cast<double>(a[l]) * 4294967296.0; };
    const __m256d nA = _mm256_setr_pd(n(0), n(1), n(4), n(5));
    const __m256d nB = _mm256_setr_pd(n(2), n(3), n(6), n(7));
    const __m256i add8 = _mm256_set1_epi32(add);
    // A row equal to the one before has its quotients (the limiter's level rests at its
    // threshold for long runs); the row is kept in a register, as q may overwrite m.
    __m256i last = _mm256_setzero_si256(), lastQ = _mm256_setzero_si256();
    if (rows > 0)
        last = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(m)),
                                _mm256_set1_epi32(-1));
    for (int i = 0; i < rows; i++) {
        const __m256i mv = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m + 8 * i));
        const __m256i change = _mm256_xor_si256(mv, last);
        if (_mm256_testz_si256(change, change)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + 8 * i), lastQ);
            continue;
        }
        last = mv;
        lastQ = QuotientRow8(nA, nB, _mm256_add_epi32(mv, add8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + 8 * i), lastQ);
    }
}

// The same on SSE4.1 registers: each row as two four-lane halves, each half through two
// two-lane double divisions.
ZRV_TARGET_SSE41 void QuotientRowsSse41(const int32_t a[kQuotientLanes], const int32_t *m,
                                        int32_t add, int rows, int32_t *q) {
    __m128d nA[2], nB[2];
    for (int h = 0; h < 2; h++) {
        const int32_t *x = a + 4 * h;
        nA[h] = _mm_setr_pd(x[0] * 4294967296.0, x[1] * 4294967296.0);
        nB[h] = _mm_setr_pd(x[2] * 4294967296.0, x[3] * 4294967296.0);
    }
    const __m128i add4 = _mm_set1_epi32(add), zero = _mm_setzero_si128();
    // A row equal to the one before has its quotients, as in the AVX2 form.
    __m128i last[2] = {zero, zero}, lastQ[2] = {zero, zero};
    if (rows > 0)
        for (int h = 0; h < 2; h++)
            last[h] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m + 4 * h)),
                                    _mm_set1_epi32(-1));
    for (int i = 0; i < rows; i++) {
        const __m128i mv0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + 8 * i));
        const __m128i mv1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m + 8 * i + 4));
        const __m128i change =
            _mm_or_si128(_mm_xor_si128(mv0, last[0]), _mm_xor_si128(mv1, last[1]));
        if (_mm_testz_si128(change, change)) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(q + 8 * i), lastQ[0]);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(q + 8 * i + 4), lastQ[1]);
            continue;
        }
        last[0] = mv0, last[1] = mv1;
#pragma GCC unroll 2
        for (int h = 0; h < 2; h++) {
            const __m128i d = _mm_add_epi32(last[h], add4); // at most 2^31 as unsigned
            lastQ[h] = QuotientRow4(nA[h], nB[h], d);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(q + 8 * i + 4 * h), lastQ[h]);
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

void QuotientLoopOn(QuotientRowsForm form, int32_t a, const int32_t *m, int32_t add, int count,
                    int32_t *q) {
    const int32_t lanes[kQuotientLanes] = {a, a, a, a, a, a, a, a};
    const int rows = count / kQuotientLanes;
    form(lanes, m, add, rows, q);
    const double n = static_cast<double>(a) * 4294967296.0;
    const int64_t n64 = int64_t{a} << 32;
    for (int i = rows * kQuotientLanes; i < count; i++)
        q[i] = QuotientStep(n, n64, m[i], add);
}

void QuotientLoop(int32_t a, const int32_t *m, int32_t add, int count, int32_t *q) {
    QuotientLoopOn(Kernels().quotientRows, a, m, add, count, q);
}

void QuotientLanes(const int32_t a[kQuotientLanes], const int32_t (*m)[kQuotientLanes], int32_t add,
                   int count, int32_t (*q)[kQuotientLanes]) {
    Kernels().quotientRows(a, m[0], add, count, q[0]);
}
