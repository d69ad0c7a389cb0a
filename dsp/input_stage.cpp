// Stages 1 to 5 of the chain, one frame at a time.
#include "dsp/input_stage.h"

#include <algorithm>

#include "dsp/kernels.h"
#include "dsp/meterfeed.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Zero at program start and never reset while the program runs.
static InputChannelState channelState[2];

void InputStageFrame(int16_t frame[2]) {
    const ProcessingParameters &p = processingParameters;
    const bool eqOn = ParamLoad(p.eqBypass) == 0;
    for (int ch = 0; ch < 2; ch++) {
        InputChannelState &st = channelState[ch];
        int16_t y = DcRemove(&st.dc, frame[ch]);
        int32_t mag = InputMagnitude(y);
        if (mag > meterFeeds.inputPeak[ch]) meterFeeds.inputPeak[ch] = mag;

        int32_t v = InputGain(y, ParamLoad(p.inputGain[ch]));
        if (eqOn) {
            for (int k = 0; k < kEqSections; k++) {
                const EqCoefficients c = {p.eq[k].c0, p.eq[k].c1, p.eq[k].c2,
                                          ParamLoad(p.eq[k].gain)};
                v = EqSectionStep(c, &st.eq[k], v);
            }
        }
        // Signed comparison: -2^31, whose magnitude stays -2^31, never wins.
        int32_t peak = static_cast<int32_t>(meterFeeds.eqPeak[ch]);
        int32_t absV = Abs32(v);
        if (absV > peak) meterFeeds.eqPeak[ch] = static_cast<uint32_t>(absV);
        frame[ch] = ToSample16(v);
    }
}

// The parameters are read once for the block, and both channels' state is held in locals for
// the whole block, so that the two channels' independent chains interleave.
void InputStagePlain(int16_t *frames, int count) {
    const ProcessingParameters &p = processingParameters;
    const bool eqOn = ParamLoad(p.eqBypass) == 0;
    const int32_t gain[2] = {ParamLoad(p.inputGain[0]), ParamLoad(p.inputGain[1])};
    EqCoefficients c[kEqSections];
    for (int k = 0; k < kEqSections; k++)
        c[k] = {p.eq[k].c0, p.eq[k].c1, p.eq[k].c2, ParamLoad(p.eq[k].gain)};
    InputChannelState st[2] = {channelState[0], channelState[1]};
    int32_t inputPeak[2] = {meterFeeds.inputPeak[0], meterFeeds.inputPeak[1]};
    // Signed comparison: -2^31, whose magnitude stays -2^31, never wins.
    int32_t eqPeak[2] = {static_cast<int32_t>(meterFeeds.eqPeak[0]),
                         static_cast<int32_t>(meterFeeds.eqPeak[1])};
    for (int i = 0; i < count; i++) {
        int16_t *frame = frames + 2 * i;
        for (int ch = 0; ch < 2; ch++) {
            const int16_t y = DcRemove(&st[ch].dc, frame[ch]);
            inputPeak[ch] = std::max(inputPeak[ch], InputMagnitude(y));
            int32_t v = InputGain(y, gain[ch]);
            if (eqOn)
                for (int k = 0; k < kEqSections; k++)
                    v = EqSectionStep(c[k], &st[ch].eq[k], v);
            eqPeak[ch] = std::max(eqPeak[ch], Abs32(v));
            frame[ch] = ToSample16(v);
        }
    }
    for (int ch = 0; ch < 2; ch++) {
        channelState[ch] = st[ch];
        meterFeeds.inputPeak[ch] = inputPeak[ch];
        meterFeeds.eqPeak[ch] = static_cast<uint32_t>(eqPeak[ch]);
    }
}

#if defined(__x86_64__)
// Both channels at once in the lanes that the signed 32 x 32 -> 64 multiply takes (0: left,
// 2: right; lanes 1 and 3 carry nothing of use). Each sum of a section is checked the way its
// steps read: in 32 bits, a sum or difference overflows exactly when the operands' and the
// result's signs say so (for a - b: a and b differ in sign and r differs from a; for a + b: a
// and b agree and r differs). Before the first overflow every
// value is exact, so the flag agrees with EqSectionStep's exact range checks; after it the
// flag stays set and the section's results are discarded as there.

ZRV_TARGET_SSE41 static inline __m128i MulHi2(__m128i a, __m128i b) {
    return _mm_srli_epi64(_mm_mul_epi32(a, b), 32);
}
ZRV_TARGET_SSE41 static inline __m128i SubChecked(__m128i a, __m128i b, __m128i *over) {
    const __m128i r = _mm_sub_epi32(a, b);
    *over = _mm_or_si128(*over, _mm_and_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, r)));
    return r;
}
ZRV_TARGET_SSE41 static inline __m128i AddChecked(__m128i a, __m128i b, __m128i *over) {
    const __m128i r = _mm_add_epi32(a, b);
    *over = _mm_or_si128(*over, _mm_andnot_si128(_mm_xor_si128(a, b), _mm_xor_si128(a, r)));
    return r;
}
ZRV_TARGET_SSE41 static inline __m128i Lanes(int32_t left, int32_t right) {
    return _mm_setr_epi32(left, 0, right, 0);
}
ZRV_TARGET_SSE41 static inline __m128i Clamp(__m128i v, int32_t lo, int32_t hi) {
    return _mm_min_epi32(_mm_max_epi32(v, _mm_set1_epi32(lo)), _mm_set1_epi32(hi));
}

// One section's state in lanes.
struct SectionLanes {
    __m128i x1, x2, y1, y2;
};

struct SectionWords {
    __m128i c0, c1, c2, g;
};

// One section's step on the assumption that it does not overflow: then its feedback and output
// need not wait for the checks, which only collect into a flag, and the feedback sum is formed
// as (m0 - m2 + m3) - m1, the stepwise sum's word modulo 2^32. *exact says whether the
// assumption held in both channels; if so, *next and the result are the step's exact ones.
// kSmallC0 (|c0| <= 2^30) and kSmallG (|g| < 2^29) drop the checks that cannot fail then (see
// the quick passes under AVX2 below): the feedback's three and the boost's range.
// Where it did not hold, the checks still tell each channel's overflow exactly: a check after a
// failed one may look at a wrapped word, but the channel is reset by then anyway. So a channel
// that overflowed is put right in place: 0 out and no band-pass feedback, as the checked step
// leaves it. kZeroG (with kSmallG): g = 0 (the flat equaliser), so the boost is 0, the output
// the input wherever the feedback holds, and the output sum cannot overflow.
template <bool kSmallC0 = false, bool kSmallG = false, bool kZeroG = false>
__attribute__((always_inline)) ZRV_TARGET_SSE41 inline __m128i
SectionFast(const SectionWords &c, const SectionLanes &st, __m128i v, SectionLanes *next) {
    static_assert(kSmallG || !kZeroG);
    const __m128i m0 = MulHi2(st.x2, c.c0), m2 = MulHi2(st.y2, c.c1);
    const __m128i m3 = MulHi2(st.y1, c.c2), m1 = MulHi2(v, c.c0);
    const __m128i sum = _mm_sub_epi32(_mm_add_epi32(_mm_sub_epi32(m0, m2), m3), m1);
    const __m128i bp = _mm_slli_epi32(sum, 2);
    const __m128i boost = kZeroG ? _mm_setzero_si128() : MulHi2(bp, c.g);
    __m128i flag = _mm_setzero_si128(); // sign bits: an overflow
    if constexpr (!kSmallC0) {
        __m128i acc = SubChecked(m0, m1, &flag);
        acc = SubChecked(acc, m2, &flag);
        AddChecked(acc, m3, &flag);
    }
    if constexpr (!kZeroG) AddChecked(_mm_slli_epi32(boost, 3), v, &flag);
    // Two doublings of the sum stay in range exactly when the sum lies in -2^29..2^29-1, three
    // of the boost when it lies in -2^28..2^28-1: a bias moves that range onto 0..2^30-1
    // (0..2^29-1), so any higher bit set is an overflow.
    const __m128i sumOut =
        _mm_and_si128(_mm_add_epi32(sum, _mm_set1_epi32(1 << 29)), _mm_set1_epi32(~0 << 30));
    const __m128i boostOut =
        _mm_and_si128(_mm_add_epi32(boost, _mm_set1_epi32(1 << 28)), _mm_set1_epi32(~0 << 29));
    // Lanes 0 and 2 carry the channels.
    const __m128i even = _mm_setr_epi32(-1, 0, -1, 0);
    const __m128i range = kSmallG ? sumOut : _mm_or_si128(sumOut, boostOut);
    const __m128i out = kZeroG ? v : _mm_add_epi32(_mm_slli_epi32(boost, 3), v);
    if (__builtin_expect((_mm_movemask_ps(_mm_castsi128_ps(flag)) & 0x5) == 0 &&
                             _mm_testz_si128(range, even),
                         1)) {
        *next = {v, st.x1, bp, st.y1};
        return out;
    }
    // Each channel's overflow, over both words of its lane pair.
    __m128i over = _mm_or_si128(
        _mm_srai_epi32(flag, 31),
        _mm_xor_si128(_mm_cmpeq_epi32(range, _mm_setzero_si128()), _mm_set1_epi32(-1)));
    over = _mm_shuffle_epi32(over, _MM_SHUFFLE(2, 2, 0, 0));
    *next = {v, st.x1, _mm_andnot_si128(over, bp), _mm_andnot_si128(over, st.y1)};
    return _mm_andnot_si128(over, out);
}

// A section's step (a section's result depends only on its own state and input, so the
// sections' forms do not meet).
template <bool kSmallC0 = false, bool kSmallG = false, bool kZeroG = false>
__attribute__((always_inline)) ZRV_TARGET_SSE41 inline __m128i
SectionStep(const SectionWords &c, SectionLanes *st, __m128i v) {
    SectionLanes next;
    const __m128i out = SectionFast<kSmallC0, kSmallG, kZeroG>(c, *st, v, &next);
    *st = next;
    return out;
}

// The section-0 inputs of the block as (left, right) pairs, after DC removal and input gain;
// SectionInput reads frame i's into lanes 0 and 2 (the pad lets it read a whole register).
alignas(16) static int32_t sectionPairs[2 * kBlockFrames + 4];
ZRV_TARGET_SSE41 static inline __m128i SectionInput(int i) {
    return _mm_shuffle_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(sectionPairs + 2 * i)),
        _MM_SHUFFLE(1, 1, 0, 0));
}

// DC removal, the input peak and the input gain over the block, into sectionPairs, four frames
// a round. The DC estimate is a recursion, one add, shift and subtract a frame, which the rest
// of a round (the pack, peak and gain of its frames) overlaps. With the estimate negated:
// d = x - dc, dc + (d >> 16) the new estimate, and x plus the negated new estimate the DC-free
// word. Sat16 is the saturating pack, which keeps the pairs in order; interleaving with zero
// words gives y x 65536 in the same order, left in the even lanes.
ZRV_TARGET_SSE41 static void PrepassSse41(const int16_t *frames, int count, const int32_t gain[2],
                                          int32_t dc[2], int32_t peak[2]) {
    __m128i negDc = _mm_setr_epi32(WrapSub(0, dc[0]), WrapSub(0, dc[1]), 0, 0);
    auto step = [&](__m128i x) ZRV_TARGET_SSE41 {
        negDc = _mm_sub_epi32(negDc, _mm_srai_epi32(_mm_add_epi32(negDc, x), 16));
        return negDc;
    };
    const __m128i gainLeft = _mm_set1_epi64x(gain[0]), gainRight = _mm_set1_epi64x(gain[1]);
    auto scaled = [&](__m128i y) ZRV_TARGET_SSE41 {
        const __m128i even = _mm_srli_epi64(_mm_mul_epi32(y, gainLeft), 32);
        const __m128i odd = _mm_mul_epi32(_mm_srli_epi64(y, 32), gainRight);
        return _mm_slli_epi32(_mm_blend_epi16(even, odd, 0xCC), 3);
    };
    const __m128i zero = _mm_setzero_si128();
    __m128i highest = zero, lowest = zero;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i x[2], n[2]; // frames i, i + 1 and i + 2, i + 3: x = s x 32768, -dc
        for (int h = 0; h < 2; h++) {
            x[h] = _mm_slli_epi32(_mm_cvtepi16_epi32(_mm_loadl_epi64(
                                      reinterpret_cast<const __m128i *>(frames + 2 * i + 4 * h))),
                                  15);
            const __m128i n0 = step(x[h]);
            n[h] = _mm_unpacklo_epi64(n0, step(_mm_srli_si128(x[h], 8)));
        }
        const __m128i y = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(x[0], n[0]), 15),
                                          _mm_srai_epi32(_mm_add_epi32(x[1], n[1]), 15));
        highest = _mm_max_epi16(highest, y);
        lowest = _mm_min_epi16(lowest, y);
        __m128i *out = reinterpret_cast<__m128i *>(sectionPairs + 2 * i);
        out[0] = scaled(_mm_unpacklo_epi16(zero, y));
        out[1] = scaled(_mm_unpackhi_epi16(zero, y));
    }
    for (; i < count; i++) {
        const __m128i x = _mm_setr_epi32(frames[2 * i] * 32768, frames[2 * i + 1] * 32768, 0, 0);
        const __m128i free = _mm_add_epi32(x, step(x));
        for (int ch = 0; ch < 2; ch++) {
            const int16_t y = static_cast<int16_t>(
                Sat16((ch == 0 ? _mm_cvtsi128_si32(free) : _mm_extract_epi32(free, 1)) >> 15));
            peak[ch] = std::max(peak[ch], InputMagnitude(y));
            sectionPairs[2 * i + ch] = InputGain(y, gain[ch]);
        }
    }
    dc[0] = WrapSub(0, _mm_cvtsi128_si32(negDc));
    dc[1] = WrapSub(0, _mm_extract_epi32(negDc, 1));
    // |y| with -32768 counting as 32767: the largest y or minus the smallest.
    alignas(16) int16_t hi[8], lo[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(hi), highest);
    _mm_store_si128(reinterpret_cast<__m128i *>(lo), lowest);
    for (int j = 0; j < 8; j++)
        peak[j & 1] = std::max({peak[j & 1], int32_t{hi[j]}, std::min(-int32_t{lo[j]}, 32767)});
}

// The equalised frame i: its peak and its sample16.
__attribute__((always_inline)) ZRV_TARGET_SSE41 static inline void
FinishFrame(int16_t *frames, int i, __m128i v, __m128i *eqPeak) {
    *eqPeak = _mm_max_epi32(*eqPeak, _mm_abs_epi32(v));
    const __m128i out = Clamp(_mm_srai_epi32(v, 16), -32768, 32767);
    frames[2 * i] = static_cast<int16_t>(_mm_extract_epi32(out, 0));
    frames[2 * i + 1] = static_cast<int16_t>(_mm_extract_epi32(out, 2));
}

// The passes t = from .. count - 1 of the skewed sections, where every section has a frame:
// section 0 takes SectionInput(t), section 1 *in1 (section 0's output of the pass before),
// section 2 *in2 (section 1's), and section 2's output is frame t - 2's.
template <bool kSmallC0, bool kSmallG, bool kZeroG = false>
ZRV_TARGET_SSE41 static void
MiddlePassesSse41(const SectionWords c[kEqSections], SectionLanes st[kEqSections], int from,
                  int count, __m128i *in1, __m128i *in2, int16_t *frames, __m128i *eqPeak) {
    __m128i i1 = *in1, i2 = *in2, peak = *eqPeak;
    SectionLanes s0 = st[0], s1 = st[1], s2 = st[2];
    const SectionWords c0 = c[0], c1 = c[1], c2 = c[2];
    for (int t = from; t < count; t++) {
        const __m128i out0 = SectionStep<kSmallC0, kSmallG, kZeroG>(c0, &s0, SectionInput(t));
        const __m128i out1 = SectionStep<kSmallC0, kSmallG, kZeroG>(c1, &s1, i1);
        FinishFrame(frames, t - 2, SectionStep<kSmallC0, kSmallG, kZeroG>(c2, &s2, i2), &peak);
        i2 = out1;
        i1 = out0;
    }
    st[0] = s0, st[1] = s1, st[2] = s2;
    *in1 = i1, *in2 = i2, *eqPeak = peak;
}

// First DC removal, input peak and input gain over the block; then the three sections skewed
// by a frame each: at step t section 0 takes frame t, section 1 frame t - 1 and section 2 frame
// t - 2, so the three steps of a loop pass depend on one another only through the pass
// before, and their chains of multiplies overlap instead of following one another.
// The passes where every section is busy run in MiddlePassesSse41, once per block.
ZRV_TARGET_SSE41 void InputStageSse41(int16_t *frames, int count) {
    const ProcessingParameters &p = processingParameters;
    const bool eqOn = ParamLoad(p.eqBypass) == 0;
    const int32_t gainWords[2] = {ParamLoad(p.inputGain[0]), ParamLoad(p.inputGain[1])};
    SectionWords c[kEqSections];
    SectionLanes st[kEqSections];
    InputChannelState *l = &channelState[0], *r = &channelState[1];
    // The words are read once: the fast steps' choice must hold for the words they run on.
    bool smallC0 = true, smallG = true, zeroG = true;
    for (int k = 0; k < kEqSections; k++) {
        const EqCoefficients w = {p.eq[k].c0, p.eq[k].c1, p.eq[k].c2, ParamLoad(p.eq[k].gain)};
        smallC0 = smallC0 && w.c0 >= -(1 << 30) && w.c0 <= (1 << 30);
        smallG = smallG && w.gain > -(1 << 29) && w.gain < (1 << 29);
        zeroG = zeroG && w.gain == 0;
        c[k] = {_mm_set1_epi32(w.c0), _mm_set1_epi32(w.c1), _mm_set1_epi32(w.c2),
                _mm_set1_epi32(w.gain)};
        st[k] = {Lanes(l->eq[k].x1, r->eq[k].x1), Lanes(l->eq[k].x2, r->eq[k].x2),
                 Lanes(l->eq[k].y1, r->eq[k].y1), Lanes(l->eq[k].y2, r->eq[k].y2)};
    }
    int32_t dc[2] = {l->dc, r->dc};
    int32_t inputPeak[2] = {meterFeeds.inputPeak[0], meterFeeds.inputPeak[1]};
    __m128i eqPeak = Lanes(static_cast<int32_t>(meterFeeds.eqPeak[0]),
                           static_cast<int32_t>(meterFeeds.eqPeak[1]));
    PrepassSse41(frames, count, gainWords, dc, inputPeak);
    auto finish = [&](int i, __m128i v) __attribute__((always_inline)) ZRV_TARGET_SSE41 {
        FinishFrame(frames, i, v, &eqPeak);
    };
    if (!eqOn) {
        for (int i = 0; i < count; i++)
            finish(i, SectionInput(i));
    } else {
        __m128i in1 = _mm_setzero_si128(), in2 = _mm_setzero_si128(); // sections 1 and 2
        // A pass where some sections have no frame (the first two and the last two): those
        // stand still.
        auto edgePass = [&](int t) __attribute__((always_inline)) ZRV_TARGET_SSE41 {
            const __m128i out0 = t < count ? SectionStep(c[0], &st[0], SectionInput(t)) : in1;
            const __m128i out1 = t >= 1 && t - 1 < count ? SectionStep(c[1], &st[1], in1) : in2;
            if (t >= 2 && t - 2 < count) finish(t - 2, SectionStep(c[2], &st[2], in2));
            in2 = out1;
            in1 = out0;
        };
        const int passes = count + kEqSections - 1;
        int t = 0;
        for (; t < passes && t < kEqSections - 1; t++)
            edgePass(t);
        if (t < count) { // every section busy
            if (smallC0 && zeroG)
                MiddlePassesSse41<true, true, true>(c, st, t, count, &in1, &in2, frames, &eqPeak);
            else if (smallC0 && smallG)
                MiddlePassesSse41<true, true>(c, st, t, count, &in1, &in2, frames, &eqPeak);
            else if (smallC0)
                MiddlePassesSse41<true, false>(c, st, t, count, &in1, &in2, frames, &eqPeak);
            else
                MiddlePassesSse41<false, false>(c, st, t, count, &in1, &in2, frames, &eqPeak);
            t = count;
        }
        for (; t < passes; t++)
            edgePass(t);
    }
    InputChannelState *channels[2] = {l, r};
    for (int ch = 0; ch < 2; ch++) {
        const int lane = 2 * ch;
        alignas(16) int32_t w[4];
        auto put = [&](__m128i v) {
            _mm_store_si128(reinterpret_cast<__m128i *>(w), v);
            return w[lane];
        };
        channels[ch]->dc = dc[ch];
        for (int k = 0; k < kEqSections; k++)
            channels[ch]->eq[k] = {put(st[k].x1), put(st[k].x2), put(st[k].y1), put(st[k].y2)};
        meterFeeds.inputPeak[ch] = inputPeak[ch];
        meterFeeds.eqPeak[ch] = static_cast<uint32_t>(put(eqPeak));
    }
}

#endif

void InputStageBlock(int16_t *frames, int count) {
    Kernels().inputStage(frames, count);
}

InputChannelState *InputStageState(int channel) {
    return &channelState[channel];
}

void InputStageResetForTest() {
    for (InputChannelState &st : channelState)
        st = InputChannelState{};
}
