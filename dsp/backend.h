#pragma once
// Stages 6 to 14 of the chain: band split, gain control and gate, band compressors, limiter
// with zero-crossing gain application, recombination and output level.
#include <cstdint>

// Audio thread, under the program lock. frames: count interleaved stereo frames (1..1024), the
// equalised left and right sample16 in, the output words out, in time order. The result is
// that of running the stages frame by frame; the block is worked stage by stage, so that each
// filter and each feed-forward step runs over all its frames at once. Updates the meter
// accumulators of meterFeeds (AGC and band minima, limiter maximum, gate flag, output peaks).
// The parameters are read once per call.
void BackEndBlock(int16_t *frames, int count);

// One frame: BackEndBlock(frame, 1).
void BackEndFrame(int16_t frame[2]);

// Sets every stage state of stages 6 to 14 back to its value at program start. Tests only: the
// program never resets it.
void BackEndResetForTest();
