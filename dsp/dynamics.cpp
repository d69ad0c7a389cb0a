// Stages 7 to 12 over a block, stage by stage. The order of work differs from the frame loop's
// but no result does: each loop below needs only what the loops before it produced for the
// same or earlier frames, and the meter accumulators are minima, maxima and the last frame's
// flag, which do not depend on the order they are taken in.
#include "dsp/dynamics.h"
#include "dsp/lanes.h"

#include <algorithm>

#include "dsp/fixedpoint.h"
#include "dsp/kernels.h"
#include "dsp/quotient.h"
#include "dsp/vectorloops.h"

// Work arrays of one block for DynamicsBlock (module state: the audio path allocates nothing).
static LaneArrays blockWork;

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
    for (int32_t(&band)[2] : s->crossingPrev)
        band[0] = band[1] = 0;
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

ZRV_LOOP_BODY static int32_t MinLoopBody(int32_t start, const int32_t *v, int count) {
    int32_t m = start;
    for (int i = 0; i < count; i++)
        m = std::min(m, v[i]);
    return m;
}

int32_t MinLoopPlain(int32_t start, const int32_t *v, int count) {
    return MinLoopBody(start, v, count);
}
#if defined(__x86_64__)
ZRV_LOOP_AVX2 int32_t MinLoopAvx2(int32_t start, const int32_t *v, int count) {
    return MinLoopBody(start, v, count);
}
ZRV_LOOP_SSE41 int32_t MinLoopSse41(int32_t start, const int32_t *v, int count) {
    return MinLoopBody(start, v, count);
}
#endif

// The gain control's level per frame: the larger channel's |attenuated band sum|, the HF band
// counted by its inter-sample peak.
ZRV_LOOP_BODY static void AgcLevelLoopBody(const int16_t in[2][kSplitValues][kBlockFrames],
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

// The split's values into lanes, from frame i on.
static void ToLanesTail(const int16_t in[2][kSplitValues][kBlockFrames], LaneArrays &work, int i,
                        int count) {
    for (; i < count; i++)
        for (int ch = 0; ch < 2; ch++) {
            work.peakIn[i][ch] = in[ch][0][i];
            for (int b = 0; b < kBands; b++)
                work.laneIn[i][ch * kBands + b] = in[ch][b + 1][i];
        }
}

int ToLanesPlain(const int16_t in[2][kSplitValues][kBlockFrames], LaneArrays *w, int count) {
    ToLanesTail(in, *w, 0, count);
    return count;
}

// The gate and the gain control's envelope frame by frame on the levels in divisor, each level
// replaced by its frame's divisor, max(envelope, agcTarget).
void AgcSteps(AgcState *s, const BlockParams &p, int count, int32_t *divisor) {
    // The words in locals: the stores through divisor could otherwise alias p.
    const int gateAttack = p.gateAttack, gateDecay = p.gateDecay, agcAttack = p.agcAttack;
    const int agcDecay = p.agcDecay, gatedDecay = p.gatedDecay;
    const int32_t threshold = p.gateThreshold, resting = p.restingLevel, target = p.agcTarget;
    int32_t gate = s->gateEnvelope, closed = s->gateClosed, e = s->agcEnvelope;
    for (int i = 0; i < count; i++) {
        const int32_t level = divisor[i];
        gate = Follow(gate, level, gateAttack, gateDecay);
        closed = threshold > gate ? 1 : 0;
        // Rises are always tracked; below the envelope the gate picks release or drift.
        const int32_t d = WrapSub(level, e);
        const int32_t rise = WrapAdd(e, d >> agcAttack);
        const int32_t release = WrapSub(e, e >> agcDecay);
        const int32_t drift = WrapAdd(e, WrapSub(resting, e) >> gatedDecay);
        e = d >= 0 ? rise : (closed ? drift : release);
        divisor[i] = std::max(e, target);
    }
    s->gateEnvelope = gate;
    s->gateClosed = closed;
    s->agcEnvelope = e;
}

int AgcPlain(AgcState *s, const BlockParams &p, const int16_t in[2][kSplitValues][kBlockFrames],
             int count, LaneArrays *w) {
    AgcLevelLoopBody(in, p.agcLevel, count, w->agcEnvelopes);
    AgcSteps(s, p, count, w->agcEnvelopes);
    return ToLanesPlain(in, w, count);
}

// Stage 7, first part: level of the attenuated band sum, gate and envelope frame by frame, each
// level replaced by its divisor; and the split's values into lanes for the compressors.
static void AgcLevels(AgcState *s, const BlockParams &p,
                      const int16_t in[2][kSplitValues][kBlockFrames], int count, LaneArrays &work,
                      MeterFeeds *f) {
    ToLanesTail(in, work, Kernels().agc(s, p, in, count, &work), count);
    f->gateClosed = s->gateClosed;
}

// Stage 7, second part: G from the divisors, and the block's smallest G for the meter.
static void AgcGains(const BlockParams &p, int count, LaneArrays &work, MeterFeeds *f) {
    GainLoop(p.agcTarget, work.agcEnvelopes, 0, count, work.agcGains);
    f->agcMinGain = Kernels().minLoop(f->agcMinGain, work.agcGains, count);
}

static void AgcBlock(AgcState *s, const BlockParams &p,
                     const int16_t in[2][kSplitValues][kBlockFrames], int count, LaneArrays &work,
                     MeterFeeds *f) {
    AgcLevels(s, p, in, count, work, f);
    AgcGains(p, count, work, f);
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

// The HF peaks through the same scalings as the HF band (its words): their levels after the
// drives, and their values after make-up and limiter drive, for the limiter's band sum.
static void PeakChainTail(const BlockParams &p, const LaneParams &lp, LaneArrays &work, int from,
                          int count) {
    for (int i = from; i < count; i++)
        for (int ch = 0; ch < 2; ch++) {
            int32_t v = work.peakIn[i][ch] * 65536;
            if (!p.agcBypass) v = WrapShl(MulHi(ScaleQ31(v, p.agcLevel), work.agcGains[i]), 4);
            v = ScaleQ31(ScaleQ31(v, p.compDrive), lp.drive[0]);
            work.peakLevel[i][ch] = Abs32(v);
            work.peakValue[i][ch] = ScaleQ31(ScaleQ31(v, lp.makeUp[0]), p.limiterDrive);
        }
}

int PeakChainPlain(const BlockParams &p, const LaneParams &lp, LaneArrays *w, int count) {
    PeakChainTail(p, lp, *w, 0, count);
    return count;
}

// Stages 7 (gain applied) to 10 (limiter drive) on the band signals, and stage 9's detectors
// and envelopes, frame by frame in lanes: the values into work.laneValue and M into
// work.laneGain. The previous frame's signal of the crossing test is the value the look-ahead
// stage stores (after make-up and limiter drive), carried in each lane from frame to frame.
void CompressorLanesPlain(const BlockParams &p, const LaneParams &lp, LaneState *state,
                          LaneArrays *w, int count, bool signals) {
    LaneArrays &work = *w;
    LaneState s = *state;
    for (int i = 0; i < count; i++) {
        const int32_t g = work.agcGains[i];
        int32_t signal[kLanes], level[kLanes];
        for (int l = 0; l < kLanes; l++) {
            const int32_t v = work.laneIn[i][l] * 65536;
            const int32_t agc = WrapShl(MulHi(ScaleQ31(v, p.agcLevel), g), 4);
            signal[l] = ScaleQ31(ScaleQ31(p.agcBypass ? v : agc, p.compDrive), lp.drive[l]);
            level[l] = Abs32(signal[l]);
        }
        // HF is measured by its inter-sample peak, the other bands by their samples.
        level[0] = work.peakLevel[i][0];
        level[kBands] = work.peakLevel[i][1];
        for (int l = 0; l < kLanes; l++) {
            const bool crossing = signal[l] >= 0 && s.prev[l] < 0;
            s.held[l] = crossing ? s.running[l] : s.held[l];
            s.running[l] = std::max(crossing ? 0 : s.running[l], level[l]);
            s.primary[l] = Follow(s.primary[l], s.held[l], lp.primaryAttack[l], lp.primaryDecay[l]);
            s.secondary[l] =
                Follow(s.secondary[l], s.held[l], lp.secondaryAttack[l], lp.secondaryDecay[l]);
            work.laneGain[i][l] = std::max(std::max(s.running[l], s.primary[l]),
                                           std::max(s.secondary[l], lp.threshold[l]));
            s.prev[l] = ScaleQ31(ScaleQ31(signal[l], lp.makeUp[l]), p.limiterDrive);
            work.laneValue[i][l] = signals ? signal[l] : s.prev[l];
        }
    }
    *state = s;
}

void CompressorGainsPlain(const int32_t a[kLanes], const LaneParams &lp, int32_t limiterDrive,
                          LaneArrays *w, int count) {
    for (int i = 0; i < count; i++)
        for (int l = 0; l < kLanes; l++)
            w->laneValue[i][l] = ScaleQ31(ScaleQ31(w->laneValue[i][l], lp.makeUp[l]), limiterDrive);
    QuotientRowsPlain(a, w->laneGain[0], 1, count, w->laneGain[0]);
}

// Whether the block's values wait for the compressors' gains (compressorLanes' signals form):
// where the divisions run (each divisor at least its positive threshold) and every scaling of
// the values keeps its signal's sign, a positive word below 2^31 scaling without wrap.
static bool ValuesWithGains(const BlockParams &p, const LaneParams &lp) {
    if (p.compBypass || p.limiterDrive <= 0) return false;
    for (int l = 0; l < kLanes; l++)
        if (lp.threshold[l] <= 0 || lp.makeUp[l] <= 0) return false;
    return true;
}

static void MinLanes(const LaneArrays *w, int count, int32_t min[kLanes]) {
    for (int i = 0; i < count; i++)
        for (int l = 0; l < kLanes; l++)
            min[l] = std::min(min[l], w->laneGain[i][l]);
}

// Stages 8 to 10 over the block: the values, the detectors, then the eight divisions of every
// frame and the bypass (the meters' minima are taken by the limiter's combination).
static void CompressorBlock(DynamicsState *s, const BlockParams &p, int count, LaneArrays &work) {
    const LaneParams lp = ReadLaneParams(p);
    LaneState st;
    for (int l = 0; l < kLanes; l++) {
        const int b = l % kBands, ch = l / kBands;
        const CompBandState &c = s->comp.band[b][ch];
        st.running[l] = c.cycleRunning;
        st.held[l] = c.cycleHeld;
        st.primary[l] = c.primaryEnvelope;
        st.secondary[l] = c.secondaryEnvelope;
        st.prev[l] = s->crossingPrev[b][ch];
    }
    const SimdKernels &k = Kernels();
    const int done = k.peakChain(p, lp, &work, count);
    PeakChainTail(p, lp, work, done, count); // the frames the vector form leaves
    k.compressorLanes(p, lp, &st, &work, count, ValuesWithGains(p, lp));
    for (int l = 0; l < kLanes; l++) {
        s->comp.band[l % kBands][l / kBands] = {st.running[l], st.held[l], st.primary[l],
                                                st.secondary[l]};
        s->crossingPrev[l % kBands][l / kBands] = st.prev[l];
    }
}

// The compressors' band gains from their control levels M, in place: a function of the block's
// words alone, so it may run with the limiter's group (the dearer front's divisions move there).
static void CompressorGains(const BlockParams &p, int count, LaneArrays &work) {
    const LaneParams lp = ReadLaneParams(p);
    if (p.compBypass) {
        for (int i = 0; i < count; i++)
            std::fill(work.laneGain[i], work.laneGain[i] + kLanes, kGainUnity);
    } else if (std::all_of(lp.threshold, lp.threshold + kLanes, [](int32_t t) { return t > 0; })) {
        // Every divisor M + 1 exceeds its positive threshold, as QuotientLanes needs.
        int32_t a[kLanes];
        for (int l = 0; l < kLanes; l++)
            a[l] = lp.threshold[l] >> 1;
        if (ValuesWithGains(p, lp))
            Kernels().compressorGains(a, lp, p.limiterDrive, &work, count);
        else
            QuotientLanes(a, work.laneGain, 1, count, work.laneGain);
    } else {
        for (int i = 0; i < count; i++)
            for (int l = 0; l < kLanes; l++)
                work.laneGain[i][l] =
                    GainQuotient(lp.threshold[l], int64_t{work.laneGain[i][l]} + 1);
    }
}

// The limiter's band sum per frame and channel: the compressed bands, HF by its peak.
void BandSumLanesPlain(LaneArrays *w, int count) {
    LaneArrays &work = *w;
    for (int i = 0; i < count; i++) {
        int32_t product[kLanes];
        for (int l = 0; l < kLanes; l++) {
            const int32_t v =
                l % kBands == 0 ? work.peakValue[i][l / kBands] : work.laneValue[i][l];
            product[l] = MulHi(v, work.laneGain[i][l]);
        }
        for (int ch = 0; ch < 2; ch++) {
            const int32_t *q = product + ch * kBands;
            work.limiterLevel[ch][i] =
                WrapShl(WrapAdd(WrapAdd(q[0], q[1]), WrapAdd(q[2], q[3])), 1);
        }
    }
}

// The limiter's gains where a >= 0, then the band gains' minima, then each band gain scaled by
// its channel's limiter gain (or the bypass quarter).
void CombineLanesPlain(LaneArrays *w, int count, int32_t a, int32_t min[kLanes]) {
    LaneArrays &work = *w;
    if (a >= 0)
        for (int32_t *level : work.limiterLevel)
            QuotientLoopOn(QuotientRowsPlain, a, level, 0, count, level);
    MinLanes(w, count, min);
    for (int i = 0; i < count; i++)
        for (int l = 0; l < kLanes; l++)
            work.laneGain[i][l] = ScaleQ31(work.laneGain[i][l], work.limiterLevel[l / kBands][i]);
}

// The limiter's detectors frame by frame on the band sums in work.limiterLevel: the half-cycle
// detectors of both channels, the window maximum W and the envelopes, M of each frame and
// channel into work.limiterLevel.
void LimiterDetectors(LimiterState *__restrict s, const BlockParams &p, int count,
                      LaneArrays *__restrict w, int32_t *maxM) {
    LaneArrays &work = *w;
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
    int32_t limiterMax = *maxM;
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
        const int32_t sum0 = work.limiterLevel[0][i], sum1 = work.limiterLevel[1][i];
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
        const int32_t wMax = std::max(others, slot);
        primary0 = Follow(primary0, halfHeld0, p.limiterPrimaryAttack, p.limiterPrimaryDecay);
        primary1 = Follow(primary1, halfHeld1, p.limiterPrimaryAttack, p.limiterPrimaryDecay);
        secondary = Follow(secondary, wMax, p.limiterSecondaryAttack, p.limiterSecondaryDecay);
        const int32_t floor = std::max(secondary, p.limiterThreshold);
        const int32_t m0 = std::max({primary0, halfRunning0, floor});
        const int32_t m1 = std::max({primary1, halfRunning1, floor});
        limiterMax = std::max({limiterMax, m0, m1});
        work.limiterLevel[0][i] = m0;
        work.limiterLevel[1][i] = m1;
    }
    s->windowSlot[s->windowIndex] = slot;
    s->windowCount = windowCount;
    s->prevSum[0] = prevSum0, s->prevSum[1] = prevSum1;
    s->halfRunning[0] = halfRunning0, s->halfRunning[1] = halfRunning1;
    s->halfHeld[0] = halfHeld0, s->halfHeld[1] = halfHeld1;
    s->primary[0] = primary0, s->primary[1] = primary1;
    s->secondary = secondary;
    *maxM = limiterMax;
}

// Stage 11: band sums, detectors and envelopes frame by frame, then the two divisions
// and the combination into the band gains.
void LimiterDetectPlain(LimiterState *s, const BlockParams &p, int count, LaneArrays *w,
                        int32_t *limiterMax) {
    BandSumLanesPlain(w, count);
    LimiterDetectors(s, p, count, w, limiterMax);
}

static void LimiterBlock(LimiterState *__restrict s, const BlockParams &p, int count,
                         LaneArrays &__restrict work, MeterFeeds *f) {
    const SimdKernels &k = Kernels();
    k.limiterDetect(s, p, count, &work, &f->limiterMax);
    // The vector divisions (a positive threshold) run in the pass that scales the band gains,
    // in the divider's idle slots; the others are taken here.
    int32_t a = -1;
    if (!p.limitBypass && p.limiterThreshold > 0)
        a = p.limiterThreshold >> 1;
    else
        for (int32_t *combine : work.limiterLevel) {
            if (p.limitBypass)
                std::fill(combine, combine + count, kLimitBypassGain);
            else
                GainLoop(p.limiterThreshold, combine, 0, count, combine);
        }
    // The band gains' minima are taken by the pass that scales them.
    int32_t min[kLanes];
    std::fill(min, min + kLanes, INT32_MAX);
    k.combineLanes(&work, count, a, min);
    for (int b = 0; b < kBands; b++)
        f->bandMinGain[b] = std::min({f->bandMinGain[b], min[b], min[b + kBands]});
}

// The look-ahead output: each delayed sample times its applied gain, x64, as sample16.
static void OutputLoopTail(const int32_t *delayed, const int32_t *applied, int i, int count,
                           int16_t *out) {
    for (; i < count; i++)
        out[i] = ToSample16(WrapShl(MulHi(delayed[i], applied[i]), 7));
}

// Stage 12, one band at a time over the block (the plain form; the vector forms are in
// lookahead_lanes.cpp).
static void LookAheadBands(LookAheadState *__restrict s, int count,
                           const LaneArrays &__restrict work,
                           int16_t out[2][kBands][kBlockFrames]) {
    static int32_t delayed[2][kBlockFrames], applied[2][kBlockFrames];
    for (int b = 0; b < kBands; b++) {
        const int length = kLookAheadLength[b];
        LookAheadRecord *ring = s->ring[b];
        int pos = s->pos[b];
        // Per channel: the marked record's gain word lives in a register (mg) for the block
        // and goes back to memory when the mark moves on and at the end; memory holds every
        // other record's word. A read of the marked record takes the register. Both channels
        // share the record and its position, and run in one pass.
        int marked0 = s->markedRecord[b][0], marked1 = s->markedRecord[b][1];
        int32_t gain0 = s->appliedGain[b][0], gain1 = s->appliedGain[b][1];
        int32_t prev0 = s->prevSignal[b][0], prev1 = s->prevSignal[b][1];
        int32_t mg0 = ring[marked0].gain[0], mg1 = ring[marked1].gain[1];
        // One channel's step on the record at pos; its state in scalars, so that it stays in
        // registers.
        auto step = [ring](LookAheadRecord &r, int ch, int pos, int32_t v, int32_t g,
                           int32_t *delayed, int32_t *applied, int &marked, int32_t &gain,
                           int32_t &prev, int32_t &mg) {
            *delayed = r.sample[ch];
            r.sample[ch] = v;
            const bool isMarked = pos == marked;
            const int32_t word = isMarked ? mg : r.gain[ch];
            gain = word > 0 ? word : gain;
            *applied = gain;
            r.gain[ch] = 0;
            mg = isMarked ? 0 : mg;
            // A rising crossing marks this record with the band gain, and the record it
            // leaves gets its word back; otherwise the marked record takes the smaller gain
            // (a cycle longer than the ring lands on a cleared record, which stays 0).
            if (v >= 0 && prev < 0) {
                ring[marked].gain[ch] = mg;
                marked = pos;
                mg = g;
            } else {
                mg = std::min(mg, g);
            }
            prev = v;
        };
        for (int i = 0; i < count; i++) {
            LookAheadRecord &r = ring[pos];
            step(r, 0, pos, work.laneValue[i][b], work.laneGain[i][b], &delayed[0][i],
                 &applied[0][i], marked0, gain0, prev0, mg0);
            step(r, 1, pos, work.laneValue[i][kBands + b], work.laneGain[i][kBands + b],
                 &delayed[1][i], &applied[1][i], marked1, gain1, prev1, mg1);
            pos = pos + 1 == length ? 0 : pos + 1;
        }
        ring[marked0].gain[0] = mg0;
        ring[marked1].gain[1] = mg1;
        const int marked[2] = {marked0, marked1};
        const int32_t gain[2] = {gain0, gain1}, prev[2] = {prev0, prev1};
        for (int ch = 0; ch < 2; ch++) {
            OutputLoopTail(delayed[ch], applied[ch], 0, count, out[ch][b]);
            s->markedRecord[b][ch] = marked[ch];
            s->appliedGain[b][ch] = gain[ch];
            s->prevSignal[b][ch] = prev[ch];
        }
        s->pos[b] = pos;
    }
}

void LookAheadLanesPlain(LookAheadState *s, const LaneArrays *w, int count,
                         int16_t out[2][kBands][kBlockFrames]) {
    LookAheadBands(s, count, *w, out);
}

BlockParams DynamicsReadParams() {
    return ReadParams(processingParameters);
}

void DynamicsAgc(DynamicsState *s, const BlockParams &p,
                 const int16_t in[2][kSplitValues][kBlockFrames], int count, LaneArrays *w,
                 MeterFeeds *feeds) {
    AgcBlock(&s->agc, p, in, count, *w, feeds);
}

void DynamicsAgcLevels(DynamicsState *s, const BlockParams &p,
                       const int16_t in[2][kSplitValues][kBlockFrames], int count, LaneArrays *w,
                       MeterFeeds *feeds) {
    AgcLevels(&s->agc, p, in, count, *w, feeds);
}

void DynamicsAgcGains(const BlockParams &p, int count, LaneArrays *w, MeterFeeds *feeds) {
    AgcGains(p, count, *w, feeds);
}

void DynamicsFront(DynamicsState *s, const BlockParams &p, int count, LaneArrays *w) {
    CompressorBlock(s, p, count, *w);
}

void DynamicsBack(DynamicsState *s, const BlockParams &p, int count, LaneArrays *w,
                  MeterFeeds *feeds) {
    CompressorGains(p, count, *w);
    LimiterBlock(&s->limiter, p, count, *w, feeds);
}

void DynamicsLookAhead(DynamicsState *s, const LaneArrays *w, int count,
                       int16_t out[2][kBands][kBlockFrames]) {
    Kernels().lookAheadLanes(&s->lookAhead, w, count, out);
}

void DynamicsBlock(DynamicsState *s, const int16_t in[2][kSplitValues][kBlockFrames], int count,
                   int16_t out[2][kBands][kBlockFrames], MeterFeeds *feeds) {
    const BlockParams p = ReadParams(processingParameters);
    DynamicsAgc(s, p, in, count, &blockWork, feeds);
    DynamicsFront(s, p, count, &blockWork);
    DynamicsBack(s, p, count, &blockWork, feeds);
    DynamicsLookAhead(s, &blockWork, count, out);
}
