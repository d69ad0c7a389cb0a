// Final limiter: band sum, half-cycle and window detectors, envelopes, two divisions, and the
// combination into the band gains.
#include "dsp/limiter.h"

#include "dsp/fixedpoint.h"
#include "dsp/quotient.h"

// Gains must already hold the compressors' band gains on entry: the band sum is weighted with them
// before they are scaled. State carries over between calls, so frames must come in order.
void LimiterFrame(LimiterState *s, const ProcessingParameters &p, BandValues v[2],
                  int32_t gains[2][kBands], int32_t *limiterMax) {
    const int32_t drive = ParamLoad(p.limiterDrive);
    int32_t a[2];
    for (int ch = 0; ch < 2; ch++) {
        BandValues &u = v[ch];
        u.hfPeak = ScaleQ31(u.hfPeak, drive);
        for (int b = 0; b < kBands; b++)
            u.band[b] = ScaleQ31(u.band[b], drive);
        // The compressed band sum, HF by its inter-sample peak.
        const int32_t *g = gains[ch];
        const int32_t sum =
            WrapShl(WrapAdd(WrapAdd(MulHi(u.hfPeak, g[0]), MulHi(u.band[1], g[1])),
                            WrapAdd(MulHi(u.band[2], g[2]), MulHi(u.band[3], g[3]))),
                    1);
        a[ch] = Abs32(sum);
        // Zero counts as positive. Sums 5, 9, -3 leave 9 held and 3 running, because the new half
        // cycle's first frame is taken in after the reset.
        if ((sum < 0) != (s->prevSum[ch] < 0)) {
            s->halfHeld[ch] = s->halfRunning[ch];
            s->halfRunning[ch] = 0;
        }
        s->prevSum[ch] = sum;
        s->halfRunning[ch] = std::max(s->halfRunning[ch], a[ch]);
    }

    int32_t &slot = s->windowSlot[s->windowIndex];
    slot = std::max({slot, a[0], a[1]});
    // Moving on clears the oldest slot, so the maximum read below spans 432 frames just after a
    // rotation and 479 just before the next.
    if (++s->windowCount == kWindowSlotFrames) {
        s->windowIndex = (s->windowIndex + 1) % kWindowSlots;
        s->windowSlot[s->windowIndex] = 0;
        s->windowCount = 0;
    }
    const int32_t w = LimiterWindowMax(s); // after the rotation

    const int primaryAttack = ShiftCount(p.limiterPrimaryAttack);
    const int primaryDecay = ShiftCount(p.limiterPrimaryDecay);
    for (int ch = 0; ch < 2; ch++)
        s->primary[ch] = Follow(s->primary[ch], s->halfHeld[ch], primaryAttack, primaryDecay);
    s->secondary = Follow(s->secondary, w, ShiftCount(p.limiterSecondaryAttack),
                          ShiftCount(p.limiterSecondaryDecay));

    const int32_t threshold = ParamLoad(p.limiterThreshold);
    const bool bypass = ParamLoad(p.limitBypass) != 0;
    for (int ch = 0; ch < 2; ch++) {
        // The running peak lets a rising half cycle act at once, before the envelopes follow.
        // Including threshold keeps m from falling below it, so quiet frames get no boost.
        const int32_t m = std::max({s->primary[ch], s->secondary, s->halfRunning[ch], threshold});
        *limiterMax = std::max(*limiterMax, m);
        const int32_t limGain = GainQuotient(threshold, m);
        // Bypass replaces only the gain; detectors and limiterMax keep running.
        const int32_t combine = bypass ? kLimitBypassGain : limGain;
        for (int b = 0; b < kBands; b++)
            gains[ch][b] = ScaleQ31(gains[ch][b], combine);
    }
}
