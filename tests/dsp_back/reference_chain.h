#pragma once
// The whole chain written out frame by frame, stage after stage, in the plainest form: every
// history a straight line of samples read with FirQ15, every division a 64-bit division, every
// parameter read where it is used. The block processor's faster path is checked against it
// sample for sample. Test-only; it keeps state of its own, separate from the program's.
#include <cstdint>

#include "dsp/meterfeed.h"
#include "dsp/processor.h"

// Sets every reference state back to its value at program start and clears feeds.
void ReferenceReset();

// One block in place through all fourteen stages, accumulating the block's extremes into the
// reference's own meter feeds; then the hand-off as the program makes it to meters that take
// every input (the peaks and the limiter maximum back to 0, the minima to 2147483647). Returns
// the feeds as handed over.
MeterFeeds ReferenceBlock(AudioBlock *block);
