// Stages 1 to 5 under AVX2 (the avx2 record of the kernel table): the three equaliser sections
// of both channels in one register, skewed so that their chains overlap.
#include "dsp/input_stage.h"

#include <algorithm>
#include <utility>

#include "dsp/kernels.h"
#include "dsp/meterfeed.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Under AVX2 the three sections share one register: lanes kLane[k] and kLane[k] + 1 carry
// section k's left and right channel (sections 0 and 1 in the low half, section 2 in the top
// two lanes), lanes 4 and 5 nothing of use (their words are 0, so their products and sums are 0,
// their outputs their inputs, and they pass every check). The sections are skewed by kSkew passes:
// at pass t section k takes frame t - k kSkew, its input being section k - 1's output of pass t -
// kSkew, read back from the pass slots. A section's result depends only on its own state and input,
// so the sections stay exact whatever their skew, and the chain from one section's output to the
// next one's spans kSkew passes instead of one.
constexpr int kSkew = 3;
constexpr int kSkewPasses = 2 * kSkew; // section 2 is this many passes behind section 0
constexpr int kLane[3] = {0, 2, 6};

// The block's section-0 inputs as (left, right) pairs, after DC removal and input gain; the pads
// let a pass load the 16 bytes that end with its frame, and the passes after the last frame
// load a whole register.
alignas(32) static int32_t eqInputSpace[8 + 2 * (kBlockFrames + kSkewPasses + 4)];
static int32_t *const eqInput = eqInputSpace + 8;
// Pass t's outputs and (in the quick passes below) band-pass outputs, in slot t + kSkew; the
// first kSkew slots stand for the passes before 0.
struct PassSlot {
    __m256i out, bandPass;
};
alignas(64) static PassSlot passSlots[kBlockFrames + 3 * kSkew];
static inline __m256i &PassOut(int t) {
    return passSlots[t + kSkew].out;
}
static inline __m256i &BandPass(int t) {
    return passSlots[t + kSkew].bandPass;
}

struct SixWords {
    __m256i c0, c1, c2, g;
};

// A pass's state: the products of the section inputs one and two frames back with c0 (the
// product of an input with c0 is formed once, when it comes in, and used again two frames
// later), the band-pass outputs one and two frames back, and those moved down to the even
// lanes for the odd lanes' multiplies.
struct EqHist {
    __m256i x1c0, x2c0, y1, y2, y1Odd, y2Odd;
};

ZRV_TARGET_AVX2 static inline __m256i MulHiEvenOdd(__m256i a, __m256i c) {
    // c holds the same word in each lane pair, so its odd lanes need no shift.
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, c), 32);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), c);
    return _mm256_blend_epi32(even, odd, 0xAA);
}
// The same with a's odd lanes already moved down (aOdd = a >> 32 in 64-bit lanes).
ZRV_TARGET_AVX2 static inline __m256i MulHiSplit(__m256i a, __m256i aOdd, __m256i c) {
    return _mm256_blend_epi32(_mm256_srli_epi64(_mm256_mul_epi32(a, c), 32),
                              _mm256_mul_epi32(aOdd, c), 0xAA);
}
ZRV_TARGET_AVX2 static inline __m256i Odd(__m256i a) {
    return _mm256_srli_epi64(a, 32);
}

// The sign bit of *over is set in a lane where a checked sum leaves the 32-bit range (see
// SubChecked and AddChecked).
ZRV_TARGET_AVX2 static inline __m256i SubOver(__m256i a, __m256i b, __m256i *over) {
    const __m256i r = _mm256_sub_epi32(a, b);
    *over =
        _mm256_or_si256(*over, _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, r)));
    return r;
}
ZRV_TARGET_AVX2 static inline __m256i AddOver(__m256i a, __m256i b, __m256i *over) {
    const __m256i r = _mm256_add_epi32(a, b);
    *over =
        _mm256_or_si256(*over, _mm256_andnot_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, r)));
    return r;
}
ZRV_TARGET_AVX2 static inline __m256i DoubleOver(__m256i a, __m256i *over) {
    const __m256i r = _mm256_add_epi32(a, a);
    *over = _mm256_or_si256(*over, _mm256_xor_si256(a, r));
    return r;
}

// Every section's step with each sum checked as it is formed (SectionChecked on eight lanes),
// from the step's four products: m0 = MulHi(x2, c0), m1 = MulHi(v, c0), m2 = MulHi(y2, c1),
// m3 = MulHi(y1, c2).
struct SixStep {
    __m256i out, y1, y2;
};
ZRV_TARGET_AVX2 static inline SixStep SixChecked(const SixWords &w, __m256i m0, __m256i m1,
                                                 __m256i m2, __m256i m3, __m256i v, __m256i y1) {
    __m256i over = _mm256_setzero_si256();
    __m256i acc = SubOver(m0, m1, &over);
    acc = SubOver(acc, m2, &over);
    acc = AddOver(acc, m3, &over);
    acc = DoubleOver(DoubleOver(acc, &over), &over);
    __m256i out = MulHiEvenOdd(acc, w.g);
    out = DoubleOver(DoubleOver(DoubleOver(out, &over), &over), &over);
    out = AddOver(out, v, &over);
    const __m256i reset = _mm256_srai_epi32(over, 31);
    return {_mm256_andnot_si256(reset, out), _mm256_andnot_si256(reset, acc),
            _mm256_andnot_si256(reset, y1)};
}

// Pass t's section inputs: frame t in lanes 0 and 1, pass t - kSkew's outputs of section 0 in
// lanes 2 and 3 and of section 1 in lanes 6 and 7 (and section 0's in the idle lanes 4 and 5):
// an in-half unpack and an insert, where a whole-register permute would put twice their latency
// on the chain from one section to the next.
ZRV_TARGET_AVX2 static inline __m256i PassInput(int t) {
    const __m128i low = _mm256_castsi256_si128(PassOut(t - kSkew));
    // Frame t in the upper half of the 16 bytes that end with it, so that the load folds into
    // the byte shift.
    const __m128i frame = _mm_loadu_si128(reinterpret_cast<const __m128i *>(eqInput + 2 * t - 2));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_alignr_epi8(low, frame, 8)), low, 1);
}

// A pass where some sections have no frame (before section 2's first and after section 0's
// last): every sum checked, and those sections stand still. x1 and x2 follow the inputs here;
// the middle passes do without them.
ZRV_TARGET_AVX2 static void EdgePass(const SixWords &w, EqHist *h, __m256i *x1, __m256i *x2, int t,
                                     int count) {
    alignas(32) int32_t active[8] = {};
    for (int k = 0; k < kEqSections; k++) {
        const int frame = t - k * kSkew;
        active[kLane[k]] = active[kLane[k] + 1] = frame >= 0 && frame < count ? -1 : 0;
    }
    const __m256i on = _mm256_load_si256(reinterpret_cast<const __m256i *>(active));
    const __m256i v = PassInput(t);
    const __m256i m1 = MulHiEvenOdd(v, w.c0);
    const SixStep s =
        SixChecked(w, h->x2c0, m1, MulHiEvenOdd(h->y2, w.c1), MulHiEvenOdd(h->y1, w.c2), v, h->y1);
    PassOut(t) = s.out;
    auto pick = [on](__m256i old, __m256i now)
                    ZRV_TARGET_AVX2 { return _mm256_blendv_epi8(old, now, on); };
    const __m256i y1 = pick(h->y1, s.y1), y2 = pick(h->y2, s.y2);
    *h = {pick(h->x1c0, m1), pick(h->x2c0, h->x1c0), y1, y2, Odd(y1), Odd(y2)};
    *x2 = pick(*x2, *x1);
    *x1 = pick(*x1, v);
}

// A pass where every section has a frame, on the assumption that no sum leaves its range: the
// feedback and output need not wait for the checks, which only collect into flags (the three
// feedback sums checked as formed; the doublings by their operand's range, since two
// doublings of the sum stay in range exactly when it lies in -2^29..2^29-1 and three of the
// boost when it lies in -2^28..2^28-1). Where a check fails the pass is redone from the same
// state with every sum checked.
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline EqHist
MiddlePass(const SixWords &w, const EqHist &h, int t) {
    const __m256i v = PassInput(t);
    const __m256i m1 = MulHiEvenOdd(v, w.c0);
    const __m256i m2 = MulHiSplit(h.y2, h.y2Odd, w.c1), m3 = MulHiSplit(h.y1, h.y1Odd, w.c2);
    __m256i over = _mm256_setzero_si256(); // sign bits: an overflow
    const __m256i sum = AddOver(SubOver(SubOver(h.x2c0, m1, &over), m2, &over), m3, &over);
    const __m256i bp = _mm256_slli_epi32(sum, 2), bpOdd = Odd(bp);
    const __m256i boost = MulHiSplit(bp, bpOdd, w.g);
    const __m256i boost8 = _mm256_slli_epi32(boost, 3);
    const __m256i out = AddOver(boost8, v, &over);
    // A bias moves each allowed range onto 0..2^30-1 (0..2^29-1): any higher bit is an overflow.
    const __m256i sumOut = _mm256_and_si256(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 29)),
                                            _mm256_set1_epi32(~0 << 30));
    const __m256i boostOut = _mm256_and_si256(_mm256_add_epi32(boost, _mm256_set1_epi32(1 << 28)),
                                              _mm256_set1_epi32(~0 << 29));
    const __m256 flags = _mm256_castsi256_ps(over);
    if (__builtin_expect(_mm256_testz_ps(flags, flags), 1) &&
        __builtin_expect(
            _mm256_testz_si256(_mm256_or_si256(sumOut, boostOut), _mm256_set1_epi32(-1)), 1)) {
        PassOut(t) = out;
        return {m1, h.x1c0, bp, h.y1, bpOdd, h.y1Odd};
    }
    const SixStep s = SixChecked(w, h.x2c0, m1, m2, m3, v, h.y1);
    PassOut(t) = s.out;
    return {m1, h.x1c0, s.y1, s.y2, Odd(s.y1), Odd(s.y2)};
}

// The passes from .. to - 1 (every section busy), two at a time so that the state's two frames
// back trade places without moves.
ZRV_TARGET_AVX2 static void MiddlePassesAvx2(const SixWords &w, EqHist *hist, int from, int to) {
    EqHist h = *hist;
    int t = from;
    for (; t + 2 <= to; t += 2) {
        const EqHist n = MiddlePass(w, h, t);
        h = MiddlePass(w, n, t + 1);
    }
    if (t < to) h = MiddlePass(w, h, t);
    *hist = h;
}

// Where |c0| <= 2^30 in every section (every designed one: c0 = -alpha, 0 < alpha < 0.5) the
// passes carry less. MulHi(., c0) then lies in -2^29..2^29, so m0 - m1 lies in -2^30..2^30 and
// cannot overflow, and m0 - m1 - m2 overflows only at 2^31, where the whole sum is 2^30 or more.
// The exact sum of all four lies within 3 x 2^30 of zero and its wrapped word S differs from
// it by a multiple of 2^32, so S in -2^29..2^29-1 (the doublings' range) holds exactly when
// the exact sum lies there, and then no sum before overflowed. So the range of S is the
// feedback's only check.
// With the checks gone the products need not stay apart: a pass carries q = m0 - m2 + m3 of
// the next pass, so that its sum is q - m1, and r = m0 - m2 of the one after (both formed as
// soon as their products are known). The band-pass outputs go to BandPass(t), and a failed
// check redoes the pass from memory (RedoQuickPass).
// The pass keeps q, r and the band-pass output in lanes swapped within each 128-bit half
// (0, 2, 1, 3: section 0's channels, then section 1's; section 2's channels in lanes 5 and 7):
// there the products of a natural register's even and odd lanes meet in one shuffle instead of
// a shift and a blend, and the products of the swapped band-pass output come back to the
// natural order for the output in the same way.
struct QuickState {
    __m256i q, r;
};

ZRV_TARGET_AVX2 static inline __m256i Swapped(__m256i a) {
    return _mm256_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
}
// The upper words of the products of a's even lanes with even's and of its odd lanes with
// odd's, in lanes 0, 2, 1, 3 of each half: natural a gives swapped lanes and swapped a natural
// ones (even and odd hold the words of the sections that lie in a's even and odd lanes).
ZRV_TARGET_AVX2 static inline __m256i MulHiShuffled(__m256i a, __m256i aOdd, __m256i even,
                                                    __m256i odd) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(_mm256_mul_epi32(a, even)),
                                                 _mm256_castsi256_ps(_mm256_mul_epi32(aOdd, odd)),
                                                 _MM_SHUFFLE(3, 1, 3, 1)));
}
// MulHiSplit on swapped lanes, with the words of the sections in a's even and odd lanes.
ZRV_TARGET_AVX2 static inline __m256i MulHiSwapped(__m256i a, __m256i aOdd, __m256i even,
                                                   __m256i odd) {
    return _mm256_blend_epi32(_mm256_srli_epi64(_mm256_mul_epi32(a, even), 32),
                              _mm256_mul_epi32(aOdd, odd), 0xAA);
}

// The words for swapped lanes: section 0 in the even lanes, sections 1 and 2 in the odd ones.
struct QuickWords {
    __m256i c0, c1Even, c1Odd, c2Even, c2Odd, gEven, gOdd;
};

// Pass t's q and r (swapped) from its inputs two and one passes back and the band-pass
// outputs.
ZRV_TARGET_AVX2 static inline QuickState QuickStateAt(const SixWords &w, int t) {
    const __m256i y1 = Swapped(BandPass(t - 1)), y2 = Swapped(BandPass(t - 2));
    const __m256i q = _mm256_add_epi32(
        _mm256_sub_epi32(MulHiEvenOdd(PassInput(t - 2), w.c0), MulHiEvenOdd(y2, w.c1)),
        MulHiEvenOdd(y1, w.c2));
    const __m256i r =
        _mm256_sub_epi32(MulHiEvenOdd(PassInput(t - 1), w.c0), MulHiEvenOdd(y1, w.c1));
    return {Swapped(q), Swapped(r)};
}

// The body of a quick pass: its outputs (and, with keepBandPass, band-pass outputs) stored, the
// next pass's q and r returned, and the words that the checks look at.
struct QuickBody {
    QuickState next;
    __m256i v, m1, sum, bp, boost, boost8, out;
};
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline QuickBody
QuickBodyAt(const QuickWords &w, QuickState st, int t, bool keepBandPass = true) {
    const __m256i v = PassInput(t);
    const __m256i m1 = MulHiShuffled(v, Odd(v), w.c0, w.c0);
    const __m256i sum = _mm256_sub_epi32(st.q, m1);
    const __m256i bp = _mm256_slli_epi32(sum, 2), bpOdd = Odd(bp);
    const __m256i boost = MulHiShuffled(bp, bpOdd, w.gEven, w.gOdd);
    const __m256i boost8 = _mm256_slli_epi32(boost, 3);
    const __m256i out = _mm256_add_epi32(boost8, v);
    PassOut(t) = out;
    if (keepBandPass) BandPass(t) = bp;
    const QuickState next = {_mm256_add_epi32(st.r, MulHiSwapped(bp, bpOdd, w.c2Even, w.c2Odd)),
                             _mm256_sub_epi32(m1, MulHiSwapped(bp, bpOdd, w.c1Even, w.c1Odd))};
    return {next, v, m1, sum, bp, boost, boost8, out};
}

// A quick pass where some lanes overflowed, put right in place: sumOver (swapped lanes) marks
// where the feedback sum left its range, outOver (natural lanes) where the boost or the output
// sum did (meaningful only where the feedback sum held, which is all the reset needs). Those
// lanes let 0 out and zero their band-pass outputs, this pass's and the one before (the next
// pass's y1 and y2), so that the next pass's q is its m0 alone, MulHi(v(t - 1), c0), and the
// one after's r is m1 alone.
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline QuickState
QuickReset(const QuickWords &w, const QuickBody &b, int t, __m256i sumOver, __m256i outOver) {
    const __m256i overNatural = _mm256_or_si256(Swapped(sumOver), outOver);
    const __m256i over = Swapped(overNatural);
    PassOut(t) = _mm256_andnot_si256(overNatural, b.out);
    BandPass(t) = _mm256_andnot_si256(over, b.bp);
    BandPass(t - 1) = _mm256_andnot_si256(over, BandPass(t - 1));
    const __m256i before = PassInput(t - 1);
    const __m256i m0 = MulHiShuffled(before, Odd(before), w.c0, w.c0);
    return {_mm256_blendv_epi8(b.next.q, m0, over), _mm256_blendv_epi8(b.next.r, b.m1, over)};
}

// kSmallG: |g| < 2^29 in every section, so MulHi(bp, g) lies in -2^28..2^28-1 and its three
// doublings cannot overflow; otherwise its range is tested.
template <bool kSmallG>
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline QuickState
QuickPass(const QuickWords &w, QuickState st, int t) {
    const QuickBody b = QuickBodyAt(w, st, t);
    // A bias moves the sum's allowed range onto 0..2^30-1, so that its top two bits must be 0
    // (the boost's likewise, 0..2^29-1); the last sum overflows where out's sign differs from
    // both v's and boost8's. Under kSmallG the tests meet in one sign test: the sign of
    // (wide | a) & (wide | b) is that of wide | (a & b). (Each test looks at all lanes, so
    // the order of their lanes does not matter.)
    const __m256i sumOut = _mm256_add_epi32(b.sum, _mm256_set1_epi32(1 << 29));
    const __m256i outV = _mm256_xor_si256(b.out, b.v), outB = _mm256_xor_si256(b.out, b.boost8);
    if constexpr (kSmallG) {
        const __m256i wide = _mm256_or_si256(sumOut, _mm256_slli_epi32(sumOut, 1));
        if (__builtin_expect(_mm256_testz_ps(_mm256_castsi256_ps(_mm256_or_si256(wide, outV)),
                                             _mm256_castsi256_ps(_mm256_or_si256(wide, outB))),
                             1))
            return b.next;
        return QuickReset(w, b, t, _mm256_srai_epi32(wide, 31),
                          _mm256_srai_epi32(_mm256_and_si256(outV, outB), 31));
    } else {
        const __m256i boostOut = _mm256_add_epi32(b.boost, _mm256_set1_epi32(1 << 28));
        const bool inRange = _mm256_testz_si256(
            _mm256_or_si256(_mm256_and_si256(sumOut, _mm256_set1_epi32(~0 << 30)),
                            _mm256_and_si256(boostOut, _mm256_set1_epi32(~0 << 29))),
            _mm256_set1_epi32(-1));
        if (__builtin_expect(_mm256_testz_ps(_mm256_castsi256_ps(outV), _mm256_castsi256_ps(outB)),
                             1))
            if (__builtin_expect(inRange, 1)) return b.next;
        // The boost's range (natural lanes) joins the output's.
        const __m256i boostHeld = _mm256_cmpeq_epi32(
            _mm256_and_si256(boostOut, _mm256_set1_epi32(~0 << 29)), _mm256_setzero_si256());
        return QuickReset(
            w, b, t, _mm256_srai_epi32(_mm256_or_si256(sumOut, _mm256_slli_epi32(sumOut, 1)), 31),
            _mm256_or_si256(_mm256_srai_epi32(_mm256_and_si256(outV, outB), 31),
                            _mm256_xor_si256(boostHeld, _mm256_set1_epi32(-1))));
    }
}

// A round's checks, collected over its passes and tested once at its end. The magnitudes of the
// sums (and boosts) or-ed together: any bit from 29 (28) up says one of them may have left
// -2^29..2^29-1 (-2^28..2^28-1); the test is a little wider than the range (-2^29 fails it too),
// which costs only a checked round. The last sum's overflow is in the sign of (v > out) ^
// boost8: adding boost8 lowers v exactly when boost8 is negative, unless the sum wraps.
// A round whose test fails is run again from its start with each pass checked; its passes
// store the band-pass outputs only for the two passes after it.
struct RoundFlags {
    __m256i sum, boost, out;
};
// Keeps a flag formed where it stands: left alone, the compiler sinks every pass's checks to the
// round's end and holds their operands in spilled registers until then.
ZRV_TARGET_AVX2 static inline void Formed(__m256i *flag) {
    asm volatile("" : "+x"(*flag));
}
template <bool kSmallG>
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline QuickState
QuickPassCollected(const QuickWords &w, QuickState st, int t, bool keepBandPass, RoundFlags *f) {
    const QuickBody b = QuickBodyAt(w, st, t, keepBandPass);
    f->sum = _mm256_or_si256(f->sum, _mm256_abs_epi32(b.sum));
    if constexpr (!kSmallG) f->boost = _mm256_or_si256(f->boost, _mm256_abs_epi32(b.boost));
    f->out = _mm256_or_si256(f->out, _mm256_xor_si256(_mm256_cmpgt_epi32(b.v, b.out), b.boost8));
    Formed(&f->sum);
    if constexpr (!kSmallG) Formed(&f->boost);
    Formed(&f->out);
    return b.next;
}
// After a round whose collected checks failed the next rounds check each pass (overflows come in
// runs, on the loud stretches): first one round, twice as many after each failure that follows,
// up to kMostCheckedRounds; each block starts from half the last block's count. This only picks
// the faster form; both give the same words.
constexpr int kMostCheckedRounds = 64;
static int checkedRoundsLeft, checkedRoundsNext = 1;
// The eight passes from t, each checked as it ends (a round whose collected checks failed).
template <bool kSmallG>
ZRV_TARGET_AVX2 __attribute__((noinline)) static QuickState RedoRound(const QuickWords &w,
                                                                      QuickState st, int t) {
#pragma GCC unroll 1
    for (int j = 0; j < 8; j++)
        st = QuickPass<kSmallG>(w, st, t + j);
    return st;
}
// Whether a round's checks all held: the sums' magnitudes' bits from 29 up, the boosts' from 28
// up and the last sums' signs clear.
template <bool kSmallG> ZRV_TARGET_AVX2 static inline bool RoundHeld(const RoundFlags &f) {
    __m256i high = _mm256_and_si256(f.sum, _mm256_set1_epi32(~0 << 29));
    if constexpr (!kSmallG)
        high = _mm256_or_si256(high, _mm256_and_si256(f.boost, _mm256_set1_epi32(~0 << 28)));
    high = _mm256_or_si256(high, _mm256_and_si256(f.out, _mm256_set1_epi32(INT32_MIN)));
    return _mm256_testz_si256(high, high);
}

// DC removal, the input peak and the input gain, into eqInput, eight frames a round. The DC
// estimate is a recursion, one add, shift and subtract a frame, which the rest of a round (the
// pack, peak and gain of the frames before, on four frames at a time) overlaps.
// With the estimate negated: d = x - dc, dc + (d >> 16) the new estimate, and x plus the
// negated new estimate the DC-free word. Lanes 0 and 1 of negDc hold a frame.
struct Prep {
    __m128i negDc;
    __m256i highest, lowest, gainLeft, gainRight;
};
ZRV_TARGET_AVX2 static inline __m128i DcStep(__m128i *negDc, __m128i x) {
    *negDc = _mm_sub_epi32(*negDc, _mm_srai_epi32(_mm_add_epi32(*negDc, x), 16));
    return *negDc;
}
ZRV_TARGET_AVX2 static inline Prep PrepStart(const int32_t gain[2], const int32_t dc[2]) {
    return {_mm_setr_epi32(WrapSub(0, dc[0]), WrapSub(0, dc[1]), 0, 0), _mm256_setzero_si256(),
            _mm256_setzero_si256(), _mm256_set1_epi64x(gain[0]), _mm256_set1_epi64x(gain[1])};
}
// Frames i .. i + 7.
ZRV_TARGET_AVX2 static inline void Prep8(const int16_t *frames, int i, Prep *p) {
    // Sat16 by the saturating pack, which keeps the pairs in order within each 128-bit half;
    // interleaving with zero words gives y x 65536 in the same order. Left in the even lanes.
    auto scaled = [p](__m256i y) ZRV_TARGET_AVX2 {
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(y, p->gainLeft), 32);
        const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(y, 32), p->gainRight);
        return _mm256_slli_epi32(_mm256_blend_epi32(even, odd, 0xAA), 3);
    };
    const __m256i zero = _mm256_setzero_si256();
    __m256i x[2], n[2]; // frames i .. i + 3 and i + 4 .. i + 7: x = s x 32768, -dc
    for (int h = 0; h < 2; h++) {
        x[h] = _mm256_slli_epi32(_mm256_cvtepi16_epi32(_mm_loadu_si128(
                                     reinterpret_cast<const __m128i *>(frames + 2 * i + 8 * h))),
                                 15);
        const __m128i lo = _mm256_castsi256_si128(x[h]), hi = _mm256_extracti128_si256(x[h], 1);
        const __m128i n0 = DcStep(&p->negDc, lo), n1 = DcStep(&p->negDc, _mm_srli_si128(lo, 8));
        const __m128i n2 = DcStep(&p->negDc, hi), n3 = DcStep(&p->negDc, _mm_srli_si128(hi, 8));
        n[h] = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(n0, n1)),
                                       _mm_unpacklo_epi64(n2, n3), 1);
    }
    const __m256i y = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(x[0], n[0]), 15),
                                         _mm256_srai_epi32(_mm256_add_epi32(x[1], n[1]), 15));
    p->highest = _mm256_max_epi16(p->highest, y);
    p->lowest = _mm256_min_epi16(p->lowest, y);
    __m256i *out = reinterpret_cast<__m256i *>(eqInput + 2 * i);
    out[0] = scaled(_mm256_unpacklo_epi16(zero, y));
    out[1] = scaled(_mm256_unpackhi_epi16(zero, y));
}
// Frames from .. to - 1 one at a time; the peak goes straight to peak.
ZRV_TARGET_AVX2 static void PrepFrames(const int16_t *frames, int from, int to, Prep *p,
                                       const int32_t gain[2], int32_t peak[2]) {
    for (int i = from; i < to; i++) {
        const __m128i x = _mm_setr_epi32(frames[2 * i] * 32768, frames[2 * i + 1] * 32768, 0, 0);
        const __m128i free = _mm_add_epi32(x, DcStep(&p->negDc, x));
        for (int ch = 0; ch < 2; ch++) {
            const int16_t y = static_cast<int16_t>(
                Sat16((ch == 0 ? _mm_cvtsi128_si32(free) : _mm_extract_epi32(free, 1)) >> 15));
            peak[ch] = std::max(peak[ch], InputMagnitude(y));
            eqInput[2 * i + ch] = InputGain(y, gain[ch]);
        }
    }
}
ZRV_TARGET_AVX2 static void PrepEnd(const Prep &p, int32_t dc[2], int32_t peak[2]) {
    dc[0] = WrapSub(0, _mm_cvtsi128_si32(p.negDc));
    dc[1] = WrapSub(0, _mm_extract_epi32(p.negDc, 1));
    // |y| with -32768 counting as 32767: the largest y or minus the smallest.
    alignas(32) int16_t hi[16], lo[16];
    _mm256_store_si256(reinterpret_cast<__m256i *>(hi), p.highest);
    _mm256_store_si256(reinterpret_cast<__m256i *>(lo), p.lowest);
    for (int j = 0; j < 16; j++)
        peak[j & 1] = std::max({peak[j & 1], int32_t{hi[j]}, std::min(-int32_t{lo[j]}, 32767)});
}
// Frames from .. to - 1, eight at a time while there are eight.
ZRV_TARGET_AVX2 static void PrepRange(const int16_t *frames, int from, int to, Prep *p,
                                      const int32_t gain[2], int32_t peak[2]) {
    int i = from;
    for (; i + 8 <= to; i += 8)
        Prep8(frames, i, p);
    PrepFrames(frames, i, to, p, gain, peak);
}

// The passes from .. to - 1; from is at least two passes after the last edge pass, so that
// passes from - 2 and from - 1 had every section busy.
// Frames i .. i + 3's equalised words as pairs: from eqInput, or (kEq) from the high halves of
// the passes where section 2 took them.
template <bool kEq> ZRV_TARGET_AVX2 static inline __m256i FourFrames(int i) {
    if constexpr (!kEq) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(eqInput + 2 * i));
    } else {
        // Slot by slot, four 128-bit halves apart.
        const __m128i *h = reinterpret_cast<const __m128i *>(&PassOut(i + kSkewPasses)) + 1;
        const __m256i first = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(h)),
                                                      _mm_load_si128(h + 8), 1);
        const __m256i second = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_load_si128(h + 4)), _mm_load_si128(h + 12), 1);
        return _mm256_unpackhi_epi64(first, second);
    }
}
template <bool kEq> static inline int32_t FrameWord(int i, int ch) {
    if constexpr (!kEq) return eqInput[2 * i + ch];
    return reinterpret_cast<const int32_t *>(&PassOut(i + kSkewPasses))[kLane[2] + ch];
}

// The post-equaliser peak (into *peak) and the sample16 of frames i .. i + 7.
template <bool kEq>
ZRV_TARGET_AVX2 static inline void Finish8(int16_t *frames, int i, __m256i *peak) {
    const __m256i a = FourFrames<kEq>(i), b = FourFrames<kEq>(i + 4);
    *peak = _mm256_max_epi32(*peak, _mm256_max_epi32(_mm256_abs_epi32(a), _mm256_abs_epi32(b)));
    // The pack works within 128-bit halves: frames 0, 1, 4, 5 | 2, 3, 6, 7.
    const __m256i s = _mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(frames + 2 * i),
                        _mm256_permute4x64_epi64(s, _MM_SHUFFLE(3, 1, 2, 0)));
}

// The same for frames from .. count - 1, eight frames at a time while there are eight; then
// the peak's lanes into eqPeak.
template <bool kEq>
ZRV_TARGET_AVX2 static void FinishAvx2(int16_t *frames, int from, int count, __m256i peak,
                                       int32_t eqPeak[2]) {
    int i = from;
    for (; i + 8 <= count; i += 8)
        Finish8<kEq>(frames, i, &peak);
    for (; i < count; i++)
        for (int ch = 0; ch < 2; ch++) {
            const int32_t v = FrameWord<kEq>(i, ch);
            eqPeak[ch] = std::max(eqPeak[ch], Abs32(v));
            frames[2 * i + ch] = ToSample16(v);
        }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), peak);
    for (int j = 0; j < 8; j++)
        eqPeak[j & 1] = std::max(eqPeak[j & 1], lanes[j]);
}

// Frames up to prepared - 1 are prepared, prepared >= from + 8; the passes prepare the rest of
// the block, a round of eight frames ahead of every eight passes, so that the DC recursion of
// the round overlaps the passes' own chain of multiplies instead of preceding them.
template <bool kSmallG>
ZRV_TARGET_AVX2 static void
QuickPassesAvx2(const SixWords &w6, const EqCoefficients c[3], EqHist *h, int from, int to,
                int16_t *frames, int prepared, Prep *prep, const int32_t gain[2], int32_t peak[2],
                int *finished, __m256i *eqPeak, __m256i *x1, __m256i *x2) {
    auto words = [&](int32_t EqCoefficients::*f) ZRV_TARGET_AVX2 {
        return std::pair{_mm256_setr_epi32(c[0].*f, c[0].*f, c[0].*f, c[0].*f, 0, 0, 0, 0),
                         _mm256_setr_epi32(c[1].*f, c[1].*f, c[1].*f, c[1].*f, c[2].*f, c[2].*f,
                                           c[2].*f, c[2].*f)};
    };
    const auto [c1Even, c1Odd] = words(&EqCoefficients::c1);
    const auto [c2Even, c2Odd] = words(&EqCoefficients::c2);
    const auto [gEven, gOdd] = words(&EqCoefficients::gain);
    const QuickWords w = {w6.c0, c1Even, c1Odd, c2Even, c2Odd, gEven, gOdd};
    BandPass(from - 1) = Swapped(h->y1);
    BandPass(from - 2) = Swapped(h->y2);
    QuickState st = QuickStateAt(w6, from);
    Prep pr = *prep;
    int fin = *finished;
    __m256i peakLanes = *eqPeak;
    int checkedRounds = checkedRoundsLeft, checkedRun = checkedRoundsNext;
    for (int t = from; t < to;) {
        if (prepared + 8 <= to) {
            Prep8(frames, prepared, &pr);
            prepared += 8;
        } else if (prepared < to) {
            PrepFrames(frames, prepared, to, &pr, gain, peak);
            prepared = to;
        }
        if (t + 8 <= to && checkedRounds > 0) {
#pragma GCC unroll 8
            for (int j = 0; j < 8; j++)
                st = QuickPass<kSmallG>(w, st, t + j);
            checkedRounds--;
            t += 8;
            if (fin + 8 + kSkewPasses <= t) {
                Finish8<true>(frames, fin, &peakLanes);
                fin += 8;
            }
        } else if (t + 8 <= to) {
            const QuickState start = st;
            RoundFlags flags = {};
#pragma GCC unroll 8
            for (int j = 0; j < 8; j++)
                st = QuickPassCollected<kSmallG>(w, st, t + j, j >= 8 - 2, &flags);
            if (__builtin_expect(!RoundHeld<kSmallG>(flags), 0)) {
                // Some pass overflowed: the round again from its start, each pass checked
                // before the next (what a pass stores depends only on its state and inputs).
                st = RedoRound<kSmallG>(w, start, t);
                checkedRounds = checkedRun;
                checkedRun = std::min(2 * checkedRun, kMostCheckedRounds);
            }
            t += 8;
            // Section 2 is done with the frames before t - kSkewPasses.
            if (fin + 8 + kSkewPasses <= t) {
                Finish8<true>(frames, fin, &peakLanes);
                fin += 8;
            }
        } else {
            for (; t < to; t++)
                st = QuickPass<kSmallG>(w, st, t);
        }
    }
    checkedRoundsLeft = checkedRounds;
    checkedRoundsNext = std::max(checkedRun / 2, 1);
    *prep = pr;
    *finished = fin;
    *eqPeak = peakLanes;
    // The passes after the last frame are quick passes too. Once a section is done with its
    // last frame its lanes carry nothing of use, so its state is taken then, before the next
    // pass (whose redo may rewrite that pass's band-pass slot).
    static_assert(kEqSections == 3);
    __m256i y1 = Swapped(BandPass(to - 1)), y2 = Swapped(BandPass(to - 2));
    int t = to;
    for (int j = 0; j < kSkew; j++, t++)
        st = QuickPass<kSmallG>(w, st, t);
    y1 = _mm256_blend_epi32(y1, Swapped(BandPass(t - 1)), 0x0C);
    y2 = _mm256_blend_epi32(y2, Swapped(BandPass(t - 2)), 0x0C);
    for (int j = 0; j < kSkew; j++, t++)
        st = QuickPass<kSmallG>(w, st, t);
    h->y1 = _mm256_blend_epi32(y1, Swapped(BandPass(t - 1)), 0xC0);
    h->y2 = _mm256_blend_epi32(y2, Swapped(BandPass(t - 2)), 0xC0);
    auto lastInputs = [to](int back) ZRV_TARGET_AVX2 {
        return _mm256_blend_epi32(
            _mm256_blend_epi32(PassInput(to - back), PassInput(to - back + kSkew), 0x0C),
            PassInput(to - back + 2 * kSkew), 0xC0);
    };
    *x1 = lastInputs(1);
    *x2 = lastInputs(2);
}

// The flat equaliser (g = 0 in every section, with every |c0| <= 2^30): wherever the feedback
// holds, a section's output is its input, so every section takes the block's section-0 inputs
// and the three run on the same frame, with no skew, no edge passes and no pass slots. The
// sections meet only where one resets: a round of eight frames whose collected sum check fails
// is run again from its start by the plain step, which chains the sections as they are.
// One register per channel, a section in the low word of each 64-bit lane (the fourth lane
// idle, its words 0), so that the multiplies take their operands as they are. The quick form's
// q and r (see QuickState) go there, and the sum's products come from the sum itself:
// MulHi(4 sum, c) is bits 30 to 61 of sum x c wherever sum lies in -2^29..2^29-1, which the
// round's check asks for. The upper words carry only what the shifts bring down (0 to 3 in q,
// -3 to 0 in r, so -3 to 3 in the sum), which never reaches the check's bits.
struct FlatState {
    __m256i q[2], r[2];
};
struct FlatWords {
    __m256i c0, c1, c2;
};
// A channel's input of frame t in the low word of every 64-bit lane.
ZRV_TARGET_AVX2 static inline __m256i FlatInput(int t, int ch) {
    return _mm256_broadcastq_epi64(
        _mm_loadl_epi64(reinterpret_cast<const __m128i *>(eqInput + 2 * t + ch)));
}
__attribute__((always_inline)) ZRV_TARGET_AVX2 static inline FlatState
FlatPass(const FlatWords &w, const FlatState &s, int t, __m256i *sumFlags, __m256i sum[2]) {
    FlatState n;
    for (int ch = 0; ch < 2; ch++) {
        const __m256i m1 = _mm256_srli_epi64(_mm256_mul_epi32(FlatInput(t, ch), w.c0), 32);
        sum[ch] = _mm256_sub_epi32(s.q[ch], m1);
        n.q[ch] = _mm256_add_epi32(s.r[ch], _mm256_srli_epi64(_mm256_mul_epi32(sum[ch], w.c2), 30));
        n.r[ch] = _mm256_sub_epi32(m1, _mm256_srli_epi64(_mm256_mul_epi32(sum[ch], w.c1), 30));
    }
    *sumFlags = _mm256_or_si256(
        *sumFlags, _mm256_or_si256(_mm256_abs_epi32(sum[0]), _mm256_abs_epi32(sum[1])));
    Formed(sumFlags);
    return n;
}
// Frames from .. to - 1 by the plain step, from the sections' state st[channel][section];
// their outputs finished here.
static void FlatPlain(const EqCoefficients c[3], EqSectionState st[2][kEqSections], int from,
                      int to, int16_t *frames, int32_t eqPeak[2]) {
    for (int i = from; i < to; i++)
        for (int ch = 0; ch < 2; ch++) {
            int32_t v = eqInput[2 * i + ch];
            for (int k = 0; k < kEqSections; k++)
                v = EqSectionStep(c[k], &st[ch][k], v);
            eqPeak[ch] = std::max(eqPeak[ch], Abs32(v));
            frames[2 * i + ch] = ToSample16(v);
        }
}
// The sections' state before frame t after a round that held: inputs from eqInput, band-pass
// outputs four times the sums of the round's last two passes (sum1 the last).
ZRV_TARGET_AVX2 static void FlatStateAt(const __m256i sum1[2], const __m256i sum2[2], int t,
                                        EqSectionState st[2][kEqSections]) {
    for (int ch = 0; ch < 2; ch++) {
        alignas(32) int32_t y1[8], y2[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(y1), sum1[ch]);
        _mm256_store_si256(reinterpret_cast<__m256i *>(y2), sum2[ch]);
        for (int k = 0; k < kEqSections; k++)
            st[ch][k] = {eqInput[2 * (t - 1) + ch], eqInput[2 * (t - 2) + ch],
                         WrapShl(y1[2 * k], 2), WrapShl(y2[2 * k], 2)};
    }
}
// The quick form's q and r from the sections' state (upper words 0).
ZRV_TARGET_AVX2 static FlatState FlatStateOf(const EqCoefficients c[3],
                                             const EqSectionState st[2][kEqSections]) {
    FlatState f;
    for (int ch = 0; ch < 2; ch++) {
        int32_t q[3], r[3];
        for (int k = 0; k < kEqSections; k++) {
            const EqSectionState &s = st[ch][k];
            q[k] =
                WrapAdd(WrapSub(MulHi(s.x2, c[k].c0), MulHi(s.y2, c[k].c1)), MulHi(s.y1, c[k].c2));
            r[k] = WrapSub(MulHi(s.x1, c[k].c0), MulHi(s.y1, c[k].c1));
        }
        f.q[ch] = _mm256_setr_epi32(q[0], 0, q[1], 0, q[2], 0, 0, 0);
        f.r[ch] = _mm256_setr_epi32(r[0], 0, r[1], 0, r[2], 0, 0, 0);
    }
    return f;
}
// The whole block under the flat equaliser; frames 0 .. prepared - 1 are prepared, prepared
// >= min(count, 8). st holds the sections' state in and out.
// Out of line: inlined into InputStageAvx2, it made the compiler lay out the boosted quick
// passes worse (12 % slower at +10 dB).
ZRV_TARGET_AVX2 __attribute__((noinline)) static void
FlatBlockAvx2(const EqCoefficients c[3], EqSectionState st[2][kEqSections], int16_t *frames,
              int count, int prepared, Prep *prep, const int32_t gain[2], int32_t inputPeak[2],
              int32_t eqPeak[2]) {
    auto words = [&](int32_t EqCoefficients::*f) ZRV_TARGET_AVX2 {
        return _mm256_setr_epi32(c[0].*f, 0, c[1].*f, 0, c[2].*f, 0, 0, 0);
    };
    const FlatWords w = {words(&EqCoefficients::c0), words(&EqCoefficients::c1),
                         words(&EqCoefficients::c2)};
    Prep pr = *prep;
    __m256i peakLanes = _mm256_set1_epi32(INT32_MIN);
    FlatState s = FlatStateOf(c, st);
    __m256i sum1[2] = {}, sum2[2] = {};
    // st is the state before frame plainAt, where the last round ran by the plain step.
    int plainAt = 0;
    int t = 0;
    for (; t + 8 <= count; t += 8) {
        if (prepared + 8 <= count) {
            Prep8(frames, prepared, &pr);
            prepared += 8;
        } else if (prepared < count) {
            PrepFrames(frames, prepared, count, &pr, gain, inputPeak);
            prepared = count;
        }
        __m256i sumFlags = _mm256_setzero_si256(), sums[8][2];
#pragma GCC unroll 8
        for (int j = 0; j < 8; j++)
            s = FlatPass(w, s, t + j, &sumFlags, sums[j]);
        if (__builtin_expect(_mm256_testz_si256(sumFlags, _mm256_set1_epi32(~0 << 29)), 1)) {
            sum1[0] = sums[7][0], sum1[1] = sums[7][1];
            sum2[0] = sums[6][0], sum2[1] = sums[6][1];
            Finish8<false>(frames, t, &peakLanes);
            continue;
        }
        // A sum may have left its range: the round again by the plain step, from its start.
        if (plainAt != t) FlatStateAt(sum1, sum2, t, st);
        FlatPlain(c, st, t, t + 8, frames, eqPeak);
        plainAt = t + 8;
        s = FlatStateOf(c, st);
    }
    if (t < count) {
        if (prepared < count) PrepFrames(frames, prepared, count, &pr, gain, inputPeak);
        if (plainAt != t) FlatStateAt(sum1, sum2, t, st);
        FlatPlain(c, st, t, count, frames, eqPeak);
        plainAt = count;
    }
    if (plainAt != count) FlatStateAt(sum1, sum2, count, st);
    *prep = pr;
    FinishAvx2<false>(frames, count, count, peakLanes, eqPeak);
}

// Section k's word in lanes kLane[k] and kLane[k] + 1.
ZRV_TARGET_AVX2 static inline __m256i SixOf(int32_t a, int32_t b, int32_t c) {
    return _mm256_setr_epi32(a, a, b, b, 0, 0, c, c);
}

ZRV_TARGET_AVX2 void InputStageAvx2(int16_t *frames, int count) {
    const ProcessingParameters &p = processingParameters;
    const bool eqOn = ParamLoad(p.eqBypass) == 0;
    const int32_t gain[2] = {ParamLoad(p.inputGain[0]), ParamLoad(p.inputGain[1])};
    InputChannelState *l = InputStageState(0), *r = InputStageState(1);
    int32_t dc[2] = {l->dc, r->dc};
    int32_t inputPeak[2] = {meterFeeds.inputPeak[0], meterFeeds.inputPeak[1]};
    // Signed comparison: -2^31, whose magnitude stays -2^31, never wins.
    int32_t eqPeak[2] = {static_cast<int32_t>(meterFeeds.eqPeak[0]),
                         static_cast<int32_t>(meterFeeds.eqPeak[1])};
    // The words are read once: the fast pass's choice must hold for the words it runs on.
    EqCoefficients c[kEqSections] = {};
    bool smallC0 = true, smallG = true, zeroG = true;
    for (int k = 0; k < kEqSections && eqOn; k++) {
        c[k] = {p.eq[k].c0, p.eq[k].c1, p.eq[k].c2, ParamLoad(p.eq[k].gain)};
        smallC0 = smallC0 && c[k].c0 >= -(1 << 30) && c[k].c0 <= (1 << 30);
        smallG = smallG && c[k].gain > -(1 << 29) && c[k].gain < (1 << 29);
        zeroG = zeroG && c[k].gain == 0;
    }
    // The middle passes need two of their own before x1 and x2 can be read back, and the
    // quick ones two more after the edge passes.
    constexpr int kQuickFrom = kSkewPasses + 2;
    const bool quick = eqOn && smallC0 && count >= kSkewPasses + 4;
    // The quick passes prepare the frames from kQuickFrom + 8 on (Prep8 stores whole registers:
    // its first frame is a multiple of 4).
    static_assert((kQuickFrom + 8) % 4 == 0);
    // The flat equaliser prepares eight frames ahead from the first round on.
    const bool flat = quick && zeroG;
    const int prepared = flat    ? std::min(count, 8)
                         : quick ? std::min(count, kQuickFrom + 8)
                                 : count;
    Prep prep = PrepStart(gain, dc);
    PrepRange(frames, 0, prepared, &prep, gain, inputPeak);
    if (!eqOn) {
        PrepEnd(prep, dc, inputPeak);
        FinishAvx2<false>(frames, 0, count, _mm256_set1_epi32(INT32_MIN), eqPeak);
    } else if (flat) {
        EqSectionState st[2][kEqSections];
        for (int ch = 0; ch < 2; ch++)
            for (int k = 0; k < kEqSections; k++)
                st[ch][k] = InputStageState(ch)->eq[k];
        FlatBlockAvx2(c, st, frames, count, prepared, &prep, gain, inputPeak, eqPeak);
        for (int ch = 0; ch < 2; ch++)
            for (int k = 0; k < kEqSections; k++)
                InputStageState(ch)->eq[k] = st[ch][k];
        PrepEnd(prep, dc, inputPeak);
    } else {
        const SixWords w = {SixOf(c[0].c0, c[1].c0, c[2].c0), SixOf(c[0].c1, c[1].c1, c[2].c1),
                            SixOf(c[0].c2, c[1].c2, c[2].c2),
                            SixOf(c[0].gain, c[1].gain, c[2].gain)};
        auto lanes = [&](int32_t EqSectionState::*f) ZRV_TARGET_AVX2 {
            return _mm256_setr_epi32(l->eq[0].*f, r->eq[0].*f, l->eq[1].*f, r->eq[1].*f, 0, 0,
                                     l->eq[2].*f, r->eq[2].*f);
        };
        __m256i x1 = lanes(&EqSectionState::x1), x2 = lanes(&EqSectionState::x2);
        const __m256i y1 = lanes(&EqSectionState::y1), y2 = lanes(&EqSectionState::y2);
        EqHist h = {MulHiEvenOdd(x1, w.c0), MulHiEvenOdd(x2, w.c0), y1, y2, Odd(y1), Odd(y2)};
        const int passes = count + kSkewPasses;
        const bool middle = count - kSkewPasses >= 2;
        const int edges = quick ? kQuickFrom : middle ? kSkewPasses : passes;
        // The quick passes finish the frames before finished as section 2 leaves them.
        int finished = 0;
        __m256i peakLanes = _mm256_set1_epi32(INT32_MIN);
        int t = 0;
        for (; t < edges; t++)
            EdgePass(w, &h, &x1, &x2, t, count);
        if (quick || middle) {
            if (!quick) {
                MiddlePassesAvx2(w, &h, t, count);
                x1 = PassInput(count - 1);
                x2 = PassInput(count - 2);
                for (t = count; t < passes; t++)
                    EdgePass(w, &h, &x1, &x2, t, count);
            } else if (smallG) {
                QuickPassesAvx2<true>(w, c, &h, t, count, frames, prepared, &prep, gain, inputPeak,
                                      &finished, &peakLanes, &x1, &x2);
            } else {
                QuickPassesAvx2<false>(w, c, &h, t, count, frames, prepared, &prep, gain, inputPeak,
                                       &finished, &peakLanes, &x1, &x2);
            }
        }
        alignas(32) int32_t s[4][8];
        const __m256i state[4] = {x1, x2, h.y1, h.y2};
        for (int f = 0; f < 4; f++)
            _mm256_store_si256(reinterpret_cast<__m256i *>(s[f]), state[f]);
        for (int k = 0; k < kEqSections; k++)
            for (int ch = 0; ch < 2; ch++)
                InputStageState(ch)->eq[k] = {s[0][kLane[k] + ch], s[1][kLane[k] + ch],
                                              s[2][kLane[k] + ch], s[3][kLane[k] + ch]};
        PrepEnd(prep, dc, inputPeak);
        FinishAvx2<true>(frames, finished, count, peakLanes, eqPeak);
    }
    for (int ch = 0; ch < 2; ch++) {
        InputStageState(ch)->dc = dc[ch];
        meterFeeds.inputPeak[ch] = inputPeak[ch];
        meterFeeds.eqPeak[ch] = static_cast<uint32_t>(eqPeak[ch]);
    }
}
#endif
