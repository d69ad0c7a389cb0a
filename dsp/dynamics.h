#pragma once
// Stages 7 to 12 over a block: gain control and gate, band compressors, limiter and the
// look-ahead rings, worked stage by stage. Only the envelopes, detectors and rings run frame by
// frame; the scalings before them, the divisions after them and the combination of the gains
// run over whole arrays, since no frame's value depends on another frame's result there.
#include <cstdint>

#include "dsp/agc.h"
#include "dsp/compressor.h"
#include "dsp/limiter.h"
#include "dsp/lookahead.h"
#include "dsp/meterfeed.h"
#include "dsp/processor.h"

constexpr int kSplitValues = 5; // HF peak, HF, Mid1, Mid2, Bass

struct DynamicsState {
    AgcState agc;
    CompState comp;
    LimiterState limiter;
    LookAheadState lookAhead;
    // The band values of the previous frame as the compressors' crossing test reads them: the
    // same words as lookAhead.prevSignal, kept apart so that the compressor stage of a block
    // need not wait for the look-ahead stage of the block before.
    int32_t crossingPrev[kBands][2];
};

// Every state at its value at program start.
void DynamicsStart(DynamicsState *s);

// Audio thread. in[ch][k][i]: the split's five values of frame i as sample16 (sample32 / 65536);
// out[ch][b][i]: the look-ahead outputs as sample16 (ToSample16 of the sample32). Reads the
// parameters once; updates the AGC and band minima, the limiter maximum and the gate flag.
void DynamicsBlock(DynamicsState *s, const int16_t in[2][kSplitValues][kBlockFrames], int count,
                   int16_t out[2][kBands][kBlockFrames], MeterFeeds *feeds);
