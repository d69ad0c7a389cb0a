// The chain frame by frame, each stage as its steps read, on straight histories.
#include "reference_chain.h"

#include <algorithm>
#include <cstring>

#include "dsp/bands.h"
#include "dsp/fixedpoint.h"
#include "dsp/output_stage.h"
#include "dsp/params.h"
#include "dsp/split.h"

namespace {

// A straight history of sample16: Newest() points at x(n), x(n - k) lies k before it, and the
// samples before the stream's first one are 0. When full, the last kKeep samples move to the
// front, which is further back than any filter reaches.
struct Line {
    // A move leaves just these 512 samples behind the next push, so (taps - 1) times the step of a
    // filter, and each fixed look-back, must stay within that.
    static constexpr int kKeep = 512;
    static constexpr int kCapacity = 8192;
    int16_t x[kCapacity];
    int len;
    // Starting at 512 instead of 0 gives the first pushes a zeroed past to read, not memory in
    // front of the array.
    void Reset() {
        std::memset(x, 0, sizeof x);
        len = kKeep;
    }
    const int16_t *Push(int16_t v) {
        if (len == kCapacity) {
            std::memmove(x, x + kCapacity - kKeep, kKeep * sizeof x[0]);
            len = kKeep;
        }
        x[len++] = v;
        return &x[len - 1];
    }
};

int16_t S16(int32_t v) {
    return static_cast<int16_t>(Sat16(v));
}
int32_t Max(int32_t a, int32_t b) {
    return a > b ? a : b;
}
int32_t Min(int32_t a, int32_t b) {
    return a < b ? a : b;
}

// x1 and x2 are the last two inputs; y1 and y2 are the last two recursive results, kept before the
// section's gain and before the input is added back.
struct EqState {
    int32_t x1, x2, y1, y2;
};

struct Channel {
    int32_t dc;
    EqState eq[kEqSections];
    Line x, lp1, lp2, hf, hfd, mid1; // band split
    Line bass, low, mid, hfOut;      // recombination
    // cycleRunning is the peak since the last rising crossing, cycleHeld the peak of the cycle
    // before it. The envelopes follow the held value, so they see whole cycles.
    int32_t cycleRunning[kBands], cycleHeld[kBands], primaryEnv[kBands], secondaryEnv[kBands];
    int32_t prevSum, halfRunning, halfHeld, limiterPrimary;
};

// One frame of a band's ring for both channels. A gain above 0 marks the start of a cycle; 0 means
// the applied gain stays as it is.
struct Record {
    int32_t sample[2], gain[2];
};

struct State {
    Channel ch[2];
    int32_t gateEnvelope, gateClosed, agcEnvelope;
    int32_t windowSlot[10], windowIndex, windowCount, limiterSecondary;
    Record ring[kBands][1016];
    int32_t ringPos[kBands], marked[kBands][2], applied[kBands][2], prevSignal[kBands][2];
    MeterFeeds feeds;
};

State st;

// Delay of each band in frames. With the recombination delays of 16, 7, 35 and 147 the totals are
// 1024, 1023, 1023 and 1023, so changing one length alone pulls the bands apart. The longest must
// fit the ring's 1016 records.
const int kRingLength[kBands] = {1008, 1016, 988, 876};

// Adds or subtracts exactly; false when the exact result leaves the 32-bit range.
bool Checked(int64_t exact, int32_t *out) {
    // On failure *out keeps its old value, and the && chains in EqSection stop there.
    if (exact < INT32_MIN || exact > INT32_MAX) return false;
    *out = static_cast<int32_t>(exact);
    return true;
}

// One equaliser section, its steps in order; 0 and a reset feedback on the first overflow.
int32_t EqSection(const EqCoefficients &c, EqState *s, int32_t v) {
    // Computes 4 * (c0 * (x2 - v) - c1 * y2 + c2 * y1), then adds 8 * gain times that to v. The
    // products stay separate because MulHi rounds each one. The input history moves on even when a
    // later sum overflows.
    int32_t acc = MulHi(s->x2, c.c0);
    s->x2 = s->x1;
    s->x1 = v;
    int32_t out;
    const int32_t y1 = s->y1;
    bool ok = Checked(int64_t{acc} - MulHi(v, c.c0), &acc) &&
              Checked(int64_t{acc} - MulHi(s->y2, c.c1), &acc);
    if (ok) {
        // The old y2 has to go into the c1 product before y1 replaces it.
        s->y2 = y1;
        ok = Checked(int64_t{acc} + MulHi(y1, c.c2), &acc) && Checked(int64_t{acc} + acc, &acc) &&
             Checked(int64_t{acc} + acc, &acc);
    }
    if (ok) {
        s->y1 = acc;
        out = MulHi(acc, c.gain);
        ok = Checked(int64_t{out} + out, &out) && Checked(int64_t{out} + out, &out) &&
             Checked(int64_t{out} + out, &out) && Checked(int64_t{out} + v, &out);
    }
    if (!ok) {
        s->y1 = s->y2 = 0;
        return 0;
    }
    return out;
}

int16_t InputStage(Channel &c, int ch, int16_t s) {
    const ProcessingParameters &p = processingParameters;
    const int32_t x = s * 32768;
    // The offset estimate moves by 1/65536 of the difference per frame. The shift rounds down, so
    // a positive difference below 65536, two input steps, leaves it unchanged.
    c.dc = WrapAdd(c.dc, WrapSub(x, c.dc) >> 16);
    const int16_t y = S16(WrapSub(x, c.dc) >> 15);
    st.feeds.inputPeak[ch] = Max(st.feeds.inputPeak[ch], y == -32768 ? 32767 : (y < 0 ? -y : y));
    // Unity is a gain of 2^29: MulHi takes y * 65536 down to y * 8192, and the shift by 3 brings
    // it back.
    int32_t v = WrapShl(MulHi(y * 65536, p.inputGain[ch]), 3);
    if (p.eqBypass == 0)
        for (int k = 0; k < kEqSections; k++)
            v = EqSection(p.eq[k], &c.eq[k], v);
    if (Abs32(v) > static_cast<int32_t>(st.feeds.eqPeak[ch]))
        st.feeds.eqPeak[ch] = static_cast<uint32_t>(Abs32(v));
    return S16(v >> 16);
}

// Stage 6: the five sample32 values, HF peak first, then HF, Mid1, Mid2, Bass.
void Split(Channel &c, int16_t x16, int32_t u[5]) {
    // Each low-pass feeds the next at four times the step, and each band is a delayed wider signal
    // less the low-pass below it.
    const int16_t *x = c.x.Push(x16);
    const int16_t *lp1 = c.lp1.Push(FirQ15(kSplitKernel, kSplitTaps, x, 1));
    const int16_t *lp2 = c.lp2.Push(FirQ15(kSplitKernel, kSplitTaps, lp1, 4));
    const int16_t lp3 = FirQ15(kSplitKernel, kSplitTaps, lp2, 16);
    const int16_t hf = S16(x[-6] - lp1[0]);
    const int16_t mid1 = S16(lp1[-26] - lp2[0]);
    const int16_t mid2 = S16(lp2[-98] - lp3);
    // The extra waits line the bands up: counting 6 frames for the first low-pass, Mid1 comes to 6
    // + 26 + 98 = 130, as does Mid2. HF waits 114 and gets the rest from the peak filters.
    const int16_t *hfd = c.hfd.Push(c.hf.Push(hf)[-114]);
    const int16_t mid1d = c.mid1.Push(mid1)[-98];
    int16_t i[kPeakFilters];
    for (int f = 0; f < kPeakFilters; f++)
        i[f] = FirQ15(kPeakFilter[f], kPeakTaps, hfd, 1);
    // The extreme is taken on the side of i[2], the HF sample itself, so the peak keeps its sign
    // and is never smaller in magnitude.
    int32_t peak = i[0];
    for (int f = 1; f < kPeakFilters; f++)
        peak = i[2] >= 0 ? Max(peak, i[f]) : Min(peak, i[f]);
    u[0] = peak * 65536;
    u[1] = i[2] * 65536;
    u[2] = mid1d * 65536;
    u[3] = mid2 * 65536;
    u[4] = lp3 * 65536;
}

// Returns threshold / divisor with 2^31 as one. The divisor must be positive and not below the
// threshold, or the result leaves 32 bits; callers ensure the latter with a Max. 0x00FFFFFF over
// itself gives 2147483519.
int32_t Quotient(int32_t threshold, int64_t divisor) {
    return static_cast<int32_t>((int64_t{threshold >> 1} << 32) / divisor);
}

// Stages 7 to 12 for both channels; band[ch][b] receives the look-ahead outputs.
void Dynamics(int32_t u[2][5], int32_t band[2][kBands]) {
    const ProcessingParameters &p = processingParameters;
    // Stage 7: attenuated copies, level, gate, envelope, gain.
    int32_t att[2][5];
    int32_t level = INT32_MIN;
    for (int ch = 0; ch < 2; ch++) {
        for (int k = 0; k < 5; k++)
            att[ch][k] = ScaleQ31(u[ch][k], p.agcLevel);
        // Value 1, HF, is left out because value 0 already stands for that band through its peak.
        const int32_t sum =
            WrapAdd(WrapAdd(WrapAdd(att[ch][0], att[ch][2]), att[ch][3]), att[ch][4]);
        level = Max(level, Abs32(sum));
    }
    st.gateEnvelope =
        Follow(st.gateEnvelope, level, ShiftCount(p.gateAttack), ShiftCount(p.gateDecay));
    st.gateClosed = p.gateThreshold > st.gateEnvelope ? 1 : 0;
    const int32_t d = WrapSub(level, st.agcEnvelope);
    // A rise closes part of the gap to the level. A fall with the gate open takes a fraction of
    // the envelope itself, whatever the level; with the gate closed it drifts towards
    // restingLevel.
    if (d >= 0)
        st.agcEnvelope = WrapAdd(st.agcEnvelope, d >> ShiftCount(p.agcAttack));
    else if (st.gateClosed == 0)
        st.agcEnvelope = WrapSub(st.agcEnvelope, st.agcEnvelope >> ShiftCount(p.agcDecay));
    else
        st.agcEnvelope = WrapAdd(st.agcEnvelope, WrapSub(p.restingLevel, st.agcEnvelope) >>
                                                     ShiftCount(p.gatedDecay));
    const int32_t g = Quotient(p.agcTarget, Max(st.agcEnvelope, p.agcTarget));
    st.feeds.agcMinGain = Min(st.feeds.agcMinGain, g);
    st.feeds.gateClosed = st.gateClosed;
    // MulHi halves against a full-scale gain, so the shift by 4 makes the total 8 * agcLevel * g.
    // In bypass u keeps its unattenuated values while the envelopes and the meter carry on.
    if (p.agcBypass == 0)
        for (int ch = 0; ch < 2; ch++)
            for (int k = 0; k < 5; k++)
                u[ch][k] = WrapShl(MulHi(att[ch][k], g), 4);

    // Stages 8 and 9: drives, cycle detection, envelopes, gains. Value k carries band
    // max(k - 1, 0): the HF peak and HF both take band 0's words.
    int32_t gain[2][kBands];
    for (int ch = 0; ch < 2; ch++)
        for (int k = 0; k < 5; k++)
            u[ch][k] = ScaleQ31(ScaleQ31(u[ch][k], p.compDrive), p.bandDrive[Max(k - 1, 0)]);
    for (int b = 0; b < kBands; b++) {
        for (int ch = 0; ch < 2; ch++) {
            Channel &c = st.ch[ch];
            const int32_t signal = u[ch][b + 1];
            const int32_t lev = Abs32(b == 0 ? u[ch][0] : signal);
            // prevSignal still holds the previous frame here; stage 12 updates it. Band 0 takes
            // its crossings from HF but its level from the HF peak.
            if (signal >= 0 && st.prevSignal[b][ch] < 0) {
                c.cycleHeld[b] = c.cycleRunning[b];
                c.cycleRunning[b] = 0;
            }
            c.cycleRunning[b] = Max(c.cycleRunning[b], lev);
            c.primaryEnv[b] =
                Follow(c.primaryEnv[b], c.cycleHeld[b], ShiftCount(p.bandPrimaryAttack[b]),
                       ShiftCount(p.bandPrimaryDecay[b]));
            c.secondaryEnv[b] =
                Follow(c.secondaryEnv[b], c.cycleHeld[b], ShiftCount(p.bandSecondaryAttack[b]),
                       ShiftCount(p.bandSecondaryDecay[b]));
            // The running peak lets a louder cycle lower the gain before it has ended; the
            // threshold keeps the gain from rising above unity.
            const int32_t m = Max(Max(c.cycleRunning[b], c.primaryEnv[b]),
                                  Max(c.secondaryEnv[b], p.bandThreshold[b]));
            // The + 1 keeps the quotient under 2^31 when m equals the threshold: 0x00FFFFFF gives
            // 2147483392. It is added in 64 bits since m may be INT32_MAX.
            gain[ch][b] = Quotient(p.bandThreshold[b], int64_t{m} + 1);
            if (p.compBypass != 0) gain[ch][b] = 2147483647;
        }
        st.feeds.bandMinGain[b] = Min(st.feeds.bandMinGain[b], Min(gain[0][b], gain[1][b]));
    }
    for (int ch = 0; ch < 2; ch++)
        for (int k = 0; k < 5; k++)
            u[ch][k] = ScaleQ31(u[ch][k], p.bandGain[Max(k - 1, 0)]);

    // Stages 10 and 11: limiter drive, band sum, detectors, gain, combination.
    int32_t a[2];
    for (int ch = 0; ch < 2; ch++) {
        Channel &c = st.ch[ch];
        for (int k = 0; k < 5; k++)
            u[ch][k] = ScaleQ31(u[ch][k], p.limiterDrive);
        // The sum uses the HF peak, whereas the ring below stores HF itself, so the limiter reacts
        // to peaks between samples that are not themselves output.
        int32_t s = MulHi(u[ch][0], gain[ch][0]);
        for (int b = 1; b < kBands; b++)
            s = WrapAdd(s, MulHi(u[ch][b + 1], gain[ch][b]));
        s = WrapShl(s, 1);
        a[ch] = Abs32(s);
        if ((s < 0) != (c.prevSum < 0)) {
            c.halfHeld = c.halfRunning;
            c.halfRunning = 0;
        }
        c.prevSum = s;
        c.halfRunning = Max(c.halfRunning, a[ch]);
    }
    st.windowSlot[st.windowIndex] = Max(st.windowSlot[st.windowIndex], Max(a[0], a[1]));
    // A slot covers 48 frames. The next one is cleared before the maximum is taken, so its old
    // peak drops out in this same frame.
    if (++st.windowCount == 48) {
        st.windowIndex = (st.windowIndex + 1) % 10;
        st.windowSlot[st.windowIndex] = 0;
        st.windowCount = 0;
    }
    int32_t w = st.windowSlot[0];
    for (int i = 1; i < 10; i++)
        w = Max(w, st.windowSlot[i]);
    for (int ch = 0; ch < 2; ch++)
        st.ch[ch].limiterPrimary =
            Follow(st.ch[ch].limiterPrimary, st.ch[ch].halfHeld, ShiftCount(p.limiterPrimaryAttack),
                   ShiftCount(p.limiterPrimaryDecay));
    st.limiterSecondary = Follow(st.limiterSecondary, w, ShiftCount(p.limiterSecondaryAttack),
                                 ShiftCount(p.limiterSecondaryDecay));
    for (int ch = 0; ch < 2; ch++) {
        const Channel &c = st.ch[ch];
        const int32_t m =
            Max(Max(c.limiterPrimary, st.limiterSecondary), Max(c.halfRunning, p.limiterThreshold));
        st.feeds.limiterMax = Max(st.feeds.limiterMax, m);
        const int32_t lg = p.limitBypass == 0 ? Quotient(p.limiterThreshold, m) : 0x1FFFFFFF;
        for (int b = 0; b < kBands; b++)
            gain[ch][b] = ScaleQ31(gain[ch][b], lg);
    }

    // Stage 12: look-ahead rings, gains changed at rising crossings.
    for (int b = 0; b < kBands; b++) {
        Record &r = st.ring[b][st.ringPos[b]];
        int32_t delayed[2];
        for (int ch = 0; ch < 2; ch++) {
            // The record being replaced was written one ring length ago, so it must be read before
            // the new sample goes in.
            delayed[ch] = r.sample[ch];
            r.sample[ch] = u[ch][b + 1];
        }
        for (int ch = 0; ch < 2; ch++) {
            if (r.gain[ch] > 0) st.applied[b][ch] = r.gain[ch];
            // Clearing must come before the marking below. Once a marked record has left, its 0
            // wins every Min with a positive gain, so a cycle longer than the ring cannot mark a
            // reused record.
            r.gain[ch] = 0;
        }
        for (int ch = 0; ch < 2; ch++) {
            const int32_t v = u[ch][b + 1];
            if (v >= 0 && st.prevSignal[b][ch] < 0) {
                st.marked[b][ch] = st.ringPos[b];
                r.gain[ch] = gain[ch][b];
            } else {
                int32_t &mg = st.ring[b][st.marked[b][ch]].gain[ch];
                mg = Min(mg, gain[ch][b]);
            }
            // Written last, so that stage 8 and the marking above compare with the same previous
            // frame. Only its sign is ever used.
            st.prevSignal[b][ch] = v;
        }
        st.ringPos[b] = (st.ringPos[b] + 1) % kRingLength[b];
        for (int ch = 0; ch < 2; ch++)
            band[ch][b] = WrapShl(MulHi(delayed[ch], st.applied[b][ch]), 7);
    }
}

// Stages 13 and 14 for one channel: the output word.
int16_t Output(Channel &c, int ch, const int32_t band[kBands]) {
    const int16_t hf = ToSample16(band[0]), m1 = ToSample16(band[1]);
    const int16_t m2 = ToSample16(band[2]), bass = ToSample16(band[3]);
    const int16_t *b = c.bass.Push(bass);
    // Each sum passes through the next filter, so a band must join at its own step: Mid2 before
    // step 4, Mid1 before step 1.
    const int16_t *l = c.low.Push(S16(m2 + FirQ15(kRecombineKernel, kRecombineTaps, b, 16)));
    const int16_t *m = c.mid.Push(S16(m1 + FirQ15(kRecombineKernel, kRecombineTaps, l, 4)));
    const int16_t midOut = FirQ15(kRecombineKernel, kRecombineTaps, m, 1);
    const int16_t hfOut = FirQ15(kHfRecombineKernel, kHfRecombineTaps, c.hfOut.Push(hf), 1);
    const int16_t y = S16(hfOut + midOut);
    int32_t w = MulHi(y * 65536, processingParameters.outputGain);
    // The limit is 2^29 - 1, so the shift by 2 cannot wrap: 4 * 536870911 = 2147483644. At full
    // output gain y = 16384 already reaches it.
    w = w < -536870911 ? -536870911 : (w > 536870911 ? 536870911 : w);
    w = WrapShl(w, 2);
    if (Abs32(w) > static_cast<int32_t>(st.feeds.outputPeak[ch]))
        st.feeds.outputPeak[ch] = static_cast<uint32_t>(Abs32(w));
    return static_cast<int16_t>(w >> 16);
}

} // namespace

void ReferenceReset() {
    std::memset(&st, 0, sizeof st);
    // The memset leaves each len at 0, so the lines need their own reset before any filter looks
    // back.
    for (Channel &c : st.ch)
        for (Line *l :
             {&c.x, &c.lp1, &c.lp2, &c.hf, &c.hfd, &c.mid1, &c.bass, &c.low, &c.mid, &c.hfOut})
            l->Reset();
    st.agcEnvelope = 0x07FFFFFF;
    for (auto &band : st.applied)
        band[0] = band[1] = 2147483647;
}

MeterFeeds ReferenceBlock(AudioBlock *block) {
    for (int n = 0; n < kBlockFrames; n++) {
        int16_t *frame = &block->samples[2 * n];
        int32_t u[2][5], band[2][kBands];
        for (int ch = 0; ch < 2; ch++)
            Split(st.ch[ch], InputStage(st.ch[ch], ch, frame[ch]), u[ch]);
        // The AGC level and the limiter window join both channels, so both must be split before
        // this call and output only after it.
        Dynamics(u, band);
        for (int ch = 0; ch < 2; ch++)
            frame[ch] = Output(st.ch[ch], ch, band[ch]);
    }
    MeterFeeds &m = st.feeds;
    for (int ch = 0; ch < 2; ch++) {
        m.inputArgs[ch] = m.inputPeak[ch];
        m.inputPeak[ch] = 0;
        m.eqPeak[ch] >>= 16;
        m.outputPeak[ch] >>= 16;
    }
    // The copy is taken after scaling to 16 bits and before the peaks and minima restart for the
    // next block. The input peak travels in inputArgs, as inputPeak is already 0 here.
    const MeterFeeds handed = m;
    m.eqPeak[0] = m.eqPeak[1] = m.outputPeak[0] = m.outputPeak[1] = 0;
    m.agcMinGain = INT32_MAX;
    for (int32_t &g : m.bandMinGain)
        g = INT32_MAX;
    m.limiterMax = 0;
    return handed;
}
