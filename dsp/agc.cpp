// Automatic gain control: level of the attenuated band sum, gate, envelope, one division.
#include "dsp/agc.h"

#include "dsp/fixedpoint.h"

int32_t AgcFrame(AgcState *s, const ProcessingParameters &p, BandValues v[2]) {
    const int32_t agcLevel = ParamLoad(p.agcLevel);
    BandValues att[2];
    int32_t level = INT32_MIN;
    for (int ch = 0; ch < 2; ch++) {
        att[ch].hfPeak = ScaleQ31(v[ch].hfPeak, agcLevel);
        for (int b = 0; b < kBands; b++)
            att[ch].band[b] = ScaleQ31(v[ch].band[b], agcLevel);
        // The HF band counts with its inter-sample peak in place of its signal.
        int32_t sum = WrapAdd(WrapAdd(att[ch].hfPeak, att[ch].band[1]),
                              WrapAdd(att[ch].band[2], att[ch].band[3]));
        level = std::max(level, Abs32(sum));
    }

    s->gateEnvelope =
        Follow(s->gateEnvelope, level, ShiftCount(p.gateAttack), ShiftCount(p.gateDecay));
    s->gateClosed = ParamLoad(p.gateThreshold) > s->gateEnvelope ? 1 : 0;

    // Rises are always tracked; below the envelope the gate picks release or drift.
    const int32_t e = s->agcEnvelope;
    const int32_t d = WrapSub(level, e);
    if (d >= 0)
        s->agcEnvelope = WrapAdd(e, d >> ShiftCount(p.agcAttack));
    else if (!s->gateClosed)
        s->agcEnvelope = WrapSub(e, e >> ShiftCount(p.agcDecay));
    else
        s->agcEnvelope =
            WrapAdd(e, WrapSub(ParamLoad(p.restingLevel), e) >> ShiftCount(p.gatedDecay));

    const int32_t gain = AgcGain(s->agcEnvelope, ParamLoad(p.agcTarget));
    if (ParamLoad(p.agcBypass) == 0) {
        for (int ch = 0; ch < 2; ch++) {
            v[ch].hfPeak = WrapShl(MulHi(att[ch].hfPeak, gain), 4);
            for (int b = 0; b < kBands; b++)
                v[ch].band[b] = WrapShl(MulHi(att[ch].band[b], gain), 4);
        }
    }
    return gain;
}
