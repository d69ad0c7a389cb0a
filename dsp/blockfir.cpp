// Block FIR kernels. Each output is FirQ15's sum; the vector forms compute it so:
// - Taps go in pairs (h[2p], h[2p + 1]); the pair's two input vectors x(i - 2p s) and
//   x(i - (2p + 1) s) are interleaved by 16-bit unpacks, and one pmaddwd gives, per 32-bit lane,
//   h[2p] x(i - 2p s) + h[2p + 1] x(i - (2p + 1) s) for four (eight) consecutive outputs. An odd
//   last tap pairs with 0, its input interleaved with itself, so nothing past the reach is read.
// - pmaddwd's one wrapping case, (-32768)^2 + (-32768)^2, wraps to -2^31, which is the true sum
//   modulo 2^32; lane adds wrap too, and FirQ15 sums modulo 2^32, in any order.
// - The result Sat16(2 (acc >> 16)): an arithmetic shift, a doubling that cannot overflow
//   (|acc >> 16| <= 2^15), and packssdw, whose saturation is Sat16.
// - AVX2's unpacks and packs both work within 128-bit halves, so the pack puts the outputs
//   back in order: unpacklo holds outputs 0-3 and 8-11, unpackhi 4-7 and 12-15.
#include "dsp/blockfir.h"

#include "dsp/fixedpoint.h"
#include "dsp/kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ZRV_BLOCKFIR_X86 1
#endif

namespace {

#if ZRV_BLOCKFIR_X86
// The tap pair (h[2p], h[2p + 1]) as one 32-bit lane, h[2p] in the low half.
int32_t PairWord(const int16_t *h, int taps, int p) {
    const uint32_t lo = static_cast<uint16_t>(h[2 * p]);
    const uint32_t hi = 2 * p + 1 < taps ? static_cast<uint16_t>(h[2 * p + 1]) : 0;
    return static_cast<int32_t>(lo | hi << 16);
}

inline __m128i Finish128(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(lo, 16);
    hi = _mm_srai_epi32(hi, 16);
    return _mm_packs_epi32(_mm_add_epi32(lo, lo), _mm_add_epi32(hi, hi));
}

// Outputs from i on in steps of 8, returning where it stopped.
template <int Taps>
int Fir128(const int16_t *h, int stride, const int16_t *x, int i, int count, int16_t *out) {
    constexpr int kPairs = (Taps + 1) / 2;
    __m128i hp[kPairs];
    for (int p = 0; p < kPairs; p++)
        hp[p] = _mm_set1_epi32(PairWord(h, Taps, p));
    for (; i + 8 <= count; i += 8) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
#pragma GCC unroll 17
        for (int p = 0; p < kPairs; p++) {
            const int16_t *a = x + i - 2 * p * stride;
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
            const __m128i vb = 2 * p + 1 < Taps
                                   ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(a - stride))
                                   : va;
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(va, vb), hp[p]));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(va, vb), hp[p]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), Finish128(lo, hi));
    }
    return i;
}

template <int Taps>
ZRV_TARGET_AVX2 int Fir256(const int16_t *h, int stride, const int16_t *x, int count,
                           int16_t *out) {
    constexpr int kPairs = (Taps + 1) / 2;
    __m256i hp[kPairs];
    for (int p = 0; p < kPairs; p++)
        hp[p] = _mm256_set1_epi32(PairWord(h, Taps, p));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
#pragma GCC unroll 17
        for (int p = 0; p < kPairs; p++) {
            const int16_t *a = x + i - 2 * p * stride;
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
            const __m256i vb =
                2 * p + 1 < Taps ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a - stride))
                                 : va;
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(va, vb), hp[p]));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(va, vb), hp[p]));
        }
        lo = _mm256_srai_epi32(lo, 16);
        hi = _mm256_srai_epi32(hi, 16);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_packs_epi32(_mm256_add_epi32(lo, lo), _mm256_add_epi32(hi, hi)));
    }
    return i;
}

// The five inter-sample filters (19 taps, stride 1) share each pair's interleaved input.
constexpr int kPeakPairs = 10;

int Fir5x128(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int i, int count,
             int16_t out[kBlockFirMultiple][kBlockFrames]) {
    __m128i hp[kBlockFirMultiple][kPeakPairs];
    for (int f = 0; f < kBlockFirMultiple; f++)
        for (int p = 0; p < kPeakPairs; p++)
            hp[f][p] = _mm_set1_epi32(PairWord(h[f], 19, p));
    for (; i + 8 <= count; i += 8) {
        __m128i lo[kBlockFirMultiple], hi[kBlockFirMultiple];
#pragma GCC unroll 5
        for (int f = 0; f < kBlockFirMultiple; f++)
            lo[f] = hi[f] = _mm_setzero_si128();
#pragma GCC unroll 10
        for (int p = 0; p < kPeakPairs; p++) {
            const int16_t *a = x + i - 2 * p;
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
            const __m128i vb =
                p + 1 < kPeakPairs ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(a - 1)) : va;
            const __m128i il = _mm_unpacklo_epi16(va, vb), ih = _mm_unpackhi_epi16(va, vb);
#pragma GCC unroll 5
            for (int f = 0; f < kBlockFirMultiple; f++) {
                lo[f] = _mm_add_epi32(lo[f], _mm_madd_epi16(il, hp[f][p]));
                hi[f] = _mm_add_epi32(hi[f], _mm_madd_epi16(ih, hp[f][p]));
            }
        }
#pragma GCC unroll 5
        for (int f = 0; f < kBlockFirMultiple; f++)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out[f] + i), Finish128(lo[f], hi[f]));
    }
    return i;
}

ZRV_TARGET_AVX2 int Fir5x256(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int count,
                             int16_t out[kBlockFirMultiple][kBlockFrames]) {
    __m256i hp[kBlockFirMultiple][kPeakPairs];
    for (int f = 0; f < kBlockFirMultiple; f++)
        for (int p = 0; p < kPeakPairs; p++)
            hp[f][p] = _mm256_set1_epi32(PairWord(h[f], 19, p));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i lo[kBlockFirMultiple], hi[kBlockFirMultiple];
#pragma GCC unroll 5
        for (int f = 0; f < kBlockFirMultiple; f++)
            lo[f] = hi[f] = _mm256_setzero_si256();
#pragma GCC unroll 10
        for (int p = 0; p < kPeakPairs; p++) {
            const int16_t *a = x + i - 2 * p;
            const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
            const __m256i vb = p + 1 < kPeakPairs
                                   ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a - 1))
                                   : va;
            const __m256i il = _mm256_unpacklo_epi16(va, vb), ih = _mm256_unpackhi_epi16(va, vb);
#pragma GCC unroll 5
            for (int f = 0; f < kBlockFirMultiple; f++) {
                lo[f] = _mm256_add_epi32(lo[f], _mm256_madd_epi16(il, hp[f][p]));
                hi[f] = _mm256_add_epi32(hi[f], _mm256_madd_epi16(ih, hp[f][p]));
            }
        }
#pragma GCC unroll 5
        for (int f = 0; f < kBlockFirMultiple; f++) {
            const __m256i l = _mm256_srai_epi32(lo[f], 16), u = _mm256_srai_epi32(hi[f], 16);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out[f] + i),
                                _mm256_packs_epi32(_mm256_add_epi32(l, l), _mm256_add_epi32(u, u)));
        }
    }
    return i;
}

// Outputs from 0 on, as far as the tap count has a vector form (the lengths the chain uses).
template <int Taps>
int Fir128From0(const int16_t *h, int stride, const int16_t *x, int count, int16_t *out) {
    return Fir128<Taps>(h, stride, x, 0, count, out);
}
template <int Taps>
int FirAvx2(const int16_t *h, int stride, const int16_t *x, int count, int16_t *out) {
    return Fir128<Taps>(h, stride, x, Fir256<Taps>(h, stride, x, count, out), count, out);
}
#endif

template <int (*F13)(const int16_t *, int, const int16_t *, int, int16_t *),
          int (*F15)(const int16_t *, int, const int16_t *, int, int16_t *),
          int (*F33)(const int16_t *, int, const int16_t *, int, int16_t *)>
int ByTaps(const int16_t *h, int taps, int stride, const int16_t *x, int count, int16_t *out) {
    switch (taps) {
    case 13:
        return F13(h, stride, x, count, out);
    case 15:
        return F15(h, stride, x, count, out);
    case 33:
        return F33(h, stride, x, count, out);
    default:
        return 0; // any other length runs plain
    }
}

void FirTail(const int16_t *h, int taps, int stride, const int16_t *x, int i, int count,
             int16_t *out) {
    for (; i < count; i++)
        out[i] = FirQ15(h, taps, x + i, stride);
}

void Fir5Tail(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int i, int count,
              int16_t out[kBlockFirMultiple][kBlockFrames]) {
    for (; i < count; i++)
        for (int f = 0; f < kBlockFirMultiple; f++)
            out[f][i] = FirQ15(h[f], 19, x + i, 1);
}

} // namespace

int BlockFirPlain(const int16_t *h, int taps, int stride, const int16_t *x, int count,
                  int16_t *out) {
    FirTail(h, taps, stride, x, 0, count, out);
    return count;
}

int BlockFir5Plain(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int count,
                   int16_t out[kBlockFirMultiple][kBlockFrames]) {
    Fir5Tail(h, x, 0, count, out);
    return count;
}

#if ZRV_BLOCKFIR_X86
// SSE2 is all the 128-bit forms need.
int BlockFirSse41(const int16_t *h, int taps, int stride, const int16_t *x, int count,
                  int16_t *out) {
    return ByTaps<Fir128From0<13>, Fir128From0<15>, Fir128From0<33>>(h, taps, stride, x, count,
                                                                     out);
}

int BlockFirAvx2(const int16_t *h, int taps, int stride, const int16_t *x, int count,
                 int16_t *out) {
    return ByTaps<FirAvx2<13>, FirAvx2<15>, FirAvx2<33>>(h, taps, stride, x, count, out);
}

int BlockFir5Sse41(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int count,
                   int16_t out[kBlockFirMultiple][kBlockFrames]) {
    return Fir5x128(h, x, 0, count, out);
}

int BlockFir5Avx2(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int count,
                  int16_t out[kBlockFirMultiple][kBlockFrames]) {
    return Fir5x128(h, x, Fir5x256(h, x, count, out), count, out);
}
#endif

void BlockFir(const int16_t *h, int taps, int stride, const int16_t *x, int count, int16_t *out) {
    FirTail(h, taps, stride, x, Kernels().blockFir(h, taps, stride, x, count, out), count, out);
}

void BlockFir5(const int16_t h[kBlockFirMultiple][19], const int16_t *x, int count,
               int16_t out[kBlockFirMultiple][kBlockFrames]) {
    Fir5Tail(h, x, Kernels().blockFir5(h, x, count, out), count, out);
}
