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

// The body once, compiled in each wrapper below for its own instruction set (SSE4.1 is all it
// needs; under AVX2 the same instructions take the three-operand forms).
__attribute__((always_inline)) ZRV_TARGET_SSE41 static inline void
InputStageBlockVector(int16_t *frames, int count) {
    const ProcessingParameters &p = processingParameters;
    const bool eqOn = ParamLoad(p.eqBypass) == 0;
    const __m128i gain = Lanes(ParamLoad(p.inputGain[0]), ParamLoad(p.inputGain[1]));
    __m128i c0[kEqSections], c1[kEqSections], c2[kEqSections], g[kEqSections];
    __m128i x1[kEqSections], x2[kEqSections], y1[kEqSections], y2[kEqSections];
    InputChannelState *l = &channelState[0], *r = &channelState[1];
    for (int k = 0; k < kEqSections; k++) {
        c0[k] = _mm_set1_epi32(p.eq[k].c0);
        c1[k] = _mm_set1_epi32(p.eq[k].c1);
        c2[k] = _mm_set1_epi32(p.eq[k].c2);
        g[k] = _mm_set1_epi32(ParamLoad(p.eq[k].gain));
        x1[k] = Lanes(l->eq[k].x1, r->eq[k].x1);
        x2[k] = Lanes(l->eq[k].x2, r->eq[k].x2);
        y1[k] = Lanes(l->eq[k].y1, r->eq[k].y1);
        y2[k] = Lanes(l->eq[k].y2, r->eq[k].y2);
    }
    __m128i dc = Lanes(l->dc, r->dc);
    __m128i inputPeak = Lanes(meterFeeds.inputPeak[0], meterFeeds.inputPeak[1]);
    __m128i eqPeak = Lanes(static_cast<int32_t>(meterFeeds.eqPeak[0]),
                           static_cast<int32_t>(meterFeeds.eqPeak[1]));
    for (int i = 0; i < count; i++) {
        int16_t *frame = frames + 2 * i;
        // DC removal with the estimate as just updated, the input peak and the input gain.
        const __m128i x = _mm_slli_epi32(Lanes(frame[0], frame[1]), 15);
        dc = _mm_add_epi32(dc, _mm_srai_epi32(_mm_sub_epi32(x, dc), 16));
        const __m128i y = Clamp(_mm_srai_epi32(_mm_sub_epi32(x, dc), 15), -32768, 32767);
        inputPeak =
            _mm_max_epi32(inputPeak, _mm_min_epi32(_mm_abs_epi32(y), _mm_set1_epi32(32767)));
        __m128i v = _mm_slli_epi32(MulHi2(_mm_slli_epi32(y, 16), gain), 3);
        // First on the assumption that no section overflows: then each section's feedback
        // and output need not wait for the checks, which only collect into a flag, and the
        // feedback sum is formed as (m0 - m2 + m3) - m1, the stepwise sum's word modulo 2^32.
        // Without an overflow that is the frame's exact result; with one (rare, and a branch
        // the processor predicts) the frame's sections run again below, stepwise, from the
        // state they started with.
        const __m128i vIn = v;
        bool exact = !eqOn;
        if (eqOn) {
            __m128i flag = _mm_setzero_si128(); // sign bits: an overflow
            __m128i wide = _mm_setzero_si128(); // any bit: a value out of its range
            __m128i nx1[kEqSections], nx2[kEqSections], ny1[kEqSections], ny2[kEqSections];
#pragma GCC unroll 3
            for (int k = 0; k < kEqSections; k++) {
                const __m128i m0 = MulHi2(x2[k], c0[k]), m2 = MulHi2(y2[k], c1[k]);
                const __m128i m3 = MulHi2(y1[k], c2[k]), m1 = MulHi2(v, c0[k]);
                const __m128i sum = _mm_sub_epi32(_mm_add_epi32(_mm_sub_epi32(m0, m2), m3), m1);
                const __m128i bp = _mm_slli_epi32(sum, 2);
                const __m128i boost = MulHi2(bp, g[k]);
                const __m128i out = _mm_add_epi32(_mm_slli_epi32(boost, 3), v);
                __m128i acc = SubChecked(m0, m1, &flag);
                acc = SubChecked(acc, m2, &flag);
                AddChecked(acc, m3, &flag);
                // Two doublings of the sum stay in range exactly when the sum lies in
                // -2^29..2^29-1, three of the boost when it lies in -2^28..2^28-1: a bias moves
                // that range onto 0..2^30-1 (0..2^29-1), so any higher bit set is an overflow.
                const __m128i sumOut = _mm_and_si128(_mm_add_epi32(sum, _mm_set1_epi32(1 << 29)),
                                                     _mm_set1_epi32(~0 << 30));
                const __m128i boostOut = _mm_and_si128(
                    _mm_add_epi32(boost, _mm_set1_epi32(1 << 28)), _mm_set1_epi32(~0 << 29));
                wide = _mm_or_si128(wide, _mm_or_si128(sumOut, boostOut));
                AddChecked(_mm_slli_epi32(boost, 3), v, &flag);
                nx2[k] = x1[k];
                nx1[k] = v;
                ny2[k] = y1[k];
                ny1[k] = bp;
                v = out;
            }
            // Lanes 0 and 2 carry the channels.
            const __m128i odd = _mm_setr_epi32(0, -1, 0, -1);
            exact = (_mm_movemask_ps(_mm_castsi128_ps(flag)) & 0x5) == 0 &&
                    _mm_testz_si128(wide, _mm_andnot_si128(odd, _mm_set1_epi32(-1)));
            if (exact) {
#pragma GCC unroll 3
                for (int k = 0; k < kEqSections; k++) {
                    x1[k] = nx1[k];
                    x2[k] = nx2[k];
                    y1[k] = ny1[k];
                    y2[k] = ny2[k];
                }
            } else {
                v = vIn;
            }
        }
        if (!exact)
#pragma GCC unroll 3
            for (int k = 0; k < kEqSections; k++) {
                const __m128i m0 = MulHi2(x2[k], c0[k]);
                x2[k] = x1[k];
                x1[k] = v;
                __m128i over = _mm_setzero_si128();
                __m128i acc = SubChecked(m0, MulHi2(v, c0[k]), &over);
                acc = SubChecked(acc, MulHi2(y2[k], c1[k]), &over);
                acc = AddChecked(acc, MulHi2(y1[k], c2[k]), &over);
                acc = DoubleChecked(DoubleChecked(acc, &over), &over);
                __m128i out = MulHi2(acc, g[k]);
                out = DoubleChecked(DoubleChecked(DoubleChecked(out, &over), &over), &over);
                out = AddChecked(out, v, &over);
                // The sign bit of lane 0 (2) says whether the left (right) section overflowed.
                over = _mm_srai_epi32(_mm_shuffle_epi32(over, _MM_SHUFFLE(2, 2, 0, 0)), 31);
                y2[k] = _mm_andnot_si128(over, y1[k]);
                y1[k] = _mm_andnot_si128(over, acc);
                v = _mm_andnot_si128(over, out);
            }
        eqPeak = _mm_max_epi32(eqPeak, _mm_abs_epi32(v));
        const __m128i out = Clamp(_mm_srai_epi32(v, 16), -32768, 32767);
        frame[0] = static_cast<int16_t>(_mm_extract_epi32(out, 0));
        frame[1] = static_cast<int16_t>(_mm_extract_epi32(out, 2));
    }
    InputChannelState *st[2] = {l, r};
    for (int ch = 0; ch < 2; ch++) {
        const int lane = 2 * ch;
        alignas(16) int32_t t[4];
        auto put = [&](__m128i v) {
            _mm_store_si128(reinterpret_cast<__m128i *>(t), v);
            return t[lane];
        };
        st[ch]->dc = put(dc);
        for (int k = 0; k < kEqSections; k++) {
            st[ch]->eq[k] = {put(x1[k]), put(x2[k]), put(y1[k]), put(y2[k])};
        }
        meterFeeds.inputPeak[ch] = put(inputPeak);
        meterFeeds.eqPeak[ch] = static_cast<uint32_t>(put(eqPeak));
    }
}

ZRV_TARGET_SSE41 void InputStageSse41(int16_t *frames, int count) {
    InputStageBlockVector(frames, count);
}
ZRV_TARGET_AVX2 void InputStageAvx2(int16_t *frames, int count) {
    InputStageBlockVector(frames, count);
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
