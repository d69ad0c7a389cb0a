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

// Stages 6 to 14 as four groups that may run on different threads (the pipeline of
// processor.h): 0 the split and the gain control's levels, 1 the gain control's gains and the
// compressors' control levels, 2 the compressors' gains and the limiter, 3 the look-ahead,
// recombination and output level. Each keeps
// its own stage state; a block's groups run in order, each group's blocks in time order, and the
// block's carry takes what one group hands the next. The frames are read by group 0 and written by
// group 3.
struct StageCarry;
// Blocks in flight: enough that every group has blocks to take while the file thread reads or
// writes a chunk.
constexpr int kStageCarrySlots = 32;
StageCarry *StageCarrySlot(int slot); // slot 0 .. kStageCarrySlots - 1
// Sets of work arrays, one per thread that runs groups: a group's scratch stays in the cache
// of the thread that runs it, wherever the group ran its last block.
constexpr int kStageWorkers = 4;
void BackEndGroup(int group, int16_t *frames, int count, StageCarry *carry, int worker);

// Stage 14 on both channels' recombined sample16 y0 and y1: the output words into count
// interleaved frames, each channel's largest |w| into peak (the block's last step).
void BackEndOutputLevel(const int16_t *y0, const int16_t *y1, int count, int32_t outputGain,
                        int32_t peak[2], int16_t *frames);

// One frame: BackEndBlock(frame, 1).
void BackEndFrame(int16_t frame[2]);

// Sets every stage state of stages 6 to 14 back to its value at program start. Tests only: the
// program never resets it.
void BackEndResetForTest();
