// Stages 7 to 12 over a block, stage by stage. The order of work differs from the frame loop's
// but no result does: each loop below needs only what the loops before it produced for the
// same or earlier frames, and the meter accumulators are minima, maxima and the last frame's
// flag, which do not depend on the order they are taken in.
#include "dsp/dynamics.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "dsp/fixedpoint.h"
#include "dsp/quotient.h"
#include "dsp/simd.h"
#include "dsp/vectorloops.h"

constexpr int32_t kGainUnity = 2147483647;

// The parameter words of one block, read once: a slider move shows in this block or the next.
struct BlockParams {
    int32_t agcLevel, gateThreshold, restingLevel, agcTarget;
    int gateAttack, gateDecay, agcAttack, agcDecay, gatedDecay;
    bool agcBypass, compBypass, limitBypass;
    int32_t compDrive, bandDrive[kBands], bandThreshold[kBands], bandGain[kBands];
    CompTimes times[kBands];
    int32_t limiterDrive, limiterThreshold;
    int limiterPrimaryAttack, limiterPrimaryDecay, limiterSecondaryAttack, limiterSecondaryDecay;
};

// The eight band signals of a frame side by side, lane ch * 4 + b, so that the compressors'
// eight independent chains advance together, one register step per frame.
constexpr int kLanes = 2 * kBands;
static_assert(kLanes == kQuotientLanes);

// Per-lane words of the band parameters.
struct LaneParams {
    int32_t drive[kLanes], makeUp[kLanes], threshold[kLanes];
    int32_t primaryAttack[kLanes], primaryDecay[kLanes], secondaryAttack[kLanes],
        secondaryDecay[kLanes];
};

// The compressors' state in lanes, for the block.
struct LaneState {
    int32_t running[kLanes], held[kLanes], primary[kLanes], secondary[kLanes], prev[kLanes];
};

// Work arrays of one block (module state: the audio path allocates nothing).
static int32_t agcEnvelopes[kBlockFrames];      // the level, then the divisor
static int32_t agcGains[kBlockFrames];          // G per frame
static int16_t laneIn[kBlockFrames][kLanes];    // the split's band signals
static int16_t peakIn[kBlockFrames][2];         // the split's HF peaks
static int32_t laneValue[kBlockFrames][kLanes]; // after make-up and limiter drive
static int32_t peakValue[kBlockFrames][2];      // the HF peaks, likewise
static int32_t peakLevel[kBlockFrames][2];      // the HF peaks' levels after the drives
static int32_t laneGain[kBlockFrames][kLanes];  // M, then the band gains
static int32_t limiterLevel[2][kBlockFrames];   // the band sum S, then M, then the gain

static BlockParams ReadParams(const ProcessingParameters &p) {
    BlockParams b;
    b.agcLevel = ParamLoad(p.agcLevel);
    b.gateThreshold = ParamLoad(p.gateThreshold);
    b.restingLevel = ParamLoad(p.restingLevel);
    b.agcTarget = ParamLoad(p.agcTarget);
    b.gateAttack = ShiftCount(p.gateAttack);
    b.gateDecay = ShiftCount(p.gateDecay);
    b.agcAttack = ShiftCount(p.agcAttack);
    b.agcDecay = ShiftCount(p.agcDecay);
    b.gatedDecay = ShiftCount(p.gatedDecay);
    b.agcBypass = ParamLoad(p.agcBypass) != 0;
    b.compBypass = ParamLoad(p.compBypass) != 0;
    b.limitBypass = ParamLoad(p.limitBypass) != 0;
    b.compDrive = ParamLoad(p.compDrive);
    for (int k = 0; k < kBands; k++) {
        b.bandDrive[k] = ParamLoad(p.bandDrive[k]);
        b.bandThreshold[k] = ParamLoad(p.bandThreshold[k]);
        b.bandGain[k] = ParamLoad(p.bandGain[k]);
        b.times[k] = {ShiftCount(p.bandPrimaryAttack[k]), ShiftCount(p.bandPrimaryDecay[k]),
                      ShiftCount(p.bandSecondaryAttack[k]), ShiftCount(p.bandSecondaryDecay[k])};
    }
    b.limiterDrive = ParamLoad(p.limiterDrive);
    b.limiterThreshold = ParamLoad(p.limiterThreshold);
    b.limiterPrimaryAttack = ShiftCount(p.limiterPrimaryAttack);
    b.limiterPrimaryDecay = ShiftCount(p.limiterPrimaryDecay);
    b.limiterSecondaryAttack = ShiftCount(p.limiterSecondaryAttack);
    b.limiterSecondaryDecay = ShiftCount(p.limiterSecondaryDecay);
    return b;
}

void DynamicsStart(DynamicsState *s) {
    s->agc = {0, 0, kAgcEnvelopeStart};
    s->comp = CompState{};
    s->limiter = LimiterState{};
    LookAheadStart(&s->lookAhead);
}

// The gain words for divisors m[i] + add: the vector division where the threshold is positive
// (then every divisor of the chain is at least the threshold, as QuotientLoop needs), else one
// plain division at a time.
static void GainLoop(int32_t threshold, const int32_t *m, int32_t add, int count, int32_t *q) {
    if (threshold > 0) {
        QuotientLoop(threshold >> 1, m, add, count, q);
        return;
    }
    for (int i = 0; i < count; i++)
        q[i] = GainQuotient(threshold, int64_t{m[i]} + add);
}

ZRV_VECTOR_LOOPS static int32_t MinLoop(int32_t start, const int32_t *v, int count) {
    int32_t m = start;
    for (int i = 0; i < count; i++)
        m = std::min(m, v[i]);
    return m;
}

// The gain control's level per frame: the larger channel's |attenuated band sum|, the HF band
// counted by its inter-sample peak.
ZRV_VECTOR_LOOPS static void AgcLevelLoop(const int16_t in[2][kSplitValues][kBlockFrames],
                                          int32_t agcLevel, int count, int32_t *level) {
    for (int i = 0; i < count; i++) {
        int32_t l = INT32_MIN;
        for (int ch = 0; ch < 2; ch++) {
            const int32_t sum = WrapAdd(WrapAdd(ScaleQ31(in[ch][0][i] * 65536, agcLevel),
                                                ScaleQ31(in[ch][2][i] * 65536, agcLevel)),
                                        WrapAdd(ScaleQ31(in[ch][3][i] * 65536, agcLevel),
                                                ScaleQ31(in[ch][4][i] * 65536, agcLevel)));
            l = std::max(l, Abs32(sum));
        }
        level[i] = l;
    }
}

// Stage 7: level of the attenuated band sum, then gate and envelope frame by frame, then G.
static void AgcBlock(AgcState *s, const BlockParams &p,
                     const int16_t in[2][kSplitValues][kBlockFrames], int count, MeterFeeds *f) {
    AgcLevelLoop(in, p.agcLevel, count, agcEnvelopes);
    int32_t gate = s->gateEnvelope, closed = s->gateClosed, e = s->agcEnvelope;
    for (int i = 0; i < count; i++) {
        const int32_t level = agcEnvelopes[i];
        gate = Follow(gate, level, p.gateAttack, p.gateDecay);
        closed = p.gateThreshold > gate ? 1 : 0;
        // Rises are always tracked; below the envelope the gate picks release or drift.
        // All three steps are formed and one is chosen: no branch on the signal.
        const int32_t d = WrapSub(level, e);
        const int32_t rise = WrapAdd(e, d >> p.agcAttack);
        const int32_t release = WrapSub(e, e >> p.agcDecay);
        const int32_t drift = WrapAdd(e, WrapSub(p.restingLevel, e) >> p.gatedDecay);
        e = d >= 0 ? rise : (closed ? drift : release);
        agcEnvelopes[i] = std::max(e, p.agcTarget); // the divisor
    }
    s->gateEnvelope = gate;
    s->gateClosed = closed;
    s->agcEnvelope = e;
    f->gateClosed = closed;
    GainLoop(p.agcTarget, agcEnvelopes, 0, count, agcGains);
    f->agcMinGain = MinLoop(f->agcMinGain, agcGains, count);
}

static LaneParams ReadLaneParams(const BlockParams &p) {
    LaneParams lp;
    for (int l = 0; l < kLanes; l++) {
        const int b = l % kBands;
        lp.drive[l] = p.bandDrive[b];
        lp.makeUp[l] = p.bandGain[b];
        lp.threshold[l] = p.bandThreshold[b];
        lp.primaryAttack[l] = p.times[b].primaryAttack;
        lp.primaryDecay[l] = p.times[b].primaryDecay;
        lp.secondaryAttack[l] = p.times[b].secondaryAttack;
        lp.secondaryDecay[l] = p.times[b].secondaryDecay;
    }
    return lp;
}

// The split's values into lanes.
static void ToLanes(const int16_t in[2][kSplitValues][kBlockFrames], int count) {
    for (int i = 0; i < count; i++)
        for (int ch = 0; ch < 2; ch++) {
            peakIn[i][ch] = in[ch][0][i];
            for (int b = 0; b < kBands; b++)
                laneIn[i][ch * kBands + b] = in[ch][b + 1][i];
        }
}

// Stages 7 (gain applied) to 10 (limiter drive) on the values, and stage 9's detectors and
// envelopes, frame by frame in lanes: laneValue, peakValue and M in laneGain. The previous
// frame's signal of the crossing test is the value the look-ahead stage stores (after make-up
// and limiter drive), carried from lane to lane here; the look-ahead stage stores the same.
// The HF peaks through the same scalings as the HF band (its words): their levels after the
// drives, and their values after make-up and limiter drive, for the limiter's band sum.
static void PeakChainTail(const BlockParams &p, const LaneParams &lp, int from, int count) {
    for (int i = from; i < count; i++)
        for (int ch = 0; ch < 2; ch++) {
            int32_t v = peakIn[i][ch] * 65536;
            if (!p.agcBypass) v = WrapShl(MulHi(ScaleQ31(v, p.agcLevel), agcGains[i]), 4);
            v = ScaleQ31(ScaleQ31(v, p.compDrive), lp.drive[0]);
            peakLevel[i][ch] = Abs32(v);
            peakValue[i][ch] = ScaleQ31(ScaleQ31(v, lp.makeUp[0]), p.limiterDrive);
        }
}

static void CompressorLanes(const BlockParams &p, const LaneParams &lp, LaneState *state,
                            int count) {
    LaneState s = *state;
    for (int i = 0; i < count; i++) {
        const int32_t g = agcGains[i];
        int32_t signal[kLanes], level[kLanes];
        for (int l = 0; l < kLanes; l++) {
            const int32_t v = laneIn[i][l] * 65536;
            const int32_t agc = WrapShl(MulHi(ScaleQ31(v, p.agcLevel), g), 4);
            signal[l] = ScaleQ31(ScaleQ31(p.agcBypass ? v : agc, p.compDrive), lp.drive[l]);
            level[l] = Abs32(signal[l]);
        }
        // HF is measured by its inter-sample peak, the other bands by their samples.
        level[0] = peakLevel[i][0];
        level[kBands] = peakLevel[i][1];
        for (int l = 0; l < kLanes; l++) {
            const bool crossing = signal[l] >= 0 && s.prev[l] < 0;
            s.held[l] = crossing ? s.running[l] : s.held[l];
            s.running[l] = std::max(crossing ? 0 : s.running[l], level[l]);
            s.primary[l] = Follow(s.primary[l], s.held[l], lp.primaryAttack[l], lp.primaryDecay[l]);
            s.secondary[l] =
                Follow(s.secondary[l], s.held[l], lp.secondaryAttack[l], lp.secondaryDecay[l]);
            laneGain[i][l] = std::max(std::max(s.running[l], s.primary[l]),
                                      std::max(s.secondary[l], lp.threshold[l]));
            s.prev[l] = ScaleQ31(ScaleQ31(signal[l], lp.makeUp[l]), p.limiterDrive);
            laneValue[i][l] = s.prev[l];
        }
    }
    *state = s;
}

#if defined(__x86_64__)
// The same on AVX2 registers, one lane per band signal. MulHi8 takes the even lanes' 64-bit
// products and the odd lanes' (moved down by 32 bits first) and keeps each product's upper
// half; the variable shifts take each lane's own shift count; blends stand for the branches.
#define ZRV_AVX2 __attribute__((target("avx2")))

ZRV_AVX2 static inline __m256i MulHi8(__m256i a, __m256i b) {
    const __m256i even = _mm256_mul_epi32(a, b);
    const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

ZRV_AVX2 static inline __m256i ScaleQ31x8(__m256i x, __m256i g) {
    return _mm256_slli_epi32(MulHi8(x, g), 1);
}

ZRV_AVX2 static inline __m256i FollowX8(__m256i e, __m256i level, __m256i attack, __m256i decay) {
    const __m256i d = _mm256_sub_epi32(level, e);
    const __m256i up = _mm256_add_epi32(e, _mm256_srav_epi32(d, attack));
    const __m256i down = _mm256_sub_epi32(e, _mm256_srav_epi32(e, decay));
    return _mm256_blendv_epi8(up, down, _mm256_cmpgt_epi32(_mm256_setzero_si256(), d));
}

ZRV_AVX2 static __m256i Load8(const int32_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

ZRV_AVX2 static void MinLanesAvx2(int count, int32_t min[kLanes]) {
    __m256i m = Load8(min);
    for (int i = 0; i < count; i++)
        m = _mm256_min_epi32(m, Load8(laneGain[i]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(min), m);
}

// PeakChainPlain on four frames of both channels per register (lane 2f + ch).
ZRV_AVX2 static int PeakChainAvx2(const BlockParams &p, const LaneParams &lp, int count) {
    const __m256i agcLevel = _mm256_set1_epi32(p.agcLevel),
                  compDrive = _mm256_set1_epi32(p.compDrive);
    const __m256i drive = _mm256_set1_epi32(lp.drive[0]), makeUp = _mm256_set1_epi32(lp.makeUp[0]);
    const __m256i limiterDrive = _mm256_set1_epi32(p.limiterDrive);
    const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m256i v = _mm256_slli_epi32(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(peakIn[i]))),
            16);
        if (!p.agcBypass) {
            const __m256i g =
                _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadu_si128(
                                                reinterpret_cast<const __m128i *>(agcGains + i))),
                                            pairs);
            v = _mm256_slli_epi32(MulHi8(ScaleQ31x8(v, agcLevel), g), 4);
        }
        v = ScaleQ31x8(ScaleQ31x8(v, compDrive), drive);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(peakLevel[i]), _mm256_abs_epi32(v));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(peakValue[i]),
                            ScaleQ31x8(ScaleQ31x8(v, makeUp), limiterDrive));
    }
    return i;
}

ZRV_AVX2 static void CompressorLanesAvx2(const BlockParams &p, const LaneParams &lp,
                                         LaneState *state, int count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i agcLevel = _mm256_set1_epi32(p.agcLevel),
                  compDrive = _mm256_set1_epi32(p.compDrive);
    const __m256i limiterDrive = _mm256_set1_epi32(p.limiterDrive);
    const __m256i drive = Load8(lp.drive), makeUp = Load8(lp.makeUp),
                  threshold = Load8(lp.threshold);
    const __m256i pa = Load8(lp.primaryAttack), pd = Load8(lp.primaryDecay);
    const __m256i sa = Load8(lp.secondaryAttack), sd = Load8(lp.secondaryDecay);
    __m256i running = Load8(state->running), held = Load8(state->held);
    __m256i primary = Load8(state->primary), secondary = Load8(state->secondary);
    __m256i prev = Load8(state->prev);
    for (int i = 0; i < count; i++) {
        __m256i v = _mm256_slli_epi32(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(laneIn[i]))),
            16);
        if (!p.agcBypass) {
            const __m256i g = _mm256_set1_epi32(agcGains[i]);
            v = _mm256_slli_epi32(MulHi8(ScaleQ31x8(v, agcLevel), g), 4);
        }
        const __m256i signal = ScaleQ31x8(ScaleQ31x8(v, compDrive), drive);
        // HF (lanes 0 and 4) is measured by its inter-sample peak.
        const __m256i peak =
            _mm256_set_m128i(_mm_set1_epi32(peakLevel[i][1]), _mm_set1_epi32(peakLevel[i][0]));
        const __m256i level = _mm256_blend_epi32(_mm256_abs_epi32(signal), peak, 0x11);
        const __m256i crossing =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, signal), _mm256_cmpgt_epi32(zero, prev));
        held = _mm256_blendv_epi8(held, running, crossing);
        running = _mm256_max_epi32(_mm256_andnot_si256(crossing, running), level);
        primary = FollowX8(primary, held, pa, pd);
        secondary = FollowX8(secondary, held, sa, sd);
        const __m256i m = _mm256_max_epi32(_mm256_max_epi32(running, primary),
                                           _mm256_max_epi32(secondary, threshold));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(laneGain[i]), m);
        prev = ScaleQ31x8(ScaleQ31x8(signal, makeUp), limiterDrive);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(laneValue[i]), prev);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->running), running);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->held), held);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->primary), primary);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->secondary), secondary);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(state->prev), prev);
}
#endif

static void MinLanes(int count, int32_t min[kLanes]) {
#if defined(__x86_64__)
    if (SimdLevel() >= 2) return MinLanesAvx2(count, min);
#endif
    for (int i = 0; i < count; i++)
        for (int l = 0; l < kLanes; l++)
            min[l] = std::min(min[l], laneGain[i][l]);
}

// Stages 8 to 10 over the block: the values, the detectors, then the eight divisions of every
// frame, the bypass and the meters' minima.
static void CompressorBlock(DynamicsState *s, const BlockParams &p, int count, MeterFeeds *f) {
    const LaneParams lp = ReadLaneParams(p);
    LaneState st;
    for (int l = 0; l < kLanes; l++) {
        const int b = l % kBands, ch = l / kBands;
        const CompBandState &c = s->comp.band[b][ch];
        st.running[l] = c.cycleRunning;
        st.held[l] = c.cycleHeld;
        st.primary[l] = c.primaryEnvelope;
        st.secondary[l] = c.secondaryEnvelope;
        st.prev[l] = s->lookAhead.prevSignal[b][ch];
    }
    int done = 0;
#if defined(__x86_64__)
    if (SimdLevel() >= 2) done = PeakChainAvx2(p, lp, count);
#endif
    PeakChainTail(p, lp, done, count); // the frames the vector form leaves
#if defined(__x86_64__)
    if (SimdLevel() >= 2)
        CompressorLanesAvx2(p, lp, &st, count);
    else
#endif
        CompressorLanes(p, lp, &st, count);
    for (int l = 0; l < kLanes; l++)
        s->comp.band[l % kBands][l / kBands] = {st.running[l], st.held[l], st.primary[l],
                                                st.secondary[l]};

    if (p.compBypass) {
        for (int i = 0; i < count; i++)
            std::fill(laneGain[i], laneGain[i] + kLanes, kGainUnity);
    } else if (std::all_of(lp.threshold, lp.threshold + kLanes, [](int32_t t) { return t > 0; })) {
        // Every divisor M + 1 exceeds its positive threshold, as QuotientLanes needs.
        int32_t a[kLanes];
        for (int l = 0; l < kLanes; l++)
            a[l] = lp.threshold[l] >> 1;
        QuotientLanes(a, laneGain, 1, count, laneGain);
    } else {
        for (int i = 0; i < count; i++)
            for (int l = 0; l < kLanes; l++)
                laneGain[i][l] = GainQuotient(lp.threshold[l], int64_t{laneGain[i][l]} + 1);
    }
    int32_t min[kLanes];
    std::fill(min, min + kLanes, INT32_MAX);
    MinLanes(count, min);
    for (int b = 0; b < kBands; b++)
        f->bandMinGain[b] = std::min({f->bandMinGain[b], min[b], min[b + kBands]});
}

// The limiter's band sum per frame and channel: the compressed bands, HF by its peak.
static void BandSumLanesPlain(int count) {
    for (int i = 0; i < count; i++) {
        int32_t product[kLanes];
        for (int l = 0; l < kLanes; l++) {
            const int32_t v = l % kBands == 0 ? peakValue[i][l / kBands] : laneValue[i][l];
            product[l] = MulHi(v, laneGain[i][l]);
        }
        for (int ch = 0; ch < 2; ch++) {
            const int32_t *q = product + ch * kBands;
            limiterLevel[ch][i] = WrapShl(WrapAdd(WrapAdd(q[0], q[1]), WrapAdd(q[2], q[3])), 1);
        }
    }
}

// Each band gain scaled by its channel's limiter gain (or the bypass quarter).
static void CombineLanesPlain(int count) {
    for (int i = 0; i < count; i++)
        for (int l = 0; l < kLanes; l++)
            laneGain[i][l] = ScaleQ31(laneGain[i][l], limiterLevel[l / kBands][i]);
}

#if defined(__x86_64__)
// The band sums: the four products of a channel added by two horizontal adds (wrapping, and
// order-free like every sum here), the HF lanes taking the HF peak.
ZRV_AVX2 static void BandSumLanesAvx2(int count) {
    for (int i = 0; i < count; i++) {
        const __m256i peak =
            _mm256_set_m128i(_mm_set1_epi32(peakValue[i][1]), _mm_set1_epi32(peakValue[i][0]));
        const __m256i v = _mm256_blend_epi32(Load8(laneValue[i]), peak, 0x11);
        __m256i sum = MulHi8(v, Load8(laneGain[i]));
        sum = _mm256_hadd_epi32(sum, sum);
        sum = _mm256_slli_epi32(_mm256_hadd_epi32(sum, sum), 1);
        limiterLevel[0][i] = _mm256_extract_epi32(sum, 0);
        limiterLevel[1][i] = _mm256_extract_epi32(sum, 4);
    }
}

ZRV_AVX2 static void CombineLanesAvx2(int count) {
    for (int i = 0; i < count; i++) {
        const __m256i c = _mm256_set_m128i(_mm_set1_epi32(limiterLevel[1][i]),
                                           _mm_set1_epi32(limiterLevel[0][i]));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(laneGain[i]),
                            ScaleQ31x8(Load8(laneGain[i]), c));
    }
}
#endif

static void BandSumLanes(int count) {
#if defined(__x86_64__)
    if (SimdLevel() >= 2) return BandSumLanesAvx2(count);
#endif
    BandSumLanesPlain(count);
}

static void CombineLanes(int count) {
#if defined(__x86_64__)
    if (SimdLevel() >= 2) return CombineLanesAvx2(count);
#endif
    CombineLanesPlain(count);
}

// Stage 11: band sums, then the detectors and envelopes frame by frame, then the two divisions
// and the combination into the band gains.
static void LimiterBlock(LimiterState *s, const BlockParams &p, int count, MeterFeeds *f) {
    BandSumLanes(count);
    // W is the largest of the ten slots: the nine not being filled change only when the window
    // turns, so their maximum is kept and taken again then.
    int32_t others = INT32_MIN;
    for (int k = 0; k < kWindowSlots; k++)
        if (k != s->windowIndex) others = std::max(others, s->windowSlot[k]);
    // The detectors' state in scalars for the block, so that it stays in registers.
    int32_t prevSum0 = s->prevSum[0], prevSum1 = s->prevSum[1];
    int32_t halfRunning0 = s->halfRunning[0], halfRunning1 = s->halfRunning[1];
    int32_t halfHeld0 = s->halfHeld[0], halfHeld1 = s->halfHeld[1];
    int32_t primary0 = s->primary[0], primary1 = s->primary[1], secondary = s->secondary;
    int32_t slot = s->windowSlot[s->windowIndex], windowCount = s->windowCount;
    int32_t limiterMax = f->limiterMax;
    // The half-cycle detector of one channel: a change of sign holds the running peak. The
    // change is a mask (all ones when the signs differ), since a branch on the signal's sign
    // would be mispredicted about as often as not.
    auto detect = [](int32_t sum, int32_t &prevSum, int32_t &running, int32_t &held) {
        const int32_t change = (sum ^ prevSum) >> 31;
        held = (running & change) | (held & ~change);
        prevSum = sum;
        running = std::max(running & ~change, Abs32(sum));
    };
    for (int i = 0; i < count; i++) {
        const int32_t sum0 = limiterLevel[0][i], sum1 = limiterLevel[1][i];
        detect(sum0, prevSum0, halfRunning0, halfHeld0);
        detect(sum1, prevSum1, halfRunning1, halfHeld1);
        // The slot being filled is held in a register and stored when the window turns.
        slot = std::max({slot, Abs32(sum0), Abs32(sum1)});
        if (++windowCount == kWindowSlotFrames) {
            s->windowSlot[s->windowIndex] = slot;
            s->windowIndex = (s->windowIndex + 1) % kWindowSlots;
            slot = 0;
            windowCount = 0;
            others = INT32_MIN;
            for (int k = 0; k < kWindowSlots; k++)
                if (k != s->windowIndex) others = std::max(others, s->windowSlot[k]);
        }
        const int32_t w = std::max(others, slot);
        primary0 = Follow(primary0, halfHeld0, p.limiterPrimaryAttack, p.limiterPrimaryDecay);
        primary1 = Follow(primary1, halfHeld1, p.limiterPrimaryAttack, p.limiterPrimaryDecay);
        secondary = Follow(secondary, w, p.limiterSecondaryAttack, p.limiterSecondaryDecay);
        const int32_t floor = std::max(secondary, p.limiterThreshold);
        const int32_t m0 = std::max({primary0, halfRunning0, floor});
        const int32_t m1 = std::max({primary1, halfRunning1, floor});
        limiterMax = std::max({limiterMax, m0, m1});
        limiterLevel[0][i] = m0;
        limiterLevel[1][i] = m1;
    }
    s->windowSlot[s->windowIndex] = slot;
    s->windowCount = windowCount;
    s->prevSum[0] = prevSum0, s->prevSum[1] = prevSum1;
    s->halfRunning[0] = halfRunning0, s->halfRunning[1] = halfRunning1;
    s->halfHeld[0] = halfHeld0, s->halfHeld[1] = halfHeld1;
    s->primary[0] = primary0, s->primary[1] = primary1;
    s->secondary = secondary;
    f->limiterMax = limiterMax;
    for (int ch = 0; ch < 2; ch++) {
        int32_t *combine = limiterLevel[ch];
        if (p.limitBypass)
            std::fill(combine, combine + count, kLimitBypassGain);
        else
            GainLoop(p.limiterThreshold, combine, 0, count, combine);
    }
    CombineLanes(count);
}

// Stage 12, one band and channel at a time over the block: the two channels of a record are
// separate words, so only the shared ring position ties them, and it runs the same for both.
// The look-ahead output: each delayed sample times its applied gain, x64, as sample16.
static void OutputLoopPlain(const int32_t *delayed, const int32_t *applied, int count,
                            int16_t *out) {
    for (int i = 0; i < count; i++)
        out[i] = ToSample16(WrapShl(MulHi(delayed[i], applied[i]), 7));
}

#if defined(__x86_64__)
// packssdw saturates as Sat16 does.
ZRV_AVX2 static int OutputLoopAvx2(const int32_t *delayed, const int32_t *applied, int count,
                                   int16_t *out) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_srai_epi32(
            _mm256_slli_epi32(MulHi8(Load8(delayed + i), Load8(applied + i)), 7), 16);
        const __m256i b = _mm256_srai_epi32(
            _mm256_slli_epi32(MulHi8(Load8(delayed + i + 8), Load8(applied + i + 8)), 7), 16);
        // packs works within 128-bit halves: put the halves back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
    return i;
}
#endif

static void OutputLoop(const int32_t *delayed, const int32_t *applied, int count, int16_t *out) {
    int i = 0;
#if defined(__x86_64__)
    if (SimdLevel() >= 2) i = OutputLoopAvx2(delayed, applied, count, out);
#endif
    OutputLoopPlain(delayed + i, applied + i, count - i, out + i);
}

static void LookAheadBlock(LookAheadState *s, int count, int16_t out[2][kBands][kBlockFrames]) {
    static int32_t delayed[2][kBlockFrames], applied[2][kBlockFrames];
    for (int b = 0; b < kBands; b++) {
        const int length = kLookAheadLength[b];
        LookAheadRecord *ring = s->ring[b];
        int pos = s->pos[b];
        // Per channel: the marked record's gain word lives in a register (mg) for the block
        // and goes back to memory when the mark moves on and at the end; memory holds every
        // other record's word. A read of the marked record takes the register. Both channels
        // share the record and its position, and run in one pass.
        int marked[2] = {s->markedRecord[b][0], s->markedRecord[b][1]};
        int32_t gain[2] = {s->appliedGain[b][0], s->appliedGain[b][1]};
        int32_t prev[2] = {s->prevSignal[b][0], s->prevSignal[b][1]};
        int32_t mg[2] = {ring[marked[0]].gain[0], ring[marked[1]].gain[1]};
        for (int i = 0; i < count; i++) {
            LookAheadRecord &r = ring[pos];
            for (int ch = 0; ch < 2; ch++) {
                const int32_t v = laneValue[i][ch * kBands + b], g = laneGain[i][ch * kBands + b];
                delayed[ch][i] = r.sample[ch];
                r.sample[ch] = v;
                const bool isMarked = pos == marked[ch];
                const int32_t word = isMarked ? mg[ch] : r.gain[ch];
                gain[ch] = word > 0 ? word : gain[ch];
                applied[ch][i] = gain[ch];
                r.gain[ch] = 0;
                mg[ch] = isMarked ? 0 : mg[ch];
                // A rising crossing marks this record with the band gain, and the record it
                // leaves gets its word back; otherwise the marked record takes the smaller
                // gain (a cycle longer than the ring lands on a cleared record, which stays 0).
                if (v >= 0 && prev[ch] < 0) {
                    ring[marked[ch]].gain[ch] = mg[ch];
                    marked[ch] = pos;
                    mg[ch] = g;
                } else {
                    mg[ch] = std::min(mg[ch], g);
                }
                prev[ch] = v;
            }
            pos = pos + 1 == length ? 0 : pos + 1;
        }
        for (int ch = 0; ch < 2; ch++) {
            OutputLoop(delayed[ch], applied[ch], count, out[ch][b]);
            ring[marked[ch]].gain[ch] = mg[ch];
            s->markedRecord[b][ch] = marked[ch];
            s->appliedGain[b][ch] = gain[ch];
            s->prevSignal[b][ch] = prev[ch];
        }
        s->pos[b] = pos;
    }
}

void DynamicsBlock(DynamicsState *s, const int16_t in[2][kSplitValues][kBlockFrames], int count,
                   int16_t out[2][kBands][kBlockFrames], MeterFeeds *feeds) {
    const BlockParams p = ReadParams(processingParameters);
    AgcBlock(&s->agc, p, in, count, feeds);
    ToLanes(in, count);
    CompressorBlock(s, p, count, feeds);
    LimiterBlock(&s->limiter, p, count, feeds);
    LookAheadBlock(&s->lookAhead, count, out);
}
