#pragma once
// Stages 6 to 14 of the chain for one frame: band split, gain control and gate, band
// compressors, limiter with zero-crossing gain application, recombination and output level.
#include <cstdint>

// Audio thread, under the program lock. frame[0], frame[1]: the equalised left and right
// sample16 in; the output words out. Frames must come in time order. Updates the meter
// accumulators of meterFeeds (AGC and band minima, limiter maximum, gate flag, output peaks).
void BackEndFrame(int16_t frame[2]);

// Sets every stage state of stages 6 to 14 back to its value at program start. Tests only: the
// program never resets it.
void BackEndResetForTest();
