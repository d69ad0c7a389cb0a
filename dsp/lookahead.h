#pragma once
// Look-ahead delay per band with gain changes only at rising zero crossings: every cycle that
// enters a band's ring marks its first record, which collects the smallest band gain seen over
// the cycle; when that record leaves the ring its gain takes effect, exactly with the delayed
// crossing sample. The ring lengths also align the four bands for the recombination.
#include <cstdint>

#include "dsp/bands.h"

constexpr int kLookAheadLength[kBands] = {1008, 1016, 988, 876}; // HF, Mid1, Mid2, Bass
constexpr int kLookAheadCapacity = 1016;                         // the longest ring
constexpr int32_t kAppliedGainStart = 2147483647;

struct LookAheadRecord {
    int32_t sample[2]; // left, right
    int32_t gain[2];   // nonzero only in a record that began a cycle
};

struct LookAheadState {
    // On a cache line, so that the vector forms take two records of a ring in one aligned access.
    alignas(64) LookAheadRecord ring[kBands][kLookAheadCapacity];
    int32_t pos[kBands];
    int32_t markedRecord[kBands][2]; // record holding the current cycle's gain
    int32_t appliedGain[kBands][2];  // start kAppliedGainStart
    int32_t prevSignal[kBands][2];   // the band signal of the previous frame
};

// Empty rings, applied gains at kAppliedGainStart: the state at program start.
void LookAheadStart(LookAheadState *s);

// Audio thread. Stage 12 for one frame: each band's value into its ring, the delayed one out
// with the applied gain and x64, into out[channel][band] (sample32).
void LookAheadFrame(LookAheadState *s, const BandValues v[2], const int32_t gains[2][kBands],
                    int32_t out[2][kBands]);
