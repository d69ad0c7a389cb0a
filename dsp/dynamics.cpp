// Stages 7 to 12 over a block, stage by stage. The order of work differs from the frame loop's
// but no result does: each loop below needs only what the loops before it produced for the
// same or earlier frames, and the meter accumulators are minima, maxima and the last frame's
// flag, which do not depend on the order they are taken in.
#include "dsp/dynamics.h"

#include <algorithm>

#include "dsp/fixedpoint.h"
#include "dsp/quotient.h"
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

// Work arrays of one block, frame index last (module state: the audio path allocates nothing).
static int32_t agcEnvelopes[kBlockFrames];               // the level, then the divisor
static int32_t agcGains[kBlockFrames];                   // G per frame
static int32_t bandSignal[2][kBands][kBlockFrames];      // after the drives: crossings
static int32_t bandLevel[2][kBands][kBlockFrames];       // |HF peak| for HF, |signal| else
static int32_t bandValue[2][kSplitValues][kBlockFrames]; // after make-up and limiter drive
static int32_t bandGains[2][kBands][kBlockFrames];       // M, then the band gains
static int32_t limiterLevel[2][kBlockFrames];            // the band sum S, then M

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

// The limiter's band sum per frame of one channel: the compressed bands, HF by its peak.
ZRV_VECTOR_LOOPS static void BandSumLoop(const int32_t v[kSplitValues][kBlockFrames],
                                         const int32_t g[kBands][kBlockFrames], int count,
                                         int32_t *sum) {
    for (int i = 0; i < count; i++)
        sum[i] = WrapShl(WrapAdd(WrapAdd(MulHi(v[0][i], g[0][i]), MulHi(v[2][i], g[1][i])),
                                 WrapAdd(MulHi(v[3][i], g[2][i]), MulHi(v[4][i], g[3][i]))),
                         1);
}

// g[i] scaled by c[i] (Q31), in place.
ZRV_VECTOR_LOOPS static void ScaleLoop(int32_t *g, const int32_t *c, int count) {
    for (int i = 0; i < count; i++)
        g[i] = ScaleQ31(g[i], c[i]);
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
        const int32_t d = WrapSub(level, e);
        if (d >= 0)
            e = WrapAdd(e, d >> p.agcAttack);
        else if (!closed)
            e = WrapSub(e, e >> p.agcDecay);
        else
            e = WrapAdd(e, WrapSub(p.restingLevel, e) >> p.gatedDecay);
        agcEnvelopes[i] = std::max(e, p.agcTarget); // the divisor
    }
    s->gateEnvelope = gate;
    s->gateClosed = closed;
    s->agcEnvelope = e;
    f->gateClosed = closed;
    GainLoop(p.agcTarget, agcEnvelopes, 0, count, agcGains);
    f->agcMinGain = MinLoop(f->agcMinGain, agcGains, count);
}

// The AGC gain (unless bypassed), the compressor drive and the band drive on one value.
ZRV_VECTOR_LOOPS static void DriveLoop(const int16_t *u, const int32_t *agcGain, int32_t agcLevel,
                                       int32_t compDrive, int32_t drive, int count, int32_t *out) {
    if (agcGain) {
        for (int i = 0; i < count; i++) {
            const int32_t v = WrapShl(MulHi(ScaleQ31(u[i] * 65536, agcLevel), agcGain[i]), 4);
            out[i] = ScaleQ31(ScaleQ31(v, compDrive), drive);
        }
    } else {
        for (int i = 0; i < count; i++)
            out[i] = ScaleQ31(ScaleQ31(u[i] * 65536, compDrive), drive);
    }
}

// The make-up gain and the limiter drive on one value, and its magnitude before them.
ZRV_VECTOR_LOOPS static void MakeUpLoop(const int32_t *v, int32_t makeUp, int32_t limiterDrive,
                                        int count, int32_t *out, int32_t *level) {
    for (int i = 0; i < count; i++) {
        level[i] = Abs32(v[i]);
        out[i] = ScaleQ31(ScaleQ31(v[i], makeUp), limiterDrive);
    }
}

// Stages 7 (gain applied) to 10 (limiter drive) on the values, with the compressors' view
// (signal and level after the drives) kept on the way.
static void ValueBlock(const BlockParams &p, const int16_t in[2][kSplitValues][kBlockFrames],
                       int count) {
    static int32_t hfPeak[kBlockFrames], hfLevel[kBlockFrames];
    for (int ch = 0; ch < 2; ch++)
        for (int k = 0; k < kSplitValues; k++) {
            const int band = k == 0 ? 0 : k - 1; // the HF peak takes the HF band's words
            // The HF signal's own magnitude is not a level; the HF peak's is, and it has no
            // signal to keep.
            int32_t *driven = k == 0 ? hfPeak : bandSignal[ch][band];
            int32_t *level = k == 1 ? hfLevel : bandLevel[ch][band];
            DriveLoop(in[ch][k], p.agcBypass ? nullptr : agcGains, p.agcLevel, p.compDrive,
                      p.bandDrive[band], count, driven);
            MakeUpLoop(driven, p.bandGain[band], p.limiterDrive, count, bandValue[ch][k], level);
        }
}

// Stages 9: per band and channel the detector and envelopes frame by frame, then the eight
// divisions of every frame. The previous frame's signal is the value the look-ahead stage
// stores: this block's own for every frame after the first.
static void CompressorBlock(DynamicsState *s, const BlockParams &p, int count, MeterFeeds *f) {
    for (int b = 0; b < kBands; b++) {
        // Both channels in one loop: two independent chains, so that they interleave.
        CompBandState st[2] = {s->comp.band[b][0], s->comp.band[b][1]};
        int32_t prev[2] = {s->lookAhead.prevSignal[b][0], s->lookAhead.prevSignal[b][1]};
        for (int i = 0; i < count; i++)
            for (int ch = 0; ch < 2; ch++) {
                bandGains[ch][b][i] =
                    CompBandMeasure(&st[ch], bandSignal[ch][b][i], prev[ch], bandLevel[ch][b][i],
                                    p.times[b], p.bandThreshold[b]);
                prev[ch] = bandValue[ch][b + 1][i];
            }
        s->comp.band[b][0] = st[0];
        s->comp.band[b][1] = st[1];
        int32_t minGain = f->bandMinGain[b];
        for (int ch = 0; ch < 2; ch++) {
            int32_t *g = bandGains[ch][b];
            if (p.compBypass)
                std::fill(g, g + count, kGainUnity);
            else
                GainLoop(p.bandThreshold[b], g, 1, count, g);
            minGain = MinLoop(minGain, g, count);
        }
        f->bandMinGain[b] = minGain;
    }
}

// Stage 11: band sums, then the detectors and envelopes frame by frame, then the two divisions
// and the combination into the band gains.
static void LimiterBlock(LimiterState *s, const BlockParams &p, int count, MeterFeeds *f) {
    for (int ch = 0; ch < 2; ch++)
        BandSumLoop(bandValue[ch], bandGains[ch], count, limiterLevel[ch]);
    // W is the largest of the ten slots: the nine not being filled change only when the window
    // turns, so their maximum is kept and taken again then.
    int32_t others = INT32_MIN;
    for (int k = 0; k < kWindowSlots; k++)
        if (k != s->windowIndex) others = std::max(others, s->windowSlot[k]);
    int32_t limiterMax = f->limiterMax;
    for (int i = 0; i < count; i++) {
        int32_t a[2];
        for (int ch = 0; ch < 2; ch++) {
            const int32_t sum = limiterLevel[ch][i];
            a[ch] = Abs32(sum);
            if ((sum < 0) != (s->prevSum[ch] < 0)) {
                s->halfHeld[ch] = s->halfRunning[ch];
                s->halfRunning[ch] = 0;
            }
            s->prevSum[ch] = sum;
            s->halfRunning[ch] = std::max(s->halfRunning[ch], a[ch]);
        }
        int32_t &slot = s->windowSlot[s->windowIndex];
        slot = std::max({slot, a[0], a[1]});
        if (++s->windowCount == kWindowSlotFrames) {
            s->windowIndex = (s->windowIndex + 1) % kWindowSlots;
            s->windowSlot[s->windowIndex] = 0;
            s->windowCount = 0;
            others = INT32_MIN;
            for (int k = 0; k < kWindowSlots; k++)
                if (k != s->windowIndex) others = std::max(others, s->windowSlot[k]);
        }
        const int32_t w = std::max(others, s->windowSlot[s->windowIndex]);
        for (int ch = 0; ch < 2; ch++)
            s->primary[ch] = Follow(s->primary[ch], s->halfHeld[ch], p.limiterPrimaryAttack,
                                    p.limiterPrimaryDecay);
        s->secondary = Follow(s->secondary, w, p.limiterSecondaryAttack, p.limiterSecondaryDecay);
        for (int ch = 0; ch < 2; ch++) {
            const int32_t m =
                std::max({s->primary[ch], s->secondary, s->halfRunning[ch], p.limiterThreshold});
            limiterMax = std::max(limiterMax, m);
            limiterLevel[ch][i] = m;
        }
    }
    f->limiterMax = limiterMax;
    for (int ch = 0; ch < 2; ch++) {
        int32_t *combine = limiterLevel[ch];
        if (p.limitBypass)
            std::fill(combine, combine + count, kLimitBypassGain);
        else
            GainLoop(p.limiterThreshold, combine, 0, count, combine);
        for (int b = 0; b < kBands; b++)
            ScaleLoop(bandGains[ch][b], combine, count);
    }
}

// Stage 12, one band and channel at a time over the block: the two channels of a record are
// separate words, so only the shared ring position ties them, and it runs the same for both.
static void LookAheadBlock(LookAheadState *s, int count, int16_t out[2][kBands][kBlockFrames]) {
    for (int b = 0; b < kBands; b++) {
        const int length = kLookAheadLength[b];
        LookAheadRecord *ring = s->ring[b];
        int pos = s->pos[b];
        for (int ch = 0; ch < 2; ch++) {
            pos = s->pos[b];
            int marked = s->markedRecord[b][ch];
            int32_t applied = s->appliedGain[b][ch], prev = s->prevSignal[b][ch];
            const int32_t *v = bandValue[ch][b + 1], *g = bandGains[ch][b];
            int16_t *o = out[ch][b];
            for (int i = 0; i < count; i++) {
                LookAheadRecord &r = ring[pos];
                const int32_t delayed = r.sample[ch];
                r.sample[ch] = v[i];
                if (r.gain[ch] > 0) applied = r.gain[ch];
                r.gain[ch] = 0;
                if (v[i] >= 0 && prev < 0) {
                    marked = pos;
                    r.gain[ch] = g[i];
                } else {
                    // A cycle longer than the ring lands here on a cleared record and stays 0.
                    int32_t &mg = ring[marked].gain[ch];
                    mg = std::min(mg, g[i]);
                }
                prev = v[i];
                pos = pos + 1 == length ? 0 : pos + 1;
                o[i] = ToSample16(WrapShl(MulHi(delayed, applied), 7));
            }
            s->markedRecord[b][ch] = marked;
            s->appliedGain[b][ch] = applied;
            s->prevSignal[b][ch] = prev;
        }
        s->pos[b] = pos;
    }
}

void DynamicsBlock(DynamicsState *s, const int16_t in[2][kSplitValues][kBlockFrames], int count,
                   int16_t out[2][kBands][kBlockFrames], MeterFeeds *feeds) {
    const BlockParams p = ReadParams(processingParameters);
    AgcBlock(&s->agc, p, in, count, feeds);
    ValueBlock(p, in, count);
    CompressorBlock(s, p, count, feeds);
    LimiterBlock(&s->limiter, p, count, feeds);
    LookAheadBlock(&s->lookAhead, count, out);
}
