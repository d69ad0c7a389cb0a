#pragma once
// Final limiter: watches each channel's compressed band sum with a half-cycle detector (primary
// envelope, per channel) and a 480-frame window shared by both channels (secondary envelope),
// and folds a gain that holds the sum at limiterThreshold into the channel's four band gains.
#include <cstdint>

#include "dsp/bands.h"

constexpr int kWindowSlots = 10;                 // ten segments make the window
constexpr int kWindowSlotFrames = 48;            // frames per segment
constexpr int32_t kLimitBypassGain = 0x1FFFFFFF; // 0.25: a fixed -12 dB in place of the limiter

struct LimiterState {
    int32_t prevSum[2];     // per channel: the band sum of the previous frame
    int32_t halfRunning[2]; // largest |sum| since the last sign change
    int32_t halfHeld[2];    // halfRunning as it stood at the last sign change
    int32_t primary[2];
    int32_t windowSlot[kWindowSlots]; // shared: largest |sum| of either channel per segment
    int32_t windowIndex;              // slot being filled
    int32_t windowCount;              // frames counted into it
    int32_t secondary;                // shared
};

// The window maximum W: the largest of the ten slots.
inline int32_t LimiterWindowMax(const LimiterState *s) {
    int32_t w = s->windowSlot[0];
    for (int i = 1; i < kWindowSlots; i++)
        w = std::max(w, s->windowSlot[i]);
    return w;
}

// Audio thread. Stages 10 (second half) and 11 for one frame: limiterDrive on the five values
// of each channel in place, the detectors, and the combination into gains[channel][band] (the
// limiter's gain, or 0.25 under limitBypass). The frame's largest control level goes into
// *limiterMax.
void LimiterFrame(LimiterState *s, const ProcessingParameters &p, BandValues v[2],
                  int32_t gains[2][kBands], int32_t *limiterMax);
