// Block FIR kernels. Each output is FirQ15's sum, formed from pmaddwd on 32-bit lanes that hold
// two input samples, one tap pair per lane:
// - pmaddwd's one wrapping case, (-32768)^2 + (-32768)^2, wraps to -2^31, which is the true sum
//   modulo 2^32; lane adds wrap too, and FirQ15 sums modulo 2^32, in any order.
// - The result Sat16(2 (acc >> 16)) is acc's upper half (acc >> 16 fits 16 bits) doubled by a
//   saturating 16-bit add; packssdw of acc >> 16 is exact for the same reason.
// - The saturating 16-bit add and subtract of the step after the filter are Sat16 of the exact
//   sum and difference.
// The input pairs come three ways:
// - SSE2 (any stride): the two input vectors x(i - 2p s) and x(i - (2p + 1) s) of tap pair p are
//   interleaved by 16-bit unpacks. An odd last tap pairs with 0, its input interleaved with
//   itself, so nothing past the reach is read.
// - AVX2, stride 1: a plain load at x + b already holds the pairs (x(b + 2j), x(b + 2j + 1)),
//   lane j. Loads at odd offsets from i serve the even outputs i + 2j, loads at even offsets the
//   odd outputs i + 2j + 1, each with the taps (h[2p + 1], h[2p]); the even outputs' upper
//   halves then move down and the odd ones' stay, one blend giving sixteen outputs in order. A
//   lone last tap h[T - 1] takes the lane (x(n - T + 1), x(n - T + 2)) with the taps (h[T - 1],
//   0), inside the reach. The 13- and 15-tap filters use the even offsets only, each load with
//   two tap words (FirShared256).
// - AVX2, strides 4 and 16: the pairs (x(m), x(m - s)) are built once per block into an array,
//   so that each tap pair of each output is one pmaddwd on a load. Stride 16 keeps the unpacks'
//   lane order (samples 0-3 and 8-11 in one vector, 4-7 and 12-15 in the next), which a shift
//   by a multiple of 16 keeps and packssdw puts back in order; stride 4 shifts by 8, so its
//   pairs are in time order and the packed result is put in order by one vpermq.
#include "dsp/blockfir.h"

#include <algorithm>
#include <cstdlib>

#include "dsp/fixedpoint.h"
#include "dsp/kernels.h"
#include "dsp/split.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ZRV_BLOCKFIR_X86 1
#endif

// The AVX2 loops' loads repeat from one step to a later one; GCC's predictive commoning would
// carry them across steps in registers, and its expression replacement would compute every
// product before the sums; both spill more than the loads cost.
#if defined(__GNUC__) && !defined(__clang__)
#define ZRV_FIR_LOOP __attribute__((optimize("no-predictive-commoning", "no-tree-ter")))
#else
#define ZRV_FIR_LOOP
#endif

namespace {

// What a kernel does after the filter (BlockFirJob): nothing, the sum, or the difference.
constexpr int kFirPlain = 0;
constexpr int kFirAdd = 1;
constexpr int kFirDiff = 2;

int JobMode(const BlockFirJob &j) {
    if (j.add && j.from) return -1; // both: plain
    return j.add ? kFirAdd : (j.from ? kFirDiff : kFirPlain);
}

#if ZRV_BLOCKFIR_X86
// Two taps as one 32-bit lane, lo in the low half.
int32_t TapWord(int16_t lo, int16_t hi) {
    return static_cast<int32_t>(static_cast<uint16_t>(lo) |
                                static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}

// The tap pair (h[2p], h[2p + 1]) as one 32-bit lane, h[2p] in the low half.
int32_t PairWord(const int16_t *h, int taps, int p) {
    return TapWord(h[2 * p], 2 * p + 1 < taps ? h[2 * p + 1] : 0);
}

template <int Mode> ZRV_TARGET_SSE41 void Put128(const BlockFirJob &j, int i, __m128i f) {
    const __m128i o =
        Mode == kFirAdd
            ? _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(j.add + i)), f)
            : f;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(j.out + i), o);
    if (Mode == kFirDiff)
        _mm_storeu_si128(
            reinterpret_cast<__m128i *>(j.diff + i),
            _mm_subs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(j.from + i)), f));
}

ZRV_TARGET_SSE41 __m128i Finish128(__m128i lo, __m128i hi) {
    const __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo, 16), _mm_srai_epi32(hi, 16));
    return _mm_adds_epi16(v, v);
}

// Outputs from i on in steps of 8, returning where it stopped.
template <int Taps, int Mode>
ZRV_TARGET_SSE41 ZRV_FIR_LOOP int Fir128(const BlockFirJob &job, int i) {
    const BlockFirJob j = job; // a copy that no store can touch, kept in registers
    constexpr int kPairs = (Taps + 1) / 2;
    const int stride = j.stride;
    const int16_t *x = j.x;
    __m128i hp[kPairs];
    for (int p = 0; p < kPairs; p++)
        hp[p] = _mm_set1_epi32(PairWord(j.h, Taps, p));
    for (; i + 8 <= j.count; i += 8) {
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
        Put128<Mode>(j, i, Finish128(lo, hi));
    }
    return i;
}

// Stride 1 in 128 bits, as PhaseOutputs below: eight outputs from a = x + i on.
template <int Taps> struct PhaseTaps128 {
    static constexpr int kFull = Taps / 2;
    static constexpr int kLone = Taps % 2;
    __m128i w[kFull + kLone];
};

template <int Taps> ZRV_TARGET_SSE41 void SetPhaseTaps128(PhaseTaps128<Taps> *t, const int16_t *h) {
    for (int p = 0; p < t->kFull; p++)
        t->w[p] = _mm_set1_epi32(TapWord(h[2 * p + 1], h[2 * p]));
    if (t->kLone) t->w[t->kFull] = _mm_set1_epi32(TapWord(h[Taps - 1], 0));
}

ZRV_TARGET_SSE41 inline __m128i Load128(const void *p) {
    return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

template <int Taps>
ZRV_TARGET_SSE41 inline __m128i PhaseOutputs128(const PhaseTaps128<Taps> &t, const int16_t *a) {
    constexpr int kFull = PhaseTaps128<Taps>::kFull;
    __m128i e = _mm_madd_epi16(Load128(a - 1), t.w[0]);
    __m128i o = _mm_madd_epi16(Load128(a), t.w[0]);
#pragma GCC unroll 16
    for (int p = 1; p < kFull; p++) {
        e = _mm_add_epi32(e, _mm_madd_epi16(Load128(a - 1 - 2 * p), t.w[p]));
        o = _mm_add_epi32(o, _mm_madd_epi16(Load128(a - 2 * p), t.w[p]));
    }
    if (PhaseTaps128<Taps>::kLone) {
        e = _mm_add_epi32(e, _mm_madd_epi16(Load128(a - (Taps - 1)), t.w[kFull]));
        o = _mm_add_epi32(o, _mm_madd_epi16(Load128(a - (Taps - 2)), t.w[kFull]));
    }
    const __m128i v = _mm_blend_epi16(_mm_srli_epi32(e, 16), o, 0xAA);
    return _mm_adds_epi16(v, v);
}

template <int Taps, int Mode>
ZRV_TARGET_SSE41 ZRV_FIR_LOOP int FirPhase128(const BlockFirJob &job) {
    const BlockFirJob j = job;
    PhaseTaps128<Taps> t;
    SetPhaseTaps128(&t, j.h);
    int i = 0;
    for (; i + 8 <= j.count; i += 8)
        Put128<Mode>(j, i, PhaseOutputs128(t, j.x + i));
    return i;
}

template <int Mode> ZRV_TARGET_AVX2 void Put256(const BlockFirJob &j, int i, __m256i f) {
    const __m256i o =
        Mode == kFirAdd
            ? _mm256_adds_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(j.add + i)), f)
            : f;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(j.out + i), o);
    if (Mode == kFirDiff)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(j.diff + i),
            _mm256_subs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(j.from + i)),
                              f));
}

ZRV_TARGET_AVX2 inline __m256i Load256(const void *p) {
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

// Sixteen outputs in order from the even outputs' sums e (lane j: output 2j) and the odd ones' o.
ZRV_TARGET_AVX2 inline __m256i FinishPhases(__m256i e, __m256i o) {
    const __m256i v = _mm256_blend_epi16(_mm256_srli_epi32(e, 16), o, 0xAA);
    return _mm256_adds_epi16(v, v);
}

// Stride 1: the pairs straight from the input (see the top of the file). The taps of one
// filter as pmaddwd words, w[p] = (h[2p + 1], h[2p]) and a lone last (h[T - 1], 0).
template <int Taps> struct PhaseTaps {
    static constexpr int kFull = Taps / 2;
    static constexpr int kLone = Taps % 2;
    __m256i w[kFull + kLone];
};

template <int Taps> ZRV_TARGET_AVX2 void SetPhaseTaps(PhaseTaps<Taps> *t, const int16_t *h) {
    for (int p = 0; p < t->kFull; p++)
        t->w[p] = _mm256_set1_epi32(TapWord(h[2 * p + 1], h[2 * p]));
    if (t->kLone) t->w[t->kFull] = _mm256_set1_epi32(TapWord(h[Taps - 1], 0));
}

// The sixteen outputs from a = x + i on.
template <int Taps>
ZRV_TARGET_AVX2 inline __m256i PhaseOutputs(const PhaseTaps<Taps> &t, const int16_t *a) {
    constexpr int kFull = PhaseTaps<Taps>::kFull;
    __m256i e = _mm256_madd_epi16(Load256(a - 1), t.w[0]);
    __m256i o = _mm256_madd_epi16(Load256(a), t.w[0]);
#pragma GCC unroll 16
    for (int p = 1; p < kFull; p++) {
        e = _mm256_add_epi32(e, _mm256_madd_epi16(Load256(a - 1 - 2 * p), t.w[p]));
        o = _mm256_add_epi32(o, _mm256_madd_epi16(Load256(a - 2 * p), t.w[p]));
    }
    if (PhaseTaps<Taps>::kLone) {
        e = _mm256_add_epi32(e, _mm256_madd_epi16(Load256(a - (Taps - 1)), t.w[kFull]));
        o = _mm256_add_epi32(o, _mm256_madd_epi16(Load256(a - (Taps - 2)), t.w[kFull]));
    }
    return FinishPhases(e, o);
}

// Stride 1 from loads at even offsets only: the load at a - 2q holds in lane j the pair
// (x(n - 2q), x(n - 2q + 1)) for the even output n = i + 2j, and (x(m - 2q - 1), x(m - 2q)) for
// the odd output m = n + 1. So one load serves both, the even sums with the taps (h[2q],
// h[2q - 1]) and the odd ones with (h[2q + 1], h[2q]) (taps outside 0..T - 1 are 0): half the
// loads of PhaseOutputs, and about half of those loads straddle two 64-byte lines, which costs
// these loops more than the multiplies.
template <int Taps> struct SharedTaps {
    static constexpr int kLoads = Taps / 2 + 1;
    __m256i even[kLoads], odd[kLoads];
};

ZRV_TARGET_AVX2 inline int16_t TapAt(const int16_t *h, int taps, int k) {
    return k >= 0 && k < taps ? h[k] : 0;
}

template <int Taps> ZRV_TARGET_AVX2 void SetSharedTaps(SharedTaps<Taps> *t, const int16_t *h) {
    for (int q = 0; q < t->kLoads; q++) {
        t->even[q] = _mm256_set1_epi32(TapWord(TapAt(h, Taps, 2 * q), TapAt(h, Taps, 2 * q - 1)));
        t->odd[q] = _mm256_set1_epi32(TapWord(TapAt(h, Taps, 2 * q + 1), TapAt(h, Taps, 2 * q)));
    }
}

// v in a register: GCC would otherwise fold the one load into each of its two multiplies.
ZRV_TARGET_AVX2 inline __m256i InRegister(__m256i v) {
#if defined(__GNUC__)
    asm("" : "+x"(v));
#endif
    return v;
}

template <int Taps, int Mode>
ZRV_TARGET_AVX2 ZRV_FIR_LOOP int FirShared256(const BlockFirJob &job) {
    const BlockFirJob j = job;
    constexpr int kLoads = SharedTaps<Taps>::kLoads;
    SharedTaps<Taps> t;
    SetSharedTaps(&t, j.h);
    int i = 0;
    for (; i + 16 <= j.count; i += 16) {
        const int16_t *a = j.x + i;
        const __m256i v0 = InRegister(Load256(a));
        __m256i e = _mm256_madd_epi16(v0, t.even[0]);
        __m256i o = _mm256_madd_epi16(v0, t.odd[0]);
#pragma GCC unroll 16
        for (int q = 1; q < kLoads; q++) {
            const __m256i v = InRegister(Load256(a - 2 * q));
            e = _mm256_add_epi32(e, _mm256_madd_epi16(v, t.even[q]));
            o = _mm256_add_epi32(o, _mm256_madd_epi16(v, t.odd[q]));
        }
        Put256<Mode>(j, i, FinishPhases(e, o));
    }
    return i;
}

// Stride 1 with more tap words than the registers hold (the 33-tap filter): the first half of
// the tap pairs over the whole run into a stack array, then the rest, so that each pass keeps
// its taps in registers instead of reloading some for every sixteen outputs.
template <int Taps, int Mode>
ZRV_TARGET_AVX2 ZRV_FIR_LOOP int FirPhaseHalves256(const BlockFirJob &job) {
    const BlockFirJob j = job;
    constexpr int kFull = PhaseTaps<Taps>::kFull;
    constexpr int kFirst = (kFull + PhaseTaps<Taps>::kLone) / 2;
    const int n16 = std::min(j.count, kBlockFrames) & ~15; // the array holds a block
    PhaseTaps<Taps> t;
    SetPhaseTaps(&t, j.h);
    alignas(32) __m256i part[kBlockFrames / 16][2];
    for (int i = 0; i < n16; i += 16) {
        const int16_t *a = j.x + i;
        __m256i e = _mm256_madd_epi16(Load256(a - 1), t.w[0]);
        __m256i o = _mm256_madd_epi16(Load256(a), t.w[0]);
#pragma GCC unroll 16
        for (int p = 1; p < kFirst; p++) {
            e = _mm256_add_epi32(e, _mm256_madd_epi16(Load256(a - 1 - 2 * p), t.w[p]));
            o = _mm256_add_epi32(o, _mm256_madd_epi16(Load256(a - 2 * p), t.w[p]));
        }
        part[i / 16][0] = e;
        part[i / 16][1] = o;
    }
    for (int i = 0; i < n16; i += 16) {
        const int16_t *a = j.x + i;
        __m256i e = part[i / 16][0], o = part[i / 16][1];
#pragma GCC unroll 16
        for (int p = kFirst; p < kFull; p++) {
            e = _mm256_add_epi32(e, _mm256_madd_epi16(Load256(a - 1 - 2 * p), t.w[p]));
            o = _mm256_add_epi32(o, _mm256_madd_epi16(Load256(a - 2 * p), t.w[p]));
        }
        if (PhaseTaps<Taps>::kLone) {
            e = _mm256_add_epi32(e, _mm256_madd_epi16(Load256(a - (Taps - 1)), t.w[kFull]));
            o = _mm256_add_epi32(o, _mm256_madd_epi16(Load256(a - (Taps - 2)), t.w[kFull]));
        }
        Put256<Mode>(j, i, FinishPhases(e, o));
    }
    return n16;
}

// The pairs (x(m), x(m - S)) of sixteen samples from m on, in time order.
template <int S> ZRV_TARGET_AVX2 inline void PairsInOrder(const int16_t *x, int32_t *base, int m) {
    const __m256i a = _mm256_permute4x64_epi64(Load256(x + m), 0xD8);
    const __m256i b = _mm256_permute4x64_epi64(Load256(x + m - S), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(base + m), _mm256_unpacklo_epi16(a, b));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(base + m + 8), _mm256_unpackhi_epi16(a, b));
}

// Strides 4 and 16: the pair array (see the top of the file). P[m] = (x(m), x(m - S)); tap
// pair p of output n reads P[n - 2pS] with (h[2p], h[2p + 1]), a lone last tap P[n - (T - 2)S]
// with (0, h[T - 1]).
template <int Taps, int S, int Mode>
ZRV_TARGET_AVX2 ZRV_FIR_LOOP int FirPairs256(const BlockFirJob &job) {
    const BlockFirJob j = job;
    static_assert(S == 4 || S == 16, "pair layouts for strides 4 and 16");
    constexpr int kFull = Taps / 2;
    constexpr int kLone = Taps % 2;
    constexpr int kBack = (Taps - 2) * S; // the oldest pair read
    constexpr int kOff = (kBack + 7) & ~7;
    const int n16 = std::min(j.count, kBlockFrames) & ~15; // the array holds a block
    if (n16 == 0) return 0;
    alignas(32) int32_t pairs[kOff + kBlockFrames];
    const int16_t *x = j.x;
    int32_t *base = pairs + kOff;
    if (S == 16) {
        for (int m = -kBack; m < n16; m += 16) {
            const __m256i a = Load256(x + m), b = Load256(x + m - S);
            _mm256_store_si256(reinterpret_cast<__m256i *>(base + m), _mm256_unpacklo_epi16(a, b));
            _mm256_store_si256(reinterpret_cast<__m256i *>(base + m + 8),
                               _mm256_unpackhi_epi16(a, b));
        }
    } else {
        // In time order; a last group short of 16 overlaps the one before (same values).
        int m = -kBack;
        for (; m + 16 <= n16; m += 16)
            PairsInOrder<S>(x, base, m);
        if (m < n16) PairsInOrder<S>(x, base, n16 - 16);
    }
    __m256i w[kFull + kLone];
    for (int p = 0; p < kFull; p++)
        w[p] = _mm256_set1_epi32(TapWord(j.h[2 * p], j.h[2 * p + 1]));
    if (kLone) w[kFull] = _mm256_set1_epi32(TapWord(0, j.h[Taps - 1]));
    for (int i = 0; i < n16; i += 16) {
        const int32_t *q = base + i;
        __m256i lo = _mm256_madd_epi16(Load256(q), w[0]);
        __m256i hi = _mm256_madd_epi16(Load256(q + 8), w[0]);
#pragma GCC unroll 16
        for (int p = 1; p < kFull; p++) {
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(Load256(q - 2 * p * S), w[p]));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(Load256(q - 2 * p * S + 8), w[p]));
        }
        if (kLone) {
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(Load256(q - kBack), w[kFull]));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(Load256(q - kBack + 8), w[kFull]));
        }
        __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(lo, 16), _mm256_srai_epi32(hi, 16));
        if (S == 4) v = _mm256_permute4x64_epi64(v, 0xD8);
        Put256<Mode>(j, i, _mm256_adds_epi16(v, v));
    }
    return n16;
}

template <int Taps, int Mode> int FirSse41(const BlockFirJob &j) {
    return j.stride == 1 ? FirPhase128<Taps, Mode>(j) : Fir128<Taps, Mode>(j, 0);
}

template <int Taps, int Mode> int FirAvx2(const BlockFirJob &j) {
    int i = 0;
    switch (j.stride) {
    case 1:
        i = Taps > 28 ? FirPhaseHalves256<Taps, Mode>(j) : FirShared256<Taps, Mode>(j);
        break;
    case 4:
        i = FirPairs256<Taps, 4, Mode>(j);
        break;
    case 16:
        i = FirPairs256<Taps, 16, Mode>(j);
        break;
    default:
        break;
    }
    // Fir128 makes its tap words before its loop: skip it where no eight outputs are left.
    return i + 8 <= j.count ? Fir128<Taps, Mode>(j, i) : i;
}

template <int (*F13)(const BlockFirJob &), int (*F15)(const BlockFirJob &),
          int (*F33)(const BlockFirJob &)>
int ByTaps(const BlockFirJob &j) {
    switch (j.taps) {
    case 13:
        return F13(j);
    case 15:
        return F15(j);
    case 33:
        return F33(j);
    default:
        return 0; // any other length runs plain
    }
}

template <template <int, int> class K> int ByShape(const BlockFirJob &j) {
    switch (JobMode(j)) {
    case kFirPlain:
        return ByTaps<K<13, kFirPlain>::Run, K<15, kFirPlain>::Run, K<33, kFirPlain>::Run>(j);
    case kFirAdd:
        return ByTaps<K<13, kFirAdd>::Run, K<15, kFirAdd>::Run, K<33, kFirAdd>::Run>(j);
    case kFirDiff:
        return ByTaps<K<13, kFirDiff>::Run, K<15, kFirDiff>::Run, K<33, kFirDiff>::Run>(j);
    default:
        return 0;
    }
}

template <int Taps, int Mode> struct Sse41Form {
    static int Run(const BlockFirJob &j) { return FirSse41<Taps, Mode>(j); }
};
template <int Taps, int Mode> struct Avx2Form {
    static int Run(const BlockFirJob &j) { return FirAvx2<Taps, Mode>(j); }
};

// The pick of PeakFir on eight or sixteen outputs.
ZRV_TARGET_SSE41 __m128i Pick128(const __m128i v[kBlockFirMultiple]) {
    __m128i hi = v[0], lo = v[0];
    for (int f = 1; f < kBlockFirMultiple; f++) {
        hi = _mm_max_epi16(hi, v[f]);
        lo = _mm_min_epi16(lo, v[f]);
    }
    return _mm_blendv_epi8(hi, lo, _mm_cmpgt_epi16(_mm_setzero_si128(), v[2]));
}

ZRV_TARGET_SSE41 ZRV_FIR_LOOP int PeakFir128(const int16_t h[kBlockFirMultiple][kPeakFirTaps],
                                             const int16_t *x, int from, int count, int16_t *peak,
                                             int16_t *centre) {
    const int end = from + ((std::min(count, kBlockFrames) - from) & ~7);
    if (end == from) return from;
    alignas(16) int16_t est[kBlockFirMultiple - 1][kBlockFrames];
    PhaseTaps128<kPeakFirTaps> t;
    for (int f = 0; f < kBlockFirMultiple - 1; f++) {
        SetPhaseTaps128(&t, h[f < 2 ? f : f + 1]);
        for (int i = from; i < end; i += 8)
            _mm_store_si128(reinterpret_cast<__m128i *>(est[f] + i), PhaseOutputs128(t, x + i));
    }
    SetPhaseTaps128(&t, h[2]);
    for (int i = from; i < end; i += 8) {
        __m128i v[kBlockFirMultiple];
        v[2] = PhaseOutputs128(t, x + i);
        for (int f = 0; f < kBlockFirMultiple - 1; f++)
            v[f < 2 ? f : f + 1] = _mm_load_si128(reinterpret_cast<const __m128i *>(est[f] + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(peak + i), Pick128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(centre + i), v[2]);
    }
    return end;
}

// Stride 1 as in PhaseOutputs, one filter at a time so that its taps stay in registers: A, B,
// D and E into est, then C with the pick; on the runs of sixteen outputs from each of at[0..n).
ZRV_TARGET_AVX2 ZRV_FIR_LOOP void PeakFirRuns(const int16_t h[kBlockFirMultiple][kPeakFirTaps],
                                              const int16_t *x, const int16_t *at, int n,
                                              int16_t *peak, int16_t *centre) {
    alignas(32) int16_t est[kBlockFirMultiple - 1][kBlockFrames];
    PhaseTaps<kPeakFirTaps> t;
    for (int f = 0; f < kBlockFirMultiple - 1; f++) {
        SetPhaseTaps(&t, h[f < 2 ? f : f + 1]);
        for (int k = 0; k < n; k++)
            _mm256_store_si256(reinterpret_cast<__m256i *>(est[f] + 16 * k),
                               PhaseOutputs(t, x + at[k]));
    }
    SetPhaseTaps(&t, h[2]);
    for (int k = 0; k < n; k++) {
        const int i = at[k];
        const __m256i c = PhaseOutputs(t, x + i);
        __m256i hi = c, lo = c;
#pragma GCC unroll 4
        for (int f = 0; f < kBlockFirMultiple - 1; f++) {
            const __m256i e = _mm256_load_si256(reinterpret_cast<const __m256i *>(est[f] + 16 * k));
            hi = _mm256_max_epi16(hi, e);
            lo = _mm256_min_epi16(lo, e);
        }
        const __m256i negative = _mm256_cmpgt_epi16(_mm256_setzero_si256(), c);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(peak + i),
                            _mm256_blendv_epi8(hi, lo, negative));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(centre + i), c);
    }
}

// All runs of sixteen outputs by PeakFirRuns.
ZRV_TARGET_AVX2 int PeakFir256(const int16_t h[kBlockFirMultiple][kPeakFirTaps], const int16_t *x,
                               int count, int16_t *peak, int16_t *centre) {
    const int n16 = std::min(count, kBlockFrames) & ~15;
    int16_t at[kBlockFrames / 16];
    for (int k = 0; k < n16 / 16; k++)
        at[k] = static_cast<int16_t>(16 * k);
    PeakFirRuns(h, x, at, n16 / 16, peak, centre);
    return n16;
}

// The five filters folded by their symmetry: C is symmetric and E, D are A, B reversed. With
// p_k = x(n - k) + x(n - 18 + k) and m_k = x(n - k) - x(n - 18 + k) for k < 9, p_9 = 2 x(n - 9)
// and m_9 = 0, the sums S = sum (h_k + h_(18-k)) p_k (h_9 on p_9) and D = sum (h_k - h_(18-k)) m_k
// give 2A = S + D and 2E = S - D (B and D alike), and 2C is C's S: half the multiplies of the
// filters one by one (pmaddwd bounds those loops), the pre-added inputs shared by all five.
// - Exact while p_k, m_k fit 16 bits and every filter's true sum F lies in -2^30..2^30: then 2F
//   (modulo 2^32, as the lanes sum) is 2F itself and F's upper half is (2F) >> 17. So a run of
//   sixteen outputs takes this form only where |x| <= limit on its whole reach, with limit *
//   sum |h| < 2^30 for each filter (16096 * 66708 for A); the other runs go to PeakFirRuns.
// - The pairs (p_(2q+1), p_2q) come from a load at n - 2q - 1 (x(n - 2q - 1), x(n - 2q)) and
//   one at n - 18 + 2q with its words swapped in each lane.
// - The pick is taken on the 32-bit sums (the finish is monotonic), the side chosen by the sign
//   bit of 2C's lane.
struct PeakFold {
    __m256i w[5][5]; // [q][S_A, D_A, S_B, D_B, S_C]: lane taps (lo on index 2q + 1, hi on 2q)
    int32_t limit;   // the largest |x| the run may hold
};

ZRV_TARGET_AVX2 bool SetPeakFold(PeakFold *fold, const int16_t h[kBlockFirMultiple][kPeakFirTaps]) {
    constexpr int T = kPeakFirTaps, C = T / 2;
    int32_t s[3][C + 1], d[2][C + 1];
    int64_t most = 0;
    for (int f = 0; f < 3; f++) {
        const int16_t *a = h[f], *r = h[kBlockFirMultiple - 1 - f];
        int64_t abs = 0;
        for (int k = 0; k < T; k++) {
            if (r[k] != a[T - 1 - k]) return false;
            abs += std::abs(int32_t{a[k]});
        }
        most = std::max(most, abs);
        for (int k = 0; k < C; k++) {
            s[f][k] = a[k] + a[T - 1 - k];
            if (f < 2) d[f][k] = a[k] - a[T - 1 - k];
        }
        s[f][C] = a[C];
        if (f < 2) d[f][C] = 0;
    }
    int32_t words[5][C + 1];
    for (int k = 0; k <= C; k++) {
        words[0][k] = s[0][k];
        words[1][k] = d[0][k];
        words[2][k] = s[1][k];
        words[3][k] = d[1][k];
        words[4][k] = s[2][k];
    }
    for (auto &row : words)
        for (int32_t v : row)
            if (v != static_cast<int16_t>(v)) return false;
    for (int q = 0; q < 5; q++)
        for (int a = 0; a < 5; a++)
            fold->w[q][a] = _mm256_set1_epi32(TapWord(static_cast<int16_t>(words[a][2 * q + 1]),
                                                      static_cast<int16_t>(words[a][2 * q])));
    fold->limit = static_cast<int32_t>(
        std::min<int64_t>(16383, ((int64_t{1} << 30) - 1) / std::max<int64_t>(most, 1)));
    return true;
}

// The pick from one parity's sums: 2A and 2E are S_A + D_A and S_A - D_A, so the larger is
// S_A + |D_A| and the smaller S_A - |D_A| (|D| < 2^31 where the fold runs); B and D alike.
ZRV_TARGET_AVX2 inline __m256i FoldPickSums(const __m256i acc[5]) {
    const __m256i da = _mm256_abs_epi32(acc[1]), db = _mm256_abs_epi32(acc[3]);
    const __m256i hi = _mm256_max_epi32(
        _mm256_max_epi32(_mm256_add_epi32(acc[0], da), _mm256_add_epi32(acc[2], db)), acc[4]);
    const __m256i lo = _mm256_min_epi32(
        _mm256_min_epi32(_mm256_sub_epi32(acc[0], da), _mm256_sub_epi32(acc[2], db)), acc[4]);
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(hi), _mm256_castsi256_ps(lo),
                                                _mm256_castsi256_ps(acc[4])));
}

// Both parities of sixteen outputs from a = x + i: the picks and 2C of the even outputs
// (base a) and the odd ones (base a + 1). The parities go side by side so that each tap word
// is loaded once for its two multiplies: 25 tap words do not fit the registers, and their
// loads, not the multiplies, bounded the loop done one parity at a time.
ZRV_TARGET_AVX2 inline void FoldBoth(const PeakFold &fold, const int16_t *a, __m256i pick[2],
                                     __m256i centre[2]) {
    const __m256i swap = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2,
                                          3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    __m256i ae[5], ao[5];
#pragma GCC unroll 5
    for (int q = 0; q < 5; q++) {
        const __m256i xe = Load256(a - 2 * q - 1), xo = Load256(a - 2 * q);
        const __m256i re = _mm256_shuffle_epi8(Load256(a - 18 + 2 * q), swap);
        const __m256i ro = _mm256_shuffle_epi8(Load256(a - 17 + 2 * q), swap);
        const __m256i pe = _mm256_add_epi16(xe, re), me = _mm256_sub_epi16(xe, re);
        const __m256i po = _mm256_add_epi16(xo, ro), mo = _mm256_sub_epi16(xo, ro);
#pragma GCC unroll 5
        for (int s = 0; s < 5; s++) {
            const __m256i w = InRegister(fold.w[q][s]);
            const __m256i te = _mm256_madd_epi16(s % 2 ? me : pe, w);
            const __m256i to = _mm256_madd_epi16(s % 2 ? mo : po, w);
            ae[s] = q == 0 ? te : _mm256_add_epi32(ae[s], te);
            ao[s] = q == 0 ? to : _mm256_add_epi32(ao[s], to);
        }
    }
    pick[0] = FoldPickSums(ae);
    pick[1] = FoldPickSums(ao);
    centre[0] = ae[4];
    centre[1] = ao[4];
}

// Sixteen outputs in order from the doubled sums of the even outputs and the odd ones.
ZRV_TARGET_AVX2 inline __m256i FinishDoubled(__m256i e, __m256i o) {
    const __m256i v = _mm256_blend_epi16(_mm256_srai_epi32(e, 17), _mm256_srai_epi32(o, 1), 0xAA);
    return _mm256_adds_epi16(v, v);
}

// The folded form where it is exact and PeakFirRuns elsewhere; or 0 where the taps lack the
// symmetry. The program's filters have their tap words made once.
ZRV_TARGET_AVX2 ZRV_FIR_LOOP int PeakFold256(const int16_t h[kBlockFirMultiple][kPeakFirTaps],
                                             const int16_t *x, int count, int16_t *peak,
                                             int16_t *centre) {
    const int n16 = std::min(count, kBlockFrames) & ~15;
    if (n16 == 0) return 0;
    static const PeakFold ours = [] {
        PeakFold f{};
        if (!SetPeakFold(&f, kPeakFilter)) f.limit = -1;
        return f;
    }();
    PeakFold other;
    const PeakFold *fold = &ours;
    if (h != kPeakFilter) {
        if (!SetPeakFold(&other, h)) return 0;
        fold = &other;
    }
    if (fold->limit < 0) return 0;
    const __m256i limit = _mm256_set1_epi16(static_cast<int16_t>(fold->limit));
    const __m256i least = _mm256_set1_epi16(static_cast<int16_t>(-fold->limit));
    int16_t wide[kBlockFrames / 16];
    int n = 0;
    for (int i = 0; i < n16; i += 16) {
        // The reach x[i - 18 .. i + 15].
        const __m256i v0 = Load256(x + i - 18), v1 = Load256(x + i - 2), v2 = Load256(x + i);
        const __m256i hi = _mm256_max_epi16(_mm256_max_epi16(v0, v1), v2);
        const __m256i lo = _mm256_min_epi16(_mm256_min_epi16(v0, v1), v2);
        const __m256i out =
            _mm256_or_si256(_mm256_cmpgt_epi16(hi, limit), _mm256_cmpgt_epi16(least, lo));
        if (!_mm256_testz_si256(out, out)) {
            wide[n++] = static_cast<int16_t>(i);
            continue;
        }
        __m256i pk[2], ce[2];
        FoldBoth(*fold, x + i, pk, ce);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(peak + i), FinishDoubled(pk[0], pk[1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(centre + i), FinishDoubled(ce[0], ce[1]));
    }
    if (n > 0) PeakFirRuns(h, x, wide, n, peak, centre);
    return n16;
}
#endif

void FirTail(const BlockFirJob &j, int i) {
    for (; i < j.count; i++) {
        const int16_t f = FirQ15(j.h, j.taps, j.x + i, j.stride);
        j.out[i] = j.add ? static_cast<int16_t>(Sat16(j.add[i] + f)) : f;
        if (j.from) j.diff[i] = static_cast<int16_t>(Sat16(j.from[i] - f));
    }
}

void PeakFirTail(const int16_t h[kBlockFirMultiple][kPeakFirTaps], const int16_t *x, int i,
                 int count, int16_t *peak, int16_t *centre) {
    for (; i < count; i++) {
        int16_t e[kBlockFirMultiple];
        for (int f = 0; f < kBlockFirMultiple; f++)
            e[f] = FirQ15(h[f], kPeakFirTaps, x + i, 1);
        peak[i] = static_cast<int16_t>(HfPeakPick(e));
        centre[i] = e[2];
    }
}

} // namespace

int BlockFirPlain(const BlockFirJob &job) {
    FirTail(job, 0);
    return job.count;
}

int BlockFir5Plain(const int16_t h[kBlockFirMultiple][kPeakFirTaps], const int16_t *x, int count,
                   int16_t *peak, int16_t *centre) {
    PeakFirTail(h, x, 0, count, peak, centre);
    return count;
}

#if ZRV_BLOCKFIR_X86
int BlockFirSse41(const BlockFirJob &job) {
    return ByShape<Sse41Form>(job);
}

int BlockFirAvx2(const BlockFirJob &job) {
    return ByShape<Avx2Form>(job);
}

int BlockFir5Sse41(const int16_t h[kBlockFirMultiple][kPeakFirTaps], const int16_t *x, int count,
                   int16_t *peak, int16_t *centre) {
    return PeakFir128(h, x, 0, count, peak, centre);
}

int BlockFir5Avx2(const int16_t h[kBlockFirMultiple][kPeakFirTaps], const int16_t *x, int count,
                  int16_t *peak, int16_t *centre) {
    int i = PeakFold256(h, x, count, peak, centre);
    if (i == 0) i = PeakFir256(h, x, count, peak, centre);
    return PeakFir128(h, x, i, count, peak, centre);
}
#endif

void BlockFir(const BlockFirJob &job) {
    FirTail(job, Kernels().blockFir(job));
}

void PeakFir(const int16_t h[kBlockFirMultiple][kPeakFirTaps], const int16_t *x, int count,
             int16_t *peak, int16_t *centre) {
    PeakFirTail(h, x, Kernels().blockFir5(h, x, count, peak, centre), count, peak, centre);
}
