// Band compressors: drive, per-cycle detection, envelopes, eight divisions, make-up gain.
#include "dsp/compressor.h"

// Takes one stereo frame through three passes: the drives scale the band values and the HF peak,
// CompBandGain derives a gain from each driven level, and the make-up gains scale the values.
// CompState carries detectors and envelopes from call to call, so frames must come in stream
// order.
constexpr int32_t kGainUnity = 2147483647;

void CompressorFrame(CompState *s, const ProcessingParameters &p,
                     const int32_t prevSignal[kBands][2], BandValues v[2], int32_t gains[2][kBands],
                     int32_t bandMinGain[kBands]) {
    const int32_t compDrive = ParamLoad(p.compDrive);
    for (int ch = 0; ch < 2; ch++) {
        const int32_t hfDrive = ParamLoad(p.bandDrive[0]);
        v[ch].hfPeak = ScaleQ31(ScaleQ31(v[ch].hfPeak, compDrive), hfDrive);
        for (int b = 0; b < kBands; b++)
            v[ch].band[b] = ScaleQ31(ScaleQ31(v[ch].band[b], compDrive), ParamLoad(p.bandDrive[b]));
    }

    const bool bypass = ParamLoad(p.compBypass) != 0;
    for (int b = 0; b < kBands; b++) {
        const CompTimes t = {ShiftCount(p.bandPrimaryAttack[b]), ShiftCount(p.bandPrimaryDecay[b]),
                             ShiftCount(p.bandSecondaryAttack[b]),
                             ShiftCount(p.bandSecondaryDecay[b])};
        const int32_t threshold = ParamLoad(p.bandThreshold[b]);
        for (int ch = 0; ch < 2; ch++) {
            // HF is measured by its inter-sample peak, the other bands by their samples.
            const int32_t level = Abs32(b == 0 ? v[ch].hfPeak : v[ch].band[b]);
            const int32_t g = CompBandGain(&s->band[b][ch], v[ch].band[b], prevSignal[b][ch], level,
                                           t, threshold);
            // Bypass replaces only the gain handed on; the detectors and envelopes have already
            // advanced, so they are current when it ends.
            gains[ch][b] = bypass ? kGainUnity : g;
        }
        // The minimum runs on from the caller's value, so it can span many frames.
        bandMinGain[b] = std::min({bandMinGain[b], gains[0][b], gains[1][b]});
    }

    // Make-up comes after detection, so it does not raise the levels measured above.
    for (int ch = 0; ch < 2; ch++) {
        const int32_t hfMakeUp = ParamLoad(p.bandGain[0]);
        v[ch].hfPeak = ScaleQ31(v[ch].hfPeak, hfMakeUp);
        for (int b = 0; b < kBands; b++)
            v[ch].band[b] = ScaleQ31(v[ch].band[b], ParamLoad(p.bandGain[b]));
    }
}
