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
// and b agree and r differs; for a + a: r differs from a). Before the first overflow every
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
ZRV_TARGET_SSE41 static inline __m128i DoubleChecked(__m128i a, __m128i *over) {
    const __m128i r = _mm_add_epi32(a, a);
    *over = _mm_or_si128(*over, _mm_xor_si128(a, r));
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
__attribute__((always_inline)) ZRV_TARGET_SSE41 inline __m128i
SectionFast(const SectionWords &c, const SectionLanes &st, __m128i v, SectionLanes *next,
            bool *exact) {
    const __m128i m0 = MulHi2(st.x2, c.c0), m2 = MulHi2(st.y2, c.c1);
    const __m128i m3 = MulHi2(st.y1, c.c2), m1 = MulHi2(v, c.c0);
    const __m128i sum = _mm_sub_epi32(_mm_add_epi32(_mm_sub_epi32(m0, m2), m3), m1);
    const __m128i bp = _mm_slli_epi32(sum, 2);
    const __m128i boost = MulHi2(bp, c.g);
    __m128i flag = _mm_setzero_si128(); // sign bits: an overflow
    __m128i acc = SubChecked(m0, m1, &flag);
    acc = SubChecked(acc, m2, &flag);
    AddChecked(acc, m3, &flag);
    AddChecked(_mm_slli_epi32(boost, 3), v, &flag);
    // Two doublings of the sum stay in range exactly when the sum lies in -2^29..2^29-1, three
    // of the boost when it lies in -2^28..2^28-1: a bias moves that range onto 0..2^30-1
    // (0..2^29-1), so any higher bit set is an overflow.
    const __m128i sumOut =
        _mm_and_si128(_mm_add_epi32(sum, _mm_set1_epi32(1 << 29)), _mm_set1_epi32(~0 << 30));
    const __m128i boostOut =
        _mm_and_si128(_mm_add_epi32(boost, _mm_set1_epi32(1 << 28)), _mm_set1_epi32(~0 << 29));
    // Lanes 0 and 2 carry the channels.
    const __m128i even = _mm_setr_epi32(-1, 0, -1, 0);
    *exact = (_mm_movemask_ps(_mm_castsi128_ps(flag)) & 0x5) == 0 &&
             _mm_testz_si128(_mm_or_si128(sumOut, boostOut), even);
    *next = {v, st.x1, bp, st.y1};
    return _mm_add_epi32(_mm_slli_epi32(boost, 3), v);
}

// The same step with every sum checked as it is formed; an overflowing channel resets its
// feedback and lets 0 out, as EqSectionStep does.
__attribute__((always_inline)) ZRV_TARGET_SSE41 inline __m128i
SectionChecked(const SectionWords &c, SectionLanes *st, __m128i v) {
    const __m128i m0 = MulHi2(st->x2, c.c0);
    st->x2 = st->x1;
    st->x1 = v;
    __m128i over = _mm_setzero_si128();
    __m128i acc = SubChecked(m0, MulHi2(v, c.c0), &over);
    acc = SubChecked(acc, MulHi2(st->y2, c.c1), &over);
    acc = AddChecked(acc, MulHi2(st->y1, c.c2), &over);
    acc = DoubleChecked(DoubleChecked(acc, &over), &over);
    __m128i out = MulHi2(acc, c.g);
    out = DoubleChecked(DoubleChecked(DoubleChecked(out, &over), &over), &over);
    out = AddChecked(out, v, &over);
    // The sign bit of lane 0 (2) says whether the left (right) section overflowed.
    over = _mm_srai_epi32(_mm_shuffle_epi32(over, _MM_SHUFFLE(2, 2, 0, 0)), 31);
    st->y2 = _mm_andnot_si128(over, st->y1);
    st->y1 = _mm_andnot_si128(over, acc);
    return _mm_andnot_si128(over, out);
}

// A section's step: the fast form where it holds, else the checked one from the same state
// (a section's result depends only on its own state and input, so each section may choose
// for itself).
__attribute__((always_inline)) ZRV_TARGET_SSE41 inline __m128i
SectionStep(const SectionWords &c, SectionLanes *st, __m128i v) {
    SectionLanes next;
    bool exact;
    const __m128i out = SectionFast(c, *st, v, &next, &exact);
    if (__builtin_expect(exact, 1)) {
        *st = next;
        return out;
    }
    return SectionChecked(c, st, v);
}

// The section inputs of the block (lanes 0 and 2), after DC removal and input gain.
alignas(16) static __m128i sectionInput[kBlockFrames];

// The equalised frame i: its peak and its sample16.
__attribute__((always_inline)) ZRV_TARGET_SSE41 static inline void
FinishFrame(int16_t *frames, int i, __m128i v, __m128i *eqPeak) {
    *eqPeak = _mm_max_epi32(*eqPeak, _mm_abs_epi32(v));
    const __m128i out = Clamp(_mm_srai_epi32(v, 16), -32768, 32767);
    frames[2 * i] = static_cast<int16_t>(_mm_extract_epi32(out, 0));
    frames[2 * i + 1] = static_cast<int16_t>(_mm_extract_epi32(out, 2));
}

// The passes t = from .. count - 1 of the skewed sections, where every section has a frame:
// section 0 takes sectionInput[t], section 1 *in1 (section 0's output of the pass before),
// section 2 *in2 (section 1's), and section 2's output is frame t - 2's.
ZRV_TARGET_SSE41 static void MiddlePassesSse41(const SectionWords c[kEqSections],
                                               SectionLanes st[kEqSections], int from, int count,
                                               __m128i *in1, __m128i *in2, int16_t *frames,
                                               __m128i *eqPeak) {
    __m128i i1 = *in1, i2 = *in2, peak = *eqPeak;
    SectionLanes s0 = st[0], s1 = st[1], s2 = st[2];
    const SectionWords c0 = c[0], c1 = c[1], c2 = c[2];
    for (int t = from; t < count; t++) {
        const __m128i out0 = SectionStep(c0, &s0, sectionInput[t]);
        const __m128i out1 = SectionStep(c1, &s1, i1);
        FinishFrame(frames, t - 2, SectionStep(c2, &s2, i2), &peak);
        i2 = out1;
        i1 = out0;
    }
    st[0] = s0, st[1] = s1, st[2] = s2;
    *in1 = i1, *in2 = i2, *eqPeak = peak;
}

// Under AVX2 the three sections share one register (MiddlePassesAvx2 below): a step's four
// words and its state.
struct SixLanes {
    __m256i x1, x2, y1, y2;
};

struct SixWords {
    __m256i c0, c1, c2, g;
};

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

// All three sections in one register: lanes 2k and 2k + 1 carry section k's left and right
// channel (lanes 6 and 7 nothing of use: their words are 0), multiplied as even and odd lanes.
// Where the fast step does not hold in every section, each section takes its own SectionStep
// from the same state, in the two-lane form (a section's result depends only on its own state
// and input, so each may choose for itself).
// The section inputs of a pass are the new frame's samples in lanes 0 and 1 and the pass
// before's outputs of sections 0 and 1 moved up by two lanes; section 2's output (lanes 4 and
// 5) is a frame's result.
ZRV_TARGET_AVX2 static inline __m256i MulHiEvenOdd(__m256i a, __m256i c) {
    // c holds the same word in each lane pair, so its odd lanes need no shift.
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, c), 32);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), c);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// SectionFast on lanes 0 to 5.
__attribute__((always_inline)) ZRV_TARGET_AVX2 inline __m256i
SixFast(const SixWords &c, const SixLanes &st, __m256i v, SixLanes *next, bool *exact) {
    const __m256i m0 = MulHiEvenOdd(st.x2, c.c0), m2 = MulHiEvenOdd(st.y2, c.c1);
    const __m256i m3 = MulHiEvenOdd(st.y1, c.c2), m1 = MulHiEvenOdd(v, c.c0);
    const __m256i sum = _mm256_sub_epi32(_mm256_add_epi32(_mm256_sub_epi32(m0, m2), m3), m1);
    const __m256i bp = _mm256_slli_epi32(sum, 2);
    const __m256i boost = MulHiEvenOdd(bp, c.g);
    __m256i flag = _mm256_setzero_si256(); // sign bits: an overflow
    __m256i acc = SubOver(m0, m1, &flag);
    acc = SubOver(acc, m2, &flag);
    AddOver(acc, m3, &flag);
    AddOver(_mm256_slli_epi32(boost, 3), v, &flag);
    const __m256i sumOut = _mm256_and_si256(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 29)),
                                            _mm256_set1_epi32(~0 << 30));
    const __m256i boostOut = _mm256_and_si256(_mm256_add_epi32(boost, _mm256_set1_epi32(1 << 28)),
                                              _mm256_set1_epi32(~0 << 29));
    const __m256i used = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
    *exact = (_mm256_movemask_ps(_mm256_castsi256_ps(flag)) & 0x3F) == 0 &&
             _mm256_testz_si256(_mm256_or_si256(sumOut, boostOut), used);
    *next = {v, st.x1, bp, st.y1};
    return _mm256_add_epi32(_mm256_slli_epi32(boost, 3), v);
}

// Section k's lanes in the two-lane form (lanes 0 and 2), and back.
ZRV_TARGET_AVX2 static inline __m128i SectionOf(__m256i v, int k) {
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        v, _mm256_setr_epi32(2 * k, 2 * k, 2 * k + 1, 2 * k + 1, 0, 0, 0, 0)));
}
ZRV_TARGET_AVX2 static inline __m256i Sections(__m128i a, __m128i b, __m128i c) {
    const __m128i a2 = _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i b2 = _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i c2 = _mm_shuffle_epi32(c, _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_set_m128i(_mm_move_epi64(c2), _mm_unpacklo_epi64(a2, b2));
}

ZRV_TARGET_AVX2 static void MiddlePassesAvx2(const SectionWords c[kEqSections],
                                             SectionLanes st[kEqSections], int from, int count,
                                             __m128i *in1, __m128i *in2, int16_t *frames,
                                             __m128i *eqPeak) {
    const __m128i zero = _mm_setzero_si128();
    const SixWords w = {Sections(c[0].c0, c[1].c0, c[2].c0), Sections(c[0].c1, c[1].c1, c[2].c1),
                        Sections(c[0].c2, c[1].c2, c[2].c2), Sections(c[0].g, c[1].g, c[2].g)};
    SixLanes p = {Sections(st[0].x1, st[1].x1, st[2].x1), Sections(st[0].x2, st[1].x2, st[2].x2),
                  Sections(st[0].y1, st[1].y1, st[2].y1), Sections(st[0].y2, st[1].y2, st[2].y2)};
    // The outputs of sections 0 and 1 of the pass before, in lanes 0 to 3.
    __m256i out = Sections(*in1, *in2, zero);
    __m256i peak = _mm256_setzero_si256();
    const __m256i up2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 3, 0, 0);
    for (int t = from; t < count; t++) {
        const __m128i frame = sectionInput[t];
        const __m256i v = _mm256_blend_epi32(
            _mm256_permutevar8x32_epi32(out, up2),
            _mm256_castsi128_si256(_mm_shuffle_epi32(frame, _MM_SHUFFLE(2, 0, 2, 0))), 0x03);
        SixLanes next;
        bool exact;
        out = SixFast(w, p, v, &next, &exact);
        if (__builtin_expect(exact, 1)) {
            p = next;
        } else {
            SectionLanes s[kEqSections];
            __m128i o[kEqSections];
            for (int k = 0; k < kEqSections; k++) {
                s[k] = {SectionOf(p.x1, k), SectionOf(p.x2, k), SectionOf(p.y1, k),
                        SectionOf(p.y2, k)};
                o[k] = SectionStep(c[k], &s[k], SectionOf(v, k));
            }
            p = {Sections(s[0].x1, s[1].x1, s[2].x1), Sections(s[0].x2, s[1].x2, s[2].x2),
                 Sections(s[0].y1, s[1].y1, s[2].y1), Sections(s[0].y2, s[1].y2, s[2].y2)};
            out = Sections(o[0], o[1], o[2]);
        }
        // Section 2's output: frame t - 2.
        peak = _mm256_max_epi32(peak, _mm256_abs_epi32(out));
        const __m128i result = _mm256_extracti128_si256(out, 1);
        const __m128i sample = Clamp(_mm_srai_epi32(result, 16), -32768, 32767);
        frames[2 * (t - 2)] = static_cast<int16_t>(_mm_cvtsi128_si32(sample));
        frames[2 * (t - 2) + 1] = static_cast<int16_t>(_mm_extract_epi32(sample, 1));
    }
    for (int k = 0; k < kEqSections; k++)
        st[k] = {SectionOf(p.x1, k), SectionOf(p.x2, k), SectionOf(p.y1, k), SectionOf(p.y2, k)};
    *in1 = SectionOf(out, 0), *in2 = SectionOf(out, 1);
    *eqPeak = _mm_max_epi32(*eqPeak, SectionOf(peak, 2));
}

using MiddlePasses = void (*)(const SectionWords c[kEqSections], SectionLanes st[kEqSections],
                              int from, int count, __m128i *in1, __m128i *in2, int16_t *frames,
                              __m128i *eqPeak);

// The body once, compiled in each wrapper below for its own instruction set (SSE4.1 is all it
// needs; under AVX2 the same instructions take the three-operand forms). First DC removal,
// input peak and input gain over the block; then the three sections skewed by a frame each:
// at step t section 0 takes frame t, section 1 frame t - 1 and section 2 frame t - 2, so the
// three steps of a loop pass depend on one another only through the pass before, and their
// chains of multiplies overlap instead of following one another.
// The passes where every section is busy run in middle, once per block.
template <MiddlePasses middle>
__attribute__((always_inline)) ZRV_TARGET_SSE41 static inline void
InputStageBlockVector(int16_t *frames, int count) {
    const ProcessingParameters &p = processingParameters;
    const bool eqOn = ParamLoad(p.eqBypass) == 0;
    const __m128i gain = Lanes(ParamLoad(p.inputGain[0]), ParamLoad(p.inputGain[1]));
    SectionWords c[kEqSections];
    SectionLanes st[kEqSections];
    InputChannelState *l = &channelState[0], *r = &channelState[1];
    for (int k = 0; k < kEqSections; k++) {
        c[k] = {_mm_set1_epi32(p.eq[k].c0), _mm_set1_epi32(p.eq[k].c1), _mm_set1_epi32(p.eq[k].c2),
                _mm_set1_epi32(ParamLoad(p.eq[k].gain))};
        st[k] = {Lanes(l->eq[k].x1, r->eq[k].x1), Lanes(l->eq[k].x2, r->eq[k].x2),
                 Lanes(l->eq[k].y1, r->eq[k].y1), Lanes(l->eq[k].y2, r->eq[k].y2)};
    }
    __m128i dc = Lanes(l->dc, r->dc);
    __m128i inputPeak = Lanes(meterFeeds.inputPeak[0], meterFeeds.inputPeak[1]);
    __m128i eqPeak = Lanes(static_cast<int32_t>(meterFeeds.eqPeak[0]),
                           static_cast<int32_t>(meterFeeds.eqPeak[1]));
    for (int i = 0; i < count; i++) {
        const int16_t *frame = frames + 2 * i;
        // DC removal with the estimate as just updated, the input peak and the input gain.
        const __m128i x = _mm_slli_epi32(Lanes(frame[0], frame[1]), 15);
        dc = _mm_add_epi32(dc, _mm_srai_epi32(_mm_sub_epi32(x, dc), 16));
        const __m128i y = Clamp(_mm_srai_epi32(_mm_sub_epi32(x, dc), 15), -32768, 32767);
        inputPeak =
            _mm_max_epi32(inputPeak, _mm_min_epi32(_mm_abs_epi32(y), _mm_set1_epi32(32767)));
        sectionInput[i] = _mm_slli_epi32(MulHi2(_mm_slli_epi32(y, 16), gain), 3);
    }
    auto finish = [&](int i, __m128i v) __attribute__((always_inline)) ZRV_TARGET_SSE41 {
        FinishFrame(frames, i, v, &eqPeak);
    };
    if (!eqOn) {
        for (int i = 0; i < count; i++)
            finish(i, sectionInput[i]);
    } else {
        __m128i in1 = _mm_setzero_si128(), in2 = _mm_setzero_si128(); // sections 1 and 2
        // A pass where some sections have no frame (the first two and the last two): those
        // stand still.
        auto edgePass = [&](int t) __attribute__((always_inline)) ZRV_TARGET_SSE41 {
            const __m128i out0 = t < count ? SectionStep(c[0], &st[0], sectionInput[t]) : in1;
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
            middle(c, st, t, count, &in1, &in2, frames, &eqPeak);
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
        channels[ch]->dc = put(dc);
        for (int k = 0; k < kEqSections; k++)
            channels[ch]->eq[k] = {put(st[k].x1), put(st[k].x2), put(st[k].y1), put(st[k].y2)};
        meterFeeds.inputPeak[ch] = put(inputPeak);
        meterFeeds.eqPeak[ch] = static_cast<uint32_t>(put(eqPeak));
    }
}

ZRV_TARGET_SSE41 void InputStageSse41(int16_t *frames, int count) {
    InputStageBlockVector<MiddlePassesSse41>(frames, count);
}
ZRV_TARGET_AVX2 void InputStageAvx2(int16_t *frames, int count) {
    InputStageBlockVector<MiddlePassesAvx2>(frames, count);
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
