#pragma once
// Four band compressors per channel with per-cycle level detection: the band's peak over each
// cycle (rising zero crossing to rising zero crossing) feeds a fast primary and a slow secondary
// envelope; the gain holds the largest of the running cycle peak and both envelopes at the
// band threshold. The gains are handed on, not applied: the limiter folds its own gain in.
#include <cstdint>

#include "dsp/bands.h"
#include "dsp/fixedpoint.h"
#include "dsp/quotient.h"

struct CompBandState {
    int32_t cycleRunning; // largest level since the last rising zero crossing
    int32_t cycleHeld;    // the peak of the last complete cycle
    int32_t primaryEnvelope;
    int32_t secondaryEnvelope;
};

struct CompState {
    CompBandState band[kBands][2]; // [band][channel]
};

struct CompTimes {
    int primaryAttack, primaryDecay, secondaryAttack, secondaryDecay;
};

// Steps of one band and channel: cycle detection on the band signal against the previous
// frame's and both envelopes. Returns M, the largest of the running cycle peak, the envelopes
// and the threshold.
inline int32_t CompBandMeasure(CompBandState *s, int32_t signal, int32_t prevSignal, int32_t level,
                               const CompTimes &t, int32_t threshold) {
    if (signal >= 0 && prevSignal < 0) {
        s->cycleHeld = s->cycleRunning;
        s->cycleRunning = 0;
    }
    s->cycleRunning = std::max(s->cycleRunning, level);
    s->primaryEnvelope = Follow(s->primaryEnvelope, s->cycleHeld, t.primaryAttack, t.primaryDecay);
    s->secondaryEnvelope =
        Follow(s->secondaryEnvelope, s->cycleHeld, t.secondaryAttack, t.secondaryDecay);
    return std::max({s->cycleRunning, s->primaryEnvelope, s->secondaryEnvelope, threshold});
}

// The measure and the gain: (threshold >> 1) in the upper word over M + 1. M + 1 is formed in
// 64 bits so that no level can turn the divisor negative.
inline int32_t CompBandGain(CompBandState *s, int32_t signal, int32_t prevSignal, int32_t level,
                            const CompTimes &t, int32_t threshold) {
    const int32_t m = CompBandMeasure(s, signal, prevSignal, level, t, threshold);
    return GainQuotient(threshold, int64_t{m} + 1);
}

// Audio thread. Stages 8 to 10 (first half) for one frame: compressor and band drives on the
// five values of each channel, the eight band gains into gains[channel][band] (2147483647 each
// under compBypass), their per-band minima into bandMinGain, then the make-up gains on the
// values. prevSignal[band][channel] is each band signal of the previous frame.
void CompressorFrame(CompState *s, const ProcessingParameters &p,
                     const int32_t prevSignal[kBands][2], BandValues v[2], int32_t gains[2][kBands],
                     int32_t bandMinGain[kBands]);
